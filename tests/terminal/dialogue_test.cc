// The whole program on a real terminal (a tmux pane of 80x24): the dialogue as it
// stands on the screen, the ways the program ends, and what it leaves of the terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/support/system_record_bytes.h"
#include "tests/support/terminal_test.h"
#include "tests/support/text_checks.h"
#include "tests/support/tmux_session.h"

namespace mervantic::testing {
namespace {

// Drives the real program in a tmux pane and compares what it leaves behind: screen rows, cursor,
// raw output bytes, exit status, data file and terminal settings. A test builds a TerminalRun if
// it needs one, has start() launch the program, waits for a known state, types keys or sends a
// signal, and reads the results once waitForExit has succeeded. The waits between steps matter
// because the program runs as a separate process, and a key or signal sent too early would meet it
// in another state. The parameterized suites run one scenario over a table of cases, so a new key,
// signal or TERM value is usually just one more table row. Row checks count from the prompt's row
// and hold only for runs that start at the top of the screen with output on the terminal.
constexpr int kPromptRow = 4;  // row 0 holds the first line end, row 1 the banner
const std::string kKeyPrompt = "Hit any key to return to system";
const std::string kCursorShown = "\x1b[?25h";
const std::string kCursorHidden = "\x1b[?25l";
// These are DECSCUSR sequences with the shape number before the blank and the q. The blank belongs
// to the sequence, and TermTest searches for just " q" to find a shape of whatever number.
const std::string kShapeUnderline = "\x1b[4 q";
const std::string kShapeBlock = "\x1b[2 q";
const std::string kShapeDefault = "\x1b[0 q";

/// The last of the cursor's visibility sequences and DECSCUSR shapes in a record.
std::string lastOf(const std::string& record, const std::vector<std::string>& candidates) {
  // Stays empty when no candidate occurs in the record, so a comparison with a real sequence then
  // fails instead of passing by accident.
  std::string last;
  std::size_t lastAt = 0;
  for (const std::string& candidate : candidates) {
    const std::size_t at = record.rfind(candidate);
    // The test for an empty `last` lets a match at offset 0 count, which `at > lastAt` alone would
    // reject. With hide at 0 and show at 40, hide is taken first and then replaced by show,
    // whatever the order of the candidates.
    if (at != std::string::npos && (last.empty() || at > lastAt)) {
      last = candidate;
      lastAt = at;
    }
  }
  return last;
}

class TerminalDialogueTest : public TerminalTest {
 protected:
  // The session is held by pointer because TmuxSession can be neither copied nor moved.
  // Constructing it already starts the program, and it lives until the test's `pane` goes out of
  // scope, also when an ASSERT leaves the test early.
  std::unique_ptr<TmuxSession> start(TerminalRun run = {}) {
    auto session = std::make_unique<TmuxSession>(std::move(run));
    return session;
  }

  /// Standard output redirected, the echo's terminal 40 columns wide: the program
  /// started and waiting at the prompt it wrote to standard output.
  std::unique_ptr<TmuxSession> startRedirectedAtThePrompt() {
    TerminalRun run;
    run.redirectOutput = true;
    run.columns = 40;
    auto pane = start(run);
    const bool prompted = pane->waitUntil(
        [&] { return pane->output().find("New system total: ") != std::string::npos; });
    if (!prompted || !pane->waitUntilReading()) {
      ADD_FAILURE() << "no prompt:\n" << pane->screenText();
      return nullptr;
    }
    return pane;
  }
};

TEST_F(TerminalDialogueTest, NormalRunShowsTheDialogueRowByRow) {
  auto pane = start();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  const PaneCursor atPrompt = pane->cursor();
  // "New system total: " is 18 characters long, so the 0-based column just behind it is 18.
  EXPECT_EQ(atPrompt.x, 18);
  EXPECT_EQ(atPrompt.y, kPromptRow);
  EXPECT_TRUE(atPrompt.visible) << "the cursor shows while the editor waits";

  pane->send({text("1500"), keys("Enter")});
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);

  // Uses screen() rather than row() because row() strips trailing blanks. The blank the program
  // writes after 1234 and after the confirmed 1500 is part of what is checked here.
  const std::vector<std::string> rows = pane->screen();
  const std::vector<std::string> expected = {"",
                                             "Mervantic v1.00",
                                             "",
                                             "Old system total: 1234 ",
                                             "New system total: 1500",
                                             "New total confirmed at: 1500 ",
                                             ""};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[i], expected[i]) << "row " << i << "\n" << pane->screenText();
  }
  const PaneCursor atEnd = pane->cursor();
  // The confirmation stands in row 5 and ends with a line end, which leaves the cursor at the
  // start of row 6.
  EXPECT_EQ(atEnd.x, 0);
  EXPECT_EQ(atEnd.y, 6);
  EXPECT_TRUE(atEnd.visible);

  for (const std::string& line : pane->screen(true)) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << "no colour or attribute: " << line;
  }
  // The terminal's output processing (ONLCR, left on) puts a CR before each LF.
  const std::string record = pane->record();
  // The program itself writes CR LF and the terminal turns that LF into CR LF, hence two CRs in
  // the record. The redirected run, with no terminal in between, shows a single CR.
  EXPECT_NE(record.find("Old system total: 1234 \r\r\n"), std::string::npos) << visible(record);
  EXPECT_NE(record.find("New total confirmed at: 1500 \r\r\n"), std::string::npos)
      << visible(record);
  EXPECT_EQ(countOf(record, "\a"), 0u);
  // Compares the whole file with the sample carrying the new total, so a changed byte elsewhere in
  // the record fails as well.
  EXPECT_EQ(pane->dataFile(), withTotal(sampleData(), 1500));
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

