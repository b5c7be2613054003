// The answer line in terminals as users have them: windows narrower than 80 columns, a
// window resized while the line is edited, and a stop and `fg` in the middle of the edit.
// The screen must show exactly the prompt and the line, wrapped where the terminal wraps,
// with nothing stale after it and the cursor where the next key acts.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/system_record_bytes.h"
#include "tests/support/tmux_session.h"

namespace mervantic::testing {
namespace {

constexpr int kPromptRow = 4;
const std::string kPrompt = "New system total: ";
const std::string kConfirmed = "New total confirmed at: ";

/// The rows that `text` fills from column 1 in a window `columns` wide.
std::vector<std::string> wrapped(const std::string& text, int columns) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(columns)) {
    rows.push_back(text.substr(at, static_cast<std::size_t>(columns)));
  }
  if (text.size() % static_cast<std::size_t>(columns) == 0) rows.emplace_back();
  return rows;
}

/// Checks that the screen shows `line` after the prompt from row `first` on, wrapped at
/// the pane's width, that every row below is empty, and that the cursor stands at the
/// `cursor`th character of the line.
void expectDisplay(const TmuxSession& pane, int first, const std::string& line,
                   std::size_t cursor) {
  const int columns = pane.columns();
  const std::vector<std::string> rows = wrapped(kPrompt + line, columns);
  const bool shown = pane.waitUntil([&] {
    for (int i = 0; i < TmuxSession::kRows - first; ++i) {
      const std::string want = i < static_cast<int>(rows.size()) ? rows[i] : "";
      std::string got = pane.row(first + i);
      if (got != want) return false;
    }
    const PaneCursor at = pane.cursor();
    const int offset = static_cast<int>(kPrompt.size() + cursor);
    return at.x == offset % columns && at.y == first + offset / columns;
  });
  EXPECT_TRUE(shown) << "want the prompt and " << line.size() << " characters from row " << first
                     << ", the cursor after " << cursor << ", at " << columns << " columns\n"
                     << pane.screenText();
}

/// The last row that starts with the prompt: where the newest copy of the display begins.
int lastPromptRow(const TmuxSession& pane) {
  const std::vector<std::string> rows = pane.screen();
  for (int i = TmuxSession::kRows - 1; i >= 0; --i) {
    if (rows[static_cast<std::size_t>(i)].rfind(kPrompt, 0) == 0) return i;
  }
  return -1;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = TmuxSession::unavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
  /// Enter; the program confirms `value` on the row after the display that begins on
  /// `first`, and ends normally.
  static void confirm(TmuxSession& pane, int first, const std::string& line,
                      const std::string& value) {
    pane.send(keys("Enter"));
    ASSERT_TRUE(pane.waitForExit()) << pane.screenText();
    EXPECT_EQ(pane.exitStatus(), 0);
    const int rows =
        static_cast<int>((kPrompt.size() + line.size()) / static_cast<std::size_t>(pane.columns()));
    EXPECT_EQ(pane.row(first + rows + 1), kConfirmed + value) << pane.screenText();
    EXPECT_EQ(pane.sttyAfter(), pane.sttyBefore());
  }
};

const std::string kZeros(70, '0');

// A narrow window: the prompt and the answer wrap at the window's width, and every repaint
// (Home, Delete, Left, End, Backspace) lands where the terminal shows the line.
class NarrowWindowTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(NarrowWindowTest, EditingWrapsAtTheWindowsWidth) {
  TerminalRun run;
  run.columns = GetParam();
  TmuxSession pane(run);
  ASSERT_TRUE(pane.waitForPrompt()) << pane.screenText();
  EXPECT_EQ(pane.row(kPromptRow - 1), "Old system total: 1234");

  std::string line = kZeros + "42";
  pane.send(text(line));
  expectDisplay(pane, kPromptRow, line, line.size());
  pane.send(keys("Home DC"));
  line.erase(0, 1);
  expectDisplay(pane, kPromptRow, line, 0);
  pane.send(keys("Left End"));
  expectDisplay(pane, kPromptRow, line, line.size());
  pane.send(keys("BSpace"));
  line.pop_back();
  expectDisplay(pane, kPromptRow, line, line.size());
  pane.send(keys("Left Left"));
  expectDisplay(pane, kPromptRow, line, line.size() - 2);
  pane.send(text("9"));
  line[line.size() - 2] = '9';
  expectDisplay(pane, kPromptRow, line, line.size() - 1);
  confirm(pane, kPromptRow, line, "94");
}

INSTANTIATE_TEST_SUITE_P(Columns, NarrowWindowTest, ::testing::Values(40, 60, 79),
                         [](const auto& info) { return std::to_string(info.param); });

// A resize while the line is edited: the prompt and the whole line are shown again at the
// new width, and editing goes on from there.
struct ResizeCase {
  const char* name;
  int from, to;
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class ResizeTest : public WindowTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, ShowsTheLineAgainAtTheNewWidth) {
  TerminalRun run;
  run.columns = GetParam().from;
  TmuxSession pane(run);
  ASSERT_TRUE(pane.waitForPrompt()) << pane.screenText();
  std::string line = kZeros + "42";
  pane.send({text(line), keys("Left Left Left")});
  expectDisplay(pane, kPromptRow, line, line.size() - 3);

  pane.resize(GetParam().to);
  ASSERT_TRUE(pane.waitUntil([&] { return lastPromptRow(pane) >= 0; })) << pane.screenText();
  int first = -1;
  // The copy appears once the program has seen the resize.
  pane.waitUntil([&] {
    first = lastPromptRow(pane);
    return first >= 0 && pane.row(first) == wrapped(kPrompt + line, pane.columns())[0] &&
           pane.cursor().y > first;
  });
  expectDisplay(pane, first, line, line.size() - 3);

  pane.send(keys("Home DC End"));
  line.erase(0, 1);
  expectDisplay(pane, first, line, line.size());
  pane.send(text("3"));
  line += "3";
  expectDisplay(pane, first, line, line.size());
  confirm(pane, first, line, "423");
}

INSTANTIATE_TEST_SUITE_P(Widths, ResizeTest,
                         ::testing::Values(ResizeCase{"From80To60", 80, 60},
                                           ResizeCase{"From60To40", 60, 40},
                                           ResizeCase{"From40To80", 40, 80}),
                         [](const auto& info) { return std::string(info.param.name); });

// W is at most 80: the rows of `text` at the line width of a window `columns` wide.
std::vector<std::string> rowsAtLineWidth(const std::string& text, int columns) {
  return wrapped(text, std::min(columns, 80));
}

/// Every row that starts with the prompt begins a whole copy of `kPrompt + line`: the
/// rows from it up to the next such row (or the first empty one), joined, are exactly
/// that. So no copy that looks like a live prompt was cut off.
void expectOnlyWholeCopies(const TmuxSession& pane, const std::string& line) {
  const std::vector<std::string> rows = pane.screen();
  for (int i = 0; i < TmuxSession::kRows; ++i) {
    if (rows[static_cast<std::size_t>(i)].rfind(kPrompt, 0) != 0) continue;
    std::string joined = pane.row(i);
    for (int j = i + 1; j < TmuxSession::kRows && !pane.row(j).empty() &&
                        rows[static_cast<std::size_t>(j)].rfind(kPrompt, 0) != 0;
         ++j) {
      joined += pane.row(j);
    }
    EXPECT_EQ(joined, kPrompt + line) << "the copy on row " << i << "\n" << pane.screenText();
  }
}