TEST_F(TerminalDialogueTest, CursorShapeFollowsTheInsertFlag) {
  auto pane = start();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  const std::vector<std::string> shapes = {kShapeUnderline, kShapeBlock, kShapeDefault};
  // The record is tmux's copy of the pane's output, which may come a moment after the
  // screen shows the prompt.
  EXPECT_TRUE(pane->waitForRecord([&](const std::string& record) {
    return lastOf(record, shapes) == kShapeUnderline;
  })) << "overwrite: underline\n"
      << visible(pane->record());
  EXPECT_EQ(pane->record().find(kCursorHidden), 0u) << "hidden at the first screen access";

  pane->send({text("12"), keys("IC")});
  ASSERT_TRUE(pane->waitForRecord([&](const std::string& record) {
    return lastOf(record, shapes) == kShapeBlock;
  })) << visible(pane->record());
  pane->send(keys("Left"));
  ASSERT_TRUE(pane->waitForRecord([&](const std::string& record) {
    return lastOf(record, shapes) == kShapeUnderline;
  })) << "cursor left switches insert off\n"
      << visible(pane->record());

  pane->send(keys("Enter"));
  ASSERT_TRUE(pane->waitForExit());
  const std::string record = pane->record();
  EXPECT_EQ(lastOf(record, shapes), kShapeDefault) << visible(record);
  EXPECT_EQ(lastOf(record, {kCursorShown, kCursorHidden}), kCursorShown) << visible(record);
  EXPECT_TRUE(pane->cursor().visible);
}

// The key that ends the key wait: any key, Ctrl+C and whole escape sequences included.
struct KeyWaitCase {
  const char* name;
  Keys key;
};

// googletest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const KeyWaitCase& c, std::ostream* os) { *os << c.name; }

class KeyWaitTest : public TerminalDialogueTest,
                    public ::testing::WithParamInterface<KeyWaitCase> {};

// 3000000000 is above 2147483647, the largest signed 32-bit value, and must lead to the overflow
// report, status 6 and an unchanged file. From the prompt in row 4 the rows are: report in 5,
// empty line in 6, key prompt in 7, cursor after the key in 8.
TEST_P(KeyWaitTest, OverflowingAnswerReportsAndWaitsForOneKey) {
  auto pane = start();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  pane->send({text("3000000000"), keys("Enter")});
  // Must come before the key is sent: the program discards keys that arrive during the pause at
  // the start of its key wait, and the test would then hang until the deadline.
  ASSERT_TRUE(pane->waitForKeyWait()) << pane->screenText();

  EXPECT_EQ(pane->row(kPromptRow), "New system total: 3000000000");
  EXPECT_EQ(pane->row(kPromptRow + 1), "Overflow in module MERVAN   at address 1F6B:00CB");
  EXPECT_EQ(pane->row(kPromptRow + 2), "");
  EXPECT_EQ(pane->row(kPromptRow + 3), kKeyPrompt) << pane->screenText();
  // Here the timeout is the success: the condition must stay false for the full 300 ms, so each
  // passing case spends that time.
  EXPECT_FALSE(pane->waitUntil([&] { return !pane->running(); }, std::chrono::milliseconds(300)))
      << "the program must wait for the key";

  pane->send(GetParam().key);
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 6);  // the error's number
  const PaneCursor atEnd = pane->cursor();
  EXPECT_EQ(atEnd.y, kPromptRow + 4) << "a line end follows the key";
  EXPECT_EQ(atEnd.x, 0);
  EXPECT_TRUE(atEnd.visible);
  // F1 and Ctrl+Right send several bytes for one key, so this row must also be free of the rest of
  // such a sequence.
  EXPECT_EQ(pane->row(kPromptRow + 4), "") << "the key is not echoed";
  EXPECT_EQ(pane->dataFile(), sampleData());
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

// The last argument produces the test name suffixes. googletest wants them unique and made of
// letters, digits and underscores, hence "CtrlC" and not "C-c".
INSTANTIATE_TEST_SUITE_P(Keys, KeyWaitTest,
                         ::testing::Values(KeyWaitCase{"Letter", text("x")},
                                           KeyWaitCase{"CtrlC", keys("C-c")},
                                           KeyWaitCase{"Enter", keys("Enter")},
                                           KeyWaitCase{"F1", keys("F1")},
                                           KeyWaitCase{"CtrlRight", keys("C-Right")}),
                         ByName());

struct BreakCase {
  const char* name;
  // Typed before the Ctrl+C that the test itself adds; an empty list means the break comes on an
  // untouched line.
  std::vector<Keys> typed;
  const char* promptRow;
};

class BreakAtPromptTest : public TerminalDialogueTest,
                          public ::testing::WithParamInterface<BreakCase> {};