// 80 -> 40 -> 100 columns on a 71-character answer (tmux reflows): each resize shows the
// prompt and the whole line on a fresh row below the last rows the old display can have;
// the newest copy stands on the last rows written with the cursor at the editing
// position, no copy is cut off, and the keys after it work.
TEST_F(WindowTest, ResizesNarrowerAndWiderShowWholeCopiesOnFreshRows) {
  TmuxSession pane;
  ASSERT_TRUE(pane.waitForPrompt()) << pane.screenText();
  std::string line = std::string(69, '0') + "42";
  pane.send({text(line), keys("Left Left Left")});
  expectDisplay(pane, kPromptRow, line, line.size() - 3);

  int previous = kPromptRow;
  for (const int columns : {40, 100}) {
    pane.resize(columns);
    int first = -1;
    const std::vector<std::string> rows = rowsAtLineWidth(kPrompt + line, columns);
    const bool shown = pane.waitUntil([&] {
      first = lastPromptRow(pane);
      if (first <= previous) return false;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (pane.row(first + static_cast<int>(i)) != rows[i]) return false;
      }
      const int offset = static_cast<int>(kPrompt.size() + line.size() - 3);
      const PaneCursor at = pane.cursor();
      const int width = std::min(columns, 80);
      return at.x == offset % width && at.y == first + offset / width;
    });
    ASSERT_TRUE(shown) << "at " << columns << " columns\n" << pane.screenText();
    for (int i = first + static_cast<int>(rows.size()); i < TmuxSession::kRows; ++i) {
      EXPECT_EQ(pane.row(i), "") << i << "\n" << pane.screenText();
    }
    expectOnlyWholeCopies(pane, line);
    previous = first;
  }
  pane.send({keys("End BSpace"), text("7")});
  line.back() = '7';
  ASSERT_TRUE(pane.waitForRow(previous + 1, rowsAtLineWidth(kPrompt + line, 100)[1]))
      << pane.screenText();
  pane.send(keys("Enter"));
  ASSERT_TRUE(pane.waitForExit()) << pane.screenText();
  EXPECT_EQ(pane.exitStatus(), 0);
  EXPECT_EQ(pane.row(previous + 2), kConfirmed + "47") << pane.screenText();
  EXPECT_EQ(pane.dataFile(), withTotal(sampleData(), 47));
}

// Standard output redirected, standard input the terminal: the echo is laid out at the
// width of the terminal that shows it, the editing keys land where it shows the line,
// a resize shows the prompt and the line on a fresh row at the new width, and standard
// output gets exactly the transcript of a run with both handles redirected.
class RedirectedOutputWindowTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(RedirectedOutputWindowTest, TheEchoFollowsItsTerminalsWidth) {
  const int columns = GetParam();
  TerminalRun run;
  run.columns = columns;
  run.redirectOutput = true;
  TmuxSession pane(run);
  ASSERT_TRUE(pane.waitUntil([&] { return pane.output().find(kPrompt) != std::string::npos; }));
  ASSERT_TRUE(pane.waitUntilReading());
  // The echo alone, from column 1 of the row the terminal's cursor was on.
  const auto expectEcho = [&](const std::string& line, std::size_t cursor) {
    const std::vector<std::string> rows = wrapped(line, columns);
    const bool shown = pane.waitUntil([&] {
      for (int i = 0; i < TmuxSession::kRows; ++i) {
        const std::string want = i < static_cast<int>(rows.size()) ? rows[i] : "";
        if (pane.row(i) != want) return false;
      }
      const PaneCursor at = pane.cursor();
      const int offset = static_cast<int>(cursor);
      return at.x == offset % columns && at.y == offset / columns;
    });
    EXPECT_TRUE(shown) << line.size() << " characters, the cursor after " << cursor << "\n"
                       << pane.screenText();
  };
  std::string line = std::string(70, '0') + "42";  // past the row at 40 and at 60
  pane.send(text(line));
  expectEcho(line, line.size());
  pane.send(keys("Home"));
  expectEcho(line, 0);
  pane.send(keys("DC Left End Left Left"));
  line.erase(0, 1);
  expectEcho(line, line.size() - 2);
  pane.send(text("9"));
  line[line.size() - 2] = '9';
  expectEcho(line, line.size() - 1);