// The break text goes behind the whole answer, not to the cursor. In CursorInsideTheText, Home
// puts the cursor on the 1 of 123, yet the row must read 123*Break* with no digit overwritten.
TEST_P(BreakAtPromptTest, ShowsBreakBehindTheTextThenWaitsForAKey) {
  auto pane = start();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  pane->send(GetParam().typed);
  pane->send(keys("C-c"));
  ASSERT_TRUE(pane->waitForKeyWait()) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow), GetParam().promptRow) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), kKeyPrompt) << pane->screenText();
  EXPECT_TRUE(pane->running());

  pane->send(keys("Enter"));
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  // 130 is 128 + 2, the status a shell gives for a program ended by SIGINT, though here the
  // program ends only after the Enter that answers its key wait.
  EXPECT_EQ(pane->exitStatus(), 130);
  // Counted in the raw record, because a second *Break* written over the first would not show on
  // the screen.
  EXPECT_EQ(countOf(pane->record(), "*Break*"), 1u);
  EXPECT_EQ(pane->dataFile(), sampleData());
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BreakAtPromptTest,
    ::testing::Values(BreakCase{"EmptyLine", {}, "New system total: *Break*"},
                      BreakCase{"AfterText", {text("12")}, "New system total: 12*Break*"},
                      BreakCase{"CursorInsideTheText",
                                {text("123"), keys("Home")},
                                "New system total: 123*Break*"}),
    ByName());

struct TypeAheadCase {
  const char* name;
  std::vector<Keys> typedAhead;
  const char* promptRow;
};

class TypeAheadTest : public TerminalDialogueTest,
                      public ::testing::WithParamInterface<TypeAheadCase> {};

// Keys typed before the program starts stay in the terminal's queue (the wrapper turns off
// echo and the signal keys so that they remain bytes); the program reads them at the prompt.
TEST_P(TypeAheadTest, BreakTypedBeforeThePromptIsReadAtThePrompt) {
  TerminalRun run;
  // The wrapper applies this before it records the settings, so the comparison at the end expects
  // the terminal to come back with echo and signal keys still off, not with the usual defaults.
  run.sttyFirst = "-echo -isig";
  // The queued bytes have to survive the program's switch to its own terminal mode; a mode change
  // that flushes pending input would lose the break, and the key wait would never come.
  run.typeAhead = GetParam().typedAhead;
  auto pane = start(run);
  // Does not wait for the prompt first: the break is already queued, so the program may pass the
  // prompt before the harness gets to look.
  ASSERT_TRUE(pane->waitForKeyWait()) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow), GetParam().promptRow) << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), kKeyPrompt) << pane->screenText();
  pane->send(text(" "));
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 130);
  EXPECT_EQ(pane->dataFile(), sampleData());
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypeAheadTest,
    ::testing::Values(
        TypeAheadCase{"BreakAlone", {keys("C-c")}, "New system total: *Break*"},
        TypeAheadCase{"TextAndBreak", {text("12"), keys("C-c")}, "New system total: 12*Break*"}),
    ByName());

// An answer and Enter typed before the program has set its mode: the terminal still
// translates CR to LF (ICRNL, as the shell leaves it), so the Enter arrives as byte 10,
// which from a terminal ends the line as Enter does. Likewise a line feed typed at the
// prompt (the keypad's Enter of some terminals).
struct LineFeedEnterCase {
  const char* name;
  std::vector<Keys> typedAhead;
  std::vector<Keys> atThePrompt;
};

void PrintTo(const LineFeedEnterCase& c, std::ostream* os) { *os << c.name; }

class LineFeedEnterTest : public TerminalDialogueTest,
                          public ::testing::WithParamInterface<LineFeedEnterCase> {};

TEST_P(LineFeedEnterTest, EndsTheAnswer) {
  TerminalRun run;
  run.sttyFirst = "-echo icrnl";
  run.typeAhead = GetParam().typedAhead;
  auto pane = start(run);
  if (!GetParam().atThePrompt.empty()) {
    ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
    pane->send(GetParam().atThePrompt);
  }
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  EXPECT_EQ(pane->row(kPromptRow), "New system total: 42") << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), "New total confirmed at: 42") << pane->screenText();
  EXPECT_EQ(pane->dataFile(), withTotal(sampleData(), 42));
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineFeedEnterTest,
    ::testing::Values(LineFeedEnterCase{"TypedAhead", {text("42"), keys("Enter")}, {}},
                      LineFeedEnterCase{"LineFeedAtThePrompt", {}, {text("42"), bytes("0a")}},
                      LineFeedEnterCase{
                          "KeypadEnterAtThePrompt", {}, {text("42"), keys("KPEnter")}}),
    ByName());

// Every way out puts the terminal back as it found it and shows the cursor again.
struct EndingCase {
  const char* name;
  std::vector<Keys> answer;
  bool keyWait;    // a key ends the key wait
  int signal;      // sent at the prompt (or in the key wait), 0 for none
  int exitStatus;  // as the shell reports it
  // True only for the case whose answer is accepted. The test then expects a total of 15, so a
  // further case with this flag must type 15 too.
  bool changesFile;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const TypeAheadCase& c, std::ostream* os) { *os << c.name; }

class EndingTest : public TerminalDialogueTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, RestoresTheTerminalModesAndTheCursor) {
  const EndingCase& c = GetParam();
  auto pane = start();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  pane->send(c.answer);
  // A key wait is awaited first even when a signal follows. Cases with neither flag, such as
  // Normal, skip both branches because their Enter already ends the program.
  if (c.keyWait) {
    ASSERT_TRUE(pane->waitForKeyWait()) << pane->screenText();
  } else if (c.signal != 0) {
    // Makes sure the typed text has been handled and the program is blocked in its read before the
    // signal arrives. The expected row is fixed, so a case with a signal at the prompt has to type
    // 15.
    ASSERT_TRUE(pane->waitForRow(kPromptRow, "New system total: 15")) << pane->screenText();
    ASSERT_TRUE(pane->waitUntilReading());
  }
  // A signal takes precedence over the key. TermInKeyWait reaches the key wait, gets SIGTERM
  // instead of "k" and ends with 128 + 15 = 143.
  if (c.signal != 0) {
    pane->signalProgram(c.signal);
  } else if (c.keyWait) {
    pane->send(text("k"));
  }
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), c.exitStatus);
  // Guards the next comparison, which two empty strings would also pass.
  EXPECT_FALSE(pane->sttyBefore().empty());
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
  EXPECT_TRUE(pane->cursor().visible) << pane->screenText();
  const std::string record = pane->record();
  EXPECT_EQ(lastOf(record, {kCursorShown, kCursorHidden}), kCursorShown) << visible(record);
  EXPECT_EQ(lastOf(record, {kShapeUnderline, kShapeBlock, kShapeDefault}), kShapeDefault)
      << visible(record);
  const std::string expected = c.changesFile ? withTotal(sampleData(), 15) : sampleData();
  EXPECT_EQ(pane->dataFile(), expected);
}

// Some signal cases press IC first, so the program is ended with the block shape active; the
// others end with the underline. Both must come back to the default shape.
INSTANTIATE_TEST_SUITE_P(
    Ways, EndingTest,
    ::testing::Values(
        EndingCase{"Normal", {text("15"), keys("Enter")}, false, 0, 0, true},
        EndingCase{"Fatal", {text("3000000000"), keys("Enter")}, true, 0, 6, false},
        EndingCase{"Break", {text("15"), keys("C-c")}, true, 0, 130, false},
        EndingCase{"TermAtPrompt", {text("15")}, false, SIGTERM, 128 + SIGTERM, false},
        EndingCase{"HangupAtPrompt", {text("15"), keys("IC")}, false, SIGHUP, 128 + SIGHUP, false},
        // Every other signal whose default action ends the process, faults included.
        EndingCase{"User1AtPrompt", {text("15")}, false, SIGUSR1, 128 + SIGUSR1, false},
        EndingCase{"AlarmAtPrompt", {text("15"), keys("IC")}, false, SIGALRM, 128 + SIGALRM, false},
        EndingCase{"CpuLimitAtPrompt", {text("15")}, false, SIGXCPU, 128 + SIGXCPU, false},
        EndingCase{"SegmentationFaultAtPrompt", {text("15")}, false, SIGSEGV, 128 + SIGSEGV, false},
        EndingCase{"AbortAtPrompt", {text("15"), keys("IC")}, false, SIGABRT, 128 + SIGABRT, false},
        EndingCase{"TermInKeyWait",
                   {text("3000000000"), keys("Enter")},
                   true,
                   SIGTERM,
                   128 + SIGTERM,
                   false}),
    ByName());

TEST_F(TerminalDialogueTest, SignalKeysAndInterruptSignalsDoNotEndTheEdit) {
  auto pane = start();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  // The signals are sent from outside, while the keys below arrive as bytes. Either way the edit
  // has to go on with the program still running.
  pane->signalProgram(SIGINT);
  pane->signalProgram(SIGQUIT);
  pane->send({text("1"), keys("C-z"), keys("C-\\"), keys("C-s"), keys("C-q"), text("5")});
  // Ctrl+Z, Ctrl+S and Ctrl+Q are characters; Ctrl+\ is cursor right, at the end a blank.
  ASSERT_TRUE(pane->waitForRow(kPromptRow, "New system total: 1\u2192 \u203C\u25C45"))
      << pane->screenText();
  EXPECT_TRUE(pane->running());
  // Ctrl+U empties the line, control characters included, so the accepted answer is 15 alone.
  pane->send({keys("C-u"), text("15"), keys("Enter")});
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  EXPECT_EQ(pane->row(kPromptRow + 1), "New total confirmed at: 15");
}

TEST_F(TerminalDialogueTest, EditingModeIsRawAndAStopGivesTheTerminalBack) {
  TerminalRun run;
  // Needed for the stop to take effect: without a job of its own the program would sit in an
  // orphaned process group, where the kernel discards SIGTSTP.
  run.jobControl = true;
  auto pane = start(run);
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  const termios editing = pane->paneModes();
  // With ISIG off Ctrl+C arrives as a byte, and with ICRNL off Enter arrives as CR. VMIN 1 and
  // VTIME 0 make a read block until at least one byte is there, with no timeout.
  EXPECT_EQ(editing.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(editing.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(editing.c_cc[VMIN], 1);
  EXPECT_EQ(editing.c_cc[VTIME], 0);
  pane->send(text("1"));
  // Waits for the echo so that the 1 is in the edit line before the stop; the 15 expected after
  // resuming shows that the line outlived it.
  ASSERT_TRUE(pane->waitForRow(kPromptRow, "New system total: 1"));

  pane->signalProgram(SIGTSTP);
  ASSERT_TRUE(pane->waitUntilStopped());
  const termios stopped = pane->paneModes();
  EXPECT_EQ(stopped.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), ICANON | ECHO | ISIG | IEXTEN)
      << "the settings are put back before the process stops";
  EXPECT_EQ(stopped.c_iflag & (IXON | ICRNL), IXON | ICRNL);
  EXPECT_TRUE(pane->cursor().visible);

  pane->resumeStoppedProgram();
  // Resuming is not immediate. A key typed before the mode is set again would still meet the
  // restored line mode, with its echo and line buffering.
  ASSERT_TRUE(pane->waitUntil([&] { return (pane->paneModes().c_lflag & ICANON) == 0; }))
      << "the program's mode is set again when it continues";
  ASSERT_TRUE(pane->waitUntilReading());
  pane->send({text("5"), keys("Enter")});
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  EXPECT_EQ(pane->row(kPromptRow), "New system total: 15") << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), "New total confirmed at: 15") << pane->screenText();
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