  const int resized = columns == 40 ? 60 : 40;
  pane.resize(resized);
  int first = -1;
  const std::vector<std::string> rows = wrapped(kPrompt + line, resized);
  ASSERT_TRUE(pane.waitUntil([&] {
    first = lastPromptRow(pane);
    if (first < 1) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (pane.row(first + static_cast<int>(i)) != rows[i]) return false;
    }
    const int offset = static_cast<int>(kPrompt.size() + line.size() - 1);
    return pane.cursor().x == offset % resized && pane.cursor().y == first + offset / resized;
  })) << pane.screenText();
  for (int i = first + static_cast<int>(rows.size()); i < TmuxSession::kRows; ++i) {
    EXPECT_EQ(pane.row(i), "") << i << "\n" << pane.screenText();
  }
  pane.send(text("3"));
  line.back() = '3';
  ASSERT_TRUE(pane.waitForRow(first + static_cast<int>(rows.size()) - 1,
                              wrapped(kPrompt + line, resized).back()))
      << pane.screenText();
  pane.send(keys("Enter"));
  ASSERT_TRUE(pane.waitForExit()) << pane.screenText();
  EXPECT_EQ(pane.exitStatus(), 0);
  EXPECT_EQ(pane.cursor().x, 0) << "the echo's row is ended on the terminal\n" << pane.screenText();

  RunOptions redirected;
  redirected.input = line + "\r";
  ScopedTempDir directory;
  writeFile(directory.file("system.dat"), sampleData());
  redirected.directory = directory.path();
  EXPECT_EQ(visible(pane.output()), visible(runProgram(redirected).output));
  EXPECT_EQ(pane.dataFile(), withTotal(sampleData(), 93));
}

INSTANTIATE_TEST_SUITE_P(Columns, RedirectedOutputWindowTest, ::testing::Values(40, 60),
                         [](const auto& info) { return std::to_string(info.param); });

// A stop and `fg`: the shell writes its lines below the display; when the program goes on
// it shows the prompt and the whole line again on a fresh row, and editing goes on there.
// So too when SIGCONT was ignored at start, and no handler of the program sees it.
struct StopCase {
  const char* name;
  std::vector<std::string> ignoredAtStart;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public WindowTest, public ::testing::WithParamInterface<StopCase> {};

/// Whether process `pid` ignores SIGCONT (SigIgn of /proc/PID/status, a mask in hex).
bool ignoresSigcont(int pid) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  const unsigned long long ignored = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return ((ignored >> (SIGCONT - 1)) & 1) != 0;
}

TEST_P(StopTest, AfterAStopAndFgTheLineIsShownAgain) {
  TerminalRun run;
  run.jobControl = true;
  run.shellLinesWhenStopped = true;
  run.ignoredSignals = GetParam().ignoredAtStart;
  TmuxSession pane(run);
  ASSERT_TRUE(pane.waitForPrompt()) << pane.screenText();
  EXPECT_EQ(ignoresSigcont(pane.programPid()), !GetParam().ignoredAtStart.empty());
  std::string line = "1234567";
  pane.send({text(line), keys("Left Left IC")});
  expectDisplay(pane, kPromptRow, line, line.size() - 2);

  pane.signalProgram(SIGTSTP);
  ASSERT_TRUE(pane.waitUntilStopped()) << pane.screenText();
  ASSERT_TRUE(pane.waitForText("Stopped")) << pane.screenText();
  const std::size_t beforeResume = pane.record().size();
  pane.resumeStoppedProgram();
  ASSERT_TRUE(pane.waitUntilReading()) << pane.screenText();
  // The insert mode's block cursor, shown again after the copy of the line.
  ASSERT_TRUE(pane.waitForRecord([&](const std::string& record) {
    const std::string after = record.substr(std::min(beforeResume, record.size()));
    const std::size_t copy = after.find(kPrompt);
    return copy != std::string::npos && after.find("\x1b[2 q\x1b[?25h", copy) != std::string::npos;
  })) << visible(pane.record().substr(beforeResume));

  const int first = kPromptRow + 3;  // below "[1]+  Stopped" and "fg"
  EXPECT_EQ(pane.row(kPromptRow + 1), "[1]+  Stopped") << pane.screenText();
  EXPECT_EQ(pane.row(kPromptRow + 2), "fg") << pane.screenText();
  expectDisplay(pane, first, line, line.size() - 2);
  EXPECT_TRUE(pane.cursor().visible) << pane.screenText();

  pane.send(text("8"));  // still in insert mode
  line.insert(line.size() - 2, "8");
  expectDisplay(pane, first, line, line.size() - 2);
  confirm(pane, first, line, line);
}

INSTANTIATE_TEST_SUITE_P(Continue, StopTest,
                         ::testing::Values(StopCase{"SigcontAtItsDefault", {}},
                                           StopCase{"SigcontIgnoredAtStart", {"CONT"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mervantic::testing