// A stop and `fg` in an interactive shell, as a user does it. The shell puts
// its own settings on the terminal while the program is stopped (and a stop
// by SIGSTOP is never seen by the program); on continuing, the program's mode
// and the cursor's shape are set again at once, and the edit goes on.
struct StopCase {
  const char* name;
  int signal;  ///< sent from outside while the program waits for a key
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopAndContinueTest : public TerminalDialogueTest,
                            public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAndContinueTest, InAnInteractiveShellTheEditGoesOnAfterFg) {
  TerminalRun run;
  run.interactiveShell = true;
  auto pane = start(run);
  pane->startFromShell();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  pane->send(text("1"));
  // Searches the whole screen instead of a fixed row, since the shell's own lines stand above the
  // dialogue and shift it down.
  ASSERT_TRUE(pane->waitForText("New system total: 1")) << pane->screenText();
  ASSERT_TRUE(pane->waitUntilReading());

  pane->signalProgram(GetParam().signal);
  ASSERT_TRUE(pane->waitUntilStopped());
  ASSERT_TRUE(pane->waitForText("Stopped")) << pane->screenText();
  // ISIG tells the two owners of the terminal apart: the program's mode has it off, and the shell
  // keeps it on.
  ASSERT_TRUE(pane->waitUntil([&] { return (pane->paneModes().c_lflag & ISIG) != 0; }))
      << "the shell has the terminal while the program is stopped";

  // Marks the end of the output so far. The record still holds the shape and show sequences from
  // before the stop, so only the part after this offset can prove that they were sent again.
  const std::size_t recordBeforeFg = pane->record().size();
  pane->typeLine("fg");
  ASSERT_TRUE(pane->waitUntil([&] { return (pane->paneModes().c_lflag & ICANON) == 0; }))
      << "the program's mode is set again when it continues";
  ASSERT_TRUE(pane->waitUntilReading());
  EXPECT_EQ(pane->paneModes().c_lflag & (ECHO | ISIG | IEXTEN), 0u);
  // The cursor comes back in the editor's shape before any key is typed.
  ASSERT_TRUE(pane->waitForRecord([&](const std::string& record) {
    const std::string since = record.substr(recordBeforeFg);
    return lastOf(since, {kShapeUnderline, kShapeBlock, kShapeDefault}) == kShapeUnderline &&
           lastOf(since, {kCursorShown, kCursorHidden}) == kCursorShown;
  })) << visible(pane->record().substr(recordBeforeFg));

  pane->send({text("5"), keys("Enter")});
  ASSERT_TRUE(pane->waitForText("New total confirmed at: 15")) << pane->screenText();
  // No wrapper runs in this mode, so the shell has to write the status and settings files; without
  // this call waitForExit would have nothing to wait for.
  pane->finishFromShell();
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  EXPECT_EQ(pane->dataFile(), withTotal(sampleData(), 15));
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

// SIGSTOP cannot be caught, while SIGTSTP and SIGTTIN can, so the cases cover stops with and
// without a chance to act first. SIGTTIN normally reaches a background job that reads the
// terminal; here it is sent directly.
INSTANTIATE_TEST_SUITE_P(Stops, StopAndContinueTest,
                         ::testing::Values(StopCase{"StopSignal", SIGSTOP},
                                           StopCase{"TerminalStop", SIGTSTP},
                                           StopCase{"BackgroundRead", SIGTTIN}),
                         ByName());

TEST_F(TerminalDialogueTest, RedirectedOutputGetsTheStreamAndTheTerminalTheEcho) {
  TerminalRun run;
  run.redirectOutput = true;
  auto pane = start(run);
  // The prompt goes to the file, not to the pane, so waitForPrompt would time out; the test polls
  // the file instead.
  ASSERT_TRUE(pane->waitUntil(
      [&] { return pane->output().find("New system total: ") != std::string::npos; }));
  ASSERT_TRUE(pane->waitUntilReading());
  pane->send({text("1500"), keys("Enter")});
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  // The answer appears in the file as well as on the terminal: the stream gets "1500" in its place
  // behind the prompt, so the file reads as a complete dialogue.
  EXPECT_EQ(visible(pane->output()),
            visible("\r\nMervantic v1.00\r\n\r\nOld system total: 1234 \r\n"
                    "New system total: 1500\r\nNew total confirmed at: 1500 \r\n"));
  EXPECT_EQ(pane->row(0), "1500") << "the echo stands where the terminal's cursor was\n"
                                  << pane->screenText();
  for (int i = 1; i < TmuxSession::kRows; ++i) EXPECT_EQ(pane->row(i), "") << i;
  EXPECT_EQ(pane->record().find("Mervantic"), std::string::npos);
  EXPECT_EQ(pane->dataFile(), withTotal(sampleData(), 1500));
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

TEST_F(TerminalDialogueTest, RedirectedOutputHasNoKeyWaitAfterAFatalError) {
  TerminalRun run;
  run.redirectOutput = true;
  auto pane = start(run);
  ASSERT_TRUE(pane->waitUntil(
      [&] { return pane->output().find("New system total: ") != std::string::npos; }));
  ASSERT_TRUE(pane->waitUntilReading());
  pane->send({text("3000000000"), keys("Enter")});
  // No key is sent after Enter, so a program that still waited for one would run into the deadline
  // here.
  ASSERT_TRUE(pane->waitForExit()) << "no key wait with standard output redirected";
  EXPECT_EQ(pane->exitStatus(), 6);
  const std::string output = pane->output();
  EXPECT_NE(output.find("New system total: 3000000000\r\n"
                        "Overflow in module MERVAN   at address 1F6B:00CB\r\n"),
            std::string::npos)
      << visible(output);
  EXPECT_EQ(output.find(kKeyPrompt), std::string::npos);
  EXPECT_EQ(pane->dataFile(), sampleData());
}

// Standard output redirected, the echo on the terminal: however the run ends, the
// program ends the echo's row on the terminal (the line ends went to standard output),
// so that what the terminal shows next starts on a fresh row; standard output gets
// exactly what a run with both handles redirected writes for the same keys. A refused
// run shows nothing on the terminal at all.
struct EchoEndCase {
  const char* name;
  std::vector<Keys> answer;
  std::string redirectedInput;  // the same keys as bytes
  int exitStatus;
  int lastEchoRow;  // the row of the echo's end, at 40 columns
};

void PrintTo(const EchoEndCase& c, std::ostream* os) { *os << c.name; }

class EchoEndTest : public TerminalDialogueTest,
                    public ::testing::WithParamInterface<EchoEndCase> {};

TEST_P(EchoEndTest, EndsTheEchosRowOnTheTerminalOnly) {
  const EchoEndCase& c = GetParam();
  auto pane = startRedirectedAtThePrompt();
  ASSERT_TRUE(pane);
  pane->send(c.answer);
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), c.exitStatus);
  const PaneCursor atEnd = pane->cursor();
  EXPECT_EQ(atEnd.x, 0) << pane->screenText();
  EXPECT_EQ(atEnd.y, c.lastEchoRow + 1) << pane->screenText();
  for (int i = c.lastEchoRow + 1; i < TmuxSession::kRows; ++i) EXPECT_EQ(pane->row(i), "") << i;

  RunOptions redirected;
  redirected.input = c.redirectedInput;
  ScopedTempDir directory;
  writeFile(directory.file("system.dat"), sampleData());
  redirected.directory = directory.path();
  const RunResult transcript = runProgram(redirected);
  EXPECT_EQ(visible(pane->output()), visible(transcript.output));
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

const std::string kLongAnswer = std::string(45, '0') + "1500";  // two rows at 40 columns

INSTANTIATE_TEST_SUITE_P(
    Ends, EchoEndTest,
    ::testing::Values(
        EchoEndCase{"Normal", {text("1500"), keys("Enter")}, "1500\r", 0, 0},
        EchoEndCase{"EnterAtHome",
                    {text(kLongAnswer), keys("Home"), keys("Enter")},
                    kLongAnswer + "\r",
                    0,
                    1},
        EchoEndCase{"Break", {text("12"), keys("Left"), keys("C-c")}, "12\x1d\x03", 130, 0},
        EchoEndCase{"Error", {text("3000000000"), keys("Enter")}, "3000000000\r", 6, 0}),
    ByName());

// An ending signal from outside while the answer is being typed, standard output
// redirected: the handler ends the echo's row too, from wherever the cursor stands in it,
// so that the shell's words ("Terminated") start on a fresh row, not behind the echo.
struct SignalEndCase {
  const char* name;
  std::vector<Keys> typed;
  int cursorX, cursorY;  // where the typing leaves the cursor
  int signalNumber;
  int lastEchoRow;           // the row of the echo's end, at 40 columns
  std::string lastEchoText;  // what that row shows
};

void PrintTo(const SignalEndCase& c, std::ostream* os) { *os << c.name; }

class SignalEchoEndTest : public TerminalDialogueTest,
                          public ::testing::WithParamInterface<SignalEndCase> {};

TEST_P(SignalEchoEndTest, EndsTheEchosRowOnTheTerminal) {
  const SignalEndCase& c = GetParam();
  auto pane = startRedirectedAtThePrompt();
  ASSERT_TRUE(pane);
  pane->send(c.typed);
  ASSERT_TRUE(pane->waitForCursor(c.cursorX, c.cursorY)) << pane->screenText();
  ASSERT_TRUE(pane->waitUntilReading());
  pane->signalProgram(c.signalNumber);
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 128 + c.signalNumber);
  // The echo's last row holds the echo alone; the wrapper's shell names the signal on
  // the next row, and leaves the cursor at the start of the row after that.
  EXPECT_EQ(pane->row(c.lastEchoRow), c.lastEchoText) << pane->screenText();
  EXPECT_NE(pane->row(c.lastEchoRow + 1), "") << pane->screenText();
  const PaneCursor atEnd = pane->cursor();
  EXPECT_EQ(atEnd.x, 0) << pane->screenText();
  EXPECT_EQ(atEnd.y, c.lastEchoRow + 2) << pane->screenText();
  EXPECT_TRUE(atEnd.visible);
  for (int i = c.lastEchoRow + 2; i < TmuxSession::kRows; ++i) EXPECT_EQ(pane->row(i), "") << i;
  EXPECT_EQ(pane->dataFile(), sampleData());
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEchoEndTest,
                         ::testing::Values(
                             SignalEndCase{
                                 "TermMidRow", {text("12"), keys("Left")}, 1, 0, SIGTERM, 0, "12"},
                             SignalEndCase{"TermFromTheRowAbove",
                                           {text(kLongAnswer), keys("Home")},
                                           0,
                                           0,
                                           SIGTERM,
                                           1,
                                           kLongAnswer.substr(40)},
                             SignalEndCase{"Usr1AtTheEnd", {text("12")}, 2, 0, SIGUSR1, 0, "12"}),
                         ByName());

// The same with both handles on the terminal: a signal that ends the run while the
// answer is typed, or while the key wait waits, ends the row it leaves open, so that
// the shell's words start on a fresh row below everything shown.
struct OpenRowCase {
  const char* name;
  std::vector<Keys> typed;
  bool keyWait;          // the signal comes in the key wait that the typing leads to
  int cursorX, cursorY;  // else where the typing leaves the cursor
  int signalNumber;
  int lastRow;              // the row of the last thing shown
  std::string lastRowText;  // what that row shows
};

void PrintTo(const OpenRowCase& c, std::ostream* os) { *os << c.name; }

class SignalRowEndTest : public TerminalDialogueTest,
                         public ::testing::WithParamInterface<OpenRowCase> {};

TEST_P(SignalRowEndTest, EndsTheOpenRowOnTheTerminal) {
  const OpenRowCase& c = GetParam();
  auto pane = start();
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  pane->send(c.typed);
  if (c.keyWait) {
    ASSERT_TRUE(pane->waitForKeyWait()) << pane->screenText();
  } else {
    ASSERT_TRUE(pane->waitForCursor(c.cursorX, c.cursorY)) << pane->screenText();
    ASSERT_TRUE(pane->waitUntilReading());
  }
  pane->signalProgram(c.signalNumber);
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 128 + c.signalNumber);
  // The last row holds what the program showed alone; the wrapper's shell names the
  // signal on the next row and leaves the cursor at the start of the row after that.
  EXPECT_EQ(pane->row(c.lastRow), c.lastRowText) << pane->screenText();
  EXPECT_NE(pane->row(c.lastRow + 1), "") << pane->screenText();
  const PaneCursor atEnd = pane->cursor();
  EXPECT_EQ(atEnd.x, 0) << pane->screenText();
  EXPECT_EQ(atEnd.y, c.lastRow + 2) << pane->screenText();
  EXPECT_TRUE(atEnd.visible);
  for (int i = c.lastRow + 2; i < TmuxSession::kRows; ++i) EXPECT_EQ(pane->row(i), "") << i;
  EXPECT_EQ(pane->dataFile(), sampleData());
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

const std::string kTwoRowAnswer = std::string(96, '0') + "1500";  // 18 + 100 columns

INSTANTIATE_TEST_SUITE_P(Signals, SignalRowEndTest,
                         ::testing::Values(OpenRowCase{"TermMidRow",
                                                       {text("12"), keys("Left")},
                                                       false,
                                                       19,
                                                       kPromptRow,
                                                       SIGTERM,
                                                       kPromptRow,
                                                       "New system total: 12"},
                                           OpenRowCase{"TermFromTheRowAbove",
                                                       {text(kTwoRowAnswer), keys("Home")},
                                                       false,
                                                       18,
                                                       kPromptRow,
                                                       SIGTERM,
                                                       kPromptRow + 1,
                                                       kTwoRowAnswer.substr(80 - 18)},
                                           OpenRowCase{"Usr1AtTheEnd",
                                                       {text("12")},
                                                       false,
                                                       20,
                                                       kPromptRow,
                                                       SIGUSR1,
                                                       kPromptRow,
                                                       "New system total: 12"},
                                           OpenRowCase{"TermInTheKeyWaitAfterAnError",
                                                       {text("3000000000"), keys("Enter")},
                                                       true,
                                                       0,
                                                       0,
                                                       SIGTERM,
                                                       kPromptRow + 3,
                                                       kKeyPrompt},
                                           OpenRowCase{"HangupInTheKeyWaitAfterABreak",
                                                       {text("12"), keys("C-c")},
                                                       true,
                                                       0,
                                                       0,
                                                       SIGHUP,
                                                       kPromptRow + 1,
                                                       kKeyPrompt}),
                         ByName());

TEST_F(TerminalDialogueTest, RefusedWithRedirectedOutputShowsNothingOnTheTerminal) {
  TerminalRun run;
  run.redirectOutput = true;
  run.withSampleData = false;
  auto pane = start(run);
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 1);
  EXPECT_EQ(visible(pane->record()), "");
  EXPECT_NE(pane->output().find("SYSTEM.DAT not found"), std::string::npos)
      << visible(pane->output());
}

// NO87 is echoed on the terminal as text: its control bytes and high bytes are glyphs,
// so a value can neither clear the screen nor set the window's title.
struct No87Case {
  const char* name;
  const char* lang;
  const char* shown;
};

void PrintTo(const No87Case& c, std::ostream* os) { *os << c.name; }

class No87Test : public TerminalDialogueTest, public ::testing::WithParamInterface<No87Case> {};

TEST_P(No87Test, EchoShowsControlBytesAsGlyphs) {
  TerminalRun run;
  run.lang = GetParam().lang;
  // Puts "line1" in row 0 as a witness: if the clear-screen sequence in the value took effect,
  // that line would be gone. It also moves the dialogue down by one row.
  run.linesBefore = 1;
  // The value holds a clear-screen sequence, a title sequence ended by BEL, and one high byte. Its
  // leading blank does not appear in the expected row. The final x is no hex digit, so it ends the
  // escape \xc8 and stays a character.
  run.environment = {"NO87= \x1b[2J\x1b]2;owned\x07\xc8x"};
  auto pane = start(run);
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  EXPECT_EQ(pane->row(0), "line1") << "the screen is not cleared\n" << pane->screenText();
  EXPECT_EQ(pane->row(1), GetParam().shown) << pane->screenText();
  EXPECT_EQ(pane->row(2), "");
  EXPECT_EQ(pane->row(3), "Mervantic v1.00");
  pane->send({text("7"), keys("Enter")});
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  const std::string record = pane->record();
  // The screen alone cannot show whether a title was set, so the raw bytes are searched too. The
  // bare ESC ] is enough, as the program has no other use for it here.
  EXPECT_EQ(record.find("\x1b[2J"), std::string::npos) << visible(record);
  EXPECT_EQ(record.find("\x1b]"), std::string::npos) << visible(record);
  EXPECT_EQ(record.find('\x07'), std::string::npos) << visible(record);
}

// In UTF-8 ESC shows as a left arrow, BEL as a bullet and 0xC8 as a box-drawing corner; in the C
// locale each of the three becomes a single question mark, so the width stays the same.
INSTANTIATE_TEST_SUITE_P(Locales, No87Test,
                         ::testing::Values(No87Case{"Utf8", "C.UTF-8",
                                                    "\u2190[2J\u2190]2;owned\u2022\u255ax"},
                                           No87Case{"NotUtf8", "C", "?[2J?]2;owned??x"}),
                         ByName());

// A value longer than the echo's buffer (512 bytes) on a terminal: 300 Ctrl+A
// characters, each a glyph of 3 bytes, 900 in all, one of them split at the
// buffer's end. Every glyph arrives, in order, then the line end.
TEST_F(TerminalDialogueTest, LongNo87ValueIsEchoedWholeAsGlyphs) {
  TerminalRun run;
  run.environment = {"NO87=" + std::string(300, '\x01')};
  auto pane = start(run);
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  std::string glyphs;
  for (int i = 0; i < 300; ++i) glyphs += "\u263A";
  const std::string row80 = glyphs.substr(0, 80 * 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(pane->row(row), row80) << pane->screenText();
  EXPECT_EQ(pane->row(3), glyphs.substr(0, 60 * 3)) << pane->screenText();
  EXPECT_EQ(pane->row(4), "");
  EXPECT_EQ(pane->row(5), "Mervantic v1.00") << pane->screenText();
  pane->send({text("7"), keys("Enter")});
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  EXPECT_EQ(pane->dataFile(), withTotal(sampleData(), 7));
  const std::string record = pane->record();
  EXPECT_EQ(visible(record.substr(0, glyphs.size() + 3)), visible(glyphs + "\r\r\n"))
      << "the glyphs, then the line end (CR, and LF as the terminal's CR LF)";
}

// TERM decides which control sequences the program may send.
struct TermCase {
  const char* name;
  const char* term;
  bool escapes;  // any ESC byte at all
  bool shapes;   // DECSCUSR
};

void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }

class TermTest : public TerminalDialogueTest, public ::testing::WithParamInterface<TermCase> {};

TEST_P(TermTest, DialogueAndEditingWorkWithTheSequencesTermAllows) {
  TerminalRun run;
  run.term = GetParam().term;
  auto pane = start(run);
  ASSERT_TRUE(pane->waitForPrompt()) << pane->screenText();
  // 125, Left, Ins, 3: insert before the 5.
  pane->send({text("125"), keys("Left"), keys("IC"), text("3"), keys("Enter")});
  ASSERT_TRUE(pane->waitForExit()) << pane->screenText();
  EXPECT_EQ(pane->exitStatus(), 0);
  EXPECT_EQ(pane->row(kPromptRow - 1), "Old system total: 1234");
  // Left puts the cursor on the 5. Had insert mode not worked, the 3 would have replaced it and
  // the row would read 123.
  EXPECT_EQ(pane->row(kPromptRow), "New system total: 1235") << pane->screenText();
  EXPECT_EQ(pane->row(kPromptRow + 1), "New total confirmed at: 1235") << pane->screenText();
  EXPECT_EQ(pane->dataFile(), withTotal(sampleData(), 1235));

  const std::string record = pane->record();
  // Compares two booleans, so a case fails both when a forbidden sequence is sent and when an
  // expected one is missing.
  EXPECT_EQ(record.find('\x1b') != std::string::npos, GetParam().escapes) << visible(record);
  EXPECT_EQ(record.find(" q") != std::string::npos, GetParam().shapes) << visible(record);
  if (GetParam().escapes) {
    EXPECT_NE(record.find(kCursorHidden), std::string::npos);
    EXPECT_EQ(lastOf(record, {kCursorShown, kCursorHidden}), kCursorShown);
  } else {
    for (const char c : record) {
      // char may be signed, and a byte such as 0xC8 would then be negative and fail the comparison
      // with 32.
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 32 || byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a')
          << "only text, CR, LF, BS and BEL: " << visible(record);
    }
  }
  EXPECT_TRUE(pane->cursor().visible);
  EXPECT_EQ(pane->sttyAfter(), pane->sttyBefore());
}

// An empty term keeps the value tmux sets, whereas "(unset)" removes the variable; the latter must
// behave like dumb. The linux case allows hiding and showing the cursor but no shapes.
INSTANTIATE_TEST_SUITE_P(Terminals, TermTest,
                         ::testing::Values(TermCase{"AsTmuxSetsIt", "", true, true},
                                           TermCase{"Linux", "linux", true, false},
                                           TermCase{"Dumb", "dumb", false, false},
                                           TermCase{"Unset", "(unset)", false, false}),
                         ByName());

}  // namespace
}  // namespace mervantic::testing
