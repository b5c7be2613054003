// The built program run as a script would run it: standard input and output
// redirected to files, the whole transcript compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/patience.h"
#include "tests/support/process_stat.h"
#include "tests/support/program_runner.h"
#include "tests/support/system_record_bytes.h"

namespace mervantic::testing {
namespace {

const std::string kBanner = "\r\nMervantic v1.00\r\n";
const std::string kCredits =
    "Released as FreeWare\r\n"
    "Written by the Mervantic developers\r\n"
    "Mervantic Software\r\n"
    "Compiled on January 12, 1998\r\n"
    "Copyright (c) 2026 the Mervantic developers.\r\n"
    "Released under the MIT License.\r\n";
const std::string kRefusal = "\a\r\nSYSTEM.DAT not found or incorrect size. . .\r\n";

std::string sampleRecord(std::size_t size, std::uint32_t seed, std::int32_t total) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(random());
  // Too short to hold the total (a file the program refuses): the bytes as they are.
  if (size < SystemRecord::kTotalOffset + 4) return bytes;
  return withTotal(std::move(bytes), total);
}

// The old total brings its own blanks, as in " 1234 " or "-2147483648 ": a minus sign takes the
// place of the leading blank. The text stops right after the echoed answer, so callers append
// whatever the run printed next.
std::string dialogue(const std::string& oldTotal, const std::string& answer) {
  return kBanner + "\r\nOld system total:" + oldTotal + "\r\nNew system total: " + answer;
}

std::string report(const std::string& text, const std::string& offset) {
  return "\r\n" + text + " in module MERVAN   at address 1F6B:" + offset + "\r\n";
}

class RedirectedRunTest : public ::testing::Test {
 protected:
  RunResult run(const std::string& input, std::vector<std::string> arguments = {}) {
    RunOptions options;
    options.input = input;
    options.arguments = std::move(arguments);
    options.directory = dir_.path();
    return runProgram(options);
  }
  std::string dataFile() const { return dir_.file("system.dat"); }

  ScopedTempDir dir_;
};

TEST_F(RedirectedRunTest, NormalRunChangesOnlyTheTotal) {
  const std::string before = sampleRecord(408, 1, 1234);
  writeFile(dataFile(), before);
  const RunResult result = run("1500\r");
  EXPECT_EQ(visible(result.output),
            visible(dialogue(" 1234 ", "1500") + "\r\nNew total confirmed at: 1500 \r\n"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errorOutput, "");
  std::string expected = before;
  // 1500 is 0x05DC, stored low byte first as DC 05 00 00 at offsets 3 to 6. The explicit count of
  // 4 is needed because the literal holds zero bytes and would otherwise end at the first one.
  expected.replace(3, 4, "\xDC\x05\x00\x00", 4);
  EXPECT_EQ(readFile(dataFile()), expected);
}

TEST_F(RedirectedRunTest, AnswersAndTheValuesTheyStore) {
  struct Case {
    std::int32_t oldTotal;
    const char* input;
    const char* shownOld;
    const char* echoed;
    const char* confirmed;
    std::uint32_t stored;
  };
  // Text without digits counts as 0 and blanks between digits are dropped, so "  12 34" gives
  // 1234. Fractions are rounded before the range check: 2147483647.4 becomes 2147483647 and
  // -2147483648.5 becomes -2147483648, both of which fit. &HFFFF is read as a 16-bit value, hence
  // -1. In the last row the literal is split because \x0b1 would be taken as one longer escape.
  const Case cases[] = {
      {1234, "1500\r\n", " 1234 ", "1500", " 1500 ", 1500},  // the LF is left unread
      {0, "abc\r", " 0 ", "abc", " 0 ", 0},
      {7, "-5\r", " 7 ", "-5", "-5 ", 0xFFFFFFFB},
      {-2147483648, "100000\r", "-2147483648 ", "100000", " 100000 ", 100000},
      {1, "  12 34\r", " 1 ", "  12 34", " 1234 ", 1234},
      {1, "2147483647.4\r", " 1 ", "2147483647.4", " 2147483647 ", 0x7FFFFFFF},
      {1, "-2147483648.5\r", " 1 ", "-2147483648.5", "-2147483648 ", 0x80000000},
      {1, "&HFFFF\r", " 1 ", "&HFFFF", "-1 ", 0xFFFFFFFF},
      {1, "\r", " 1 ", "", " 0 ", 0},
      {1, "4\b2\r", " 1 ", "2", " 2 ", 2},  // backspace
      {1,
       "xyz\x0b"
       "1\r",
       " 1 ", "1yz", " 1 ", 1},  // Ctrl+K is home; overwrite mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visible(c.input));
    const std::string before = sampleRecord(408, 7, c.oldTotal);
    writeFile(dataFile(), before);
    const RunResult result = run(c.input);
    EXPECT_EQ(visible(result.output),
              visible(dialogue(c.shownOld, c.echoed) + "\r\nNew total confirmed at:" + c.confirmed +
                      "\r\n"));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(dataFile()), withTotal(before, std::int32_t(c.stored)));
  }
}

TEST_F(RedirectedRunTest, FailedAnswersLeaveTheFileAsItWas) {
  struct Case {
    const char* input;
    const char* echoed;
    const char* message;
    const char* offset;
    int status;  ///< the error's number
  };
  const Case cases[] = {
      {"3000000000\r", "3000000000", "Overflow", "00CB", 6},  // doubleToInt32
      {"2147483647.5\r", "2147483647.5", "Overflow", "00CB", 6},
      {"1e400\r", "1e400", "Overflow", "00C3", 6},  // textToDouble
      {"32768%\r", "32768%", "Type mismatch", "00C3", 13},
      {"%\r", "%", "Type mismatch", "00C3", 13},
      {"42", "", "Input past end of file", "00B4", 62},      // no line end
      {"1500\n", "", "Input past end of file", "00B4", 62},  // a line feed ends nothing here
      {"", "", "Input past end of file", "00B4", 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(visible(c.input));
    const std::string before = sampleRecord(500, 3, 1234);
    writeFile(dataFile(), before);
    const RunResult result = run(c.input);
    EXPECT_EQ(visible(result.output),
              visible(dialogue(" 1234 ", c.echoed) + report(c.message, c.offset)));
    EXPECT_EQ(result.exitStatus, c.status);  // a reported error ends with its number
    EXPECT_EQ(readFile(dataFile()), before);
  }
}

TEST_F(RedirectedRunTest, BreakKeyEndsTheRunAtThePrompt) {
  const std::string before = sampleRecord(408, 5, 99);
  writeFile(dataFile(), before);
  // The literal is split so that \x03 does not take in the 3 and 4 as further hex digits. The 12
  // typed before the break is not echoed, and in this redirected run no key wait follows *Break*.
  const RunResult result =
      run("12\x03"
          "34\r");
  EXPECT_EQ(visible(result.output), visible(dialogue(" 99 ", "") + "*Break*"));
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_EQ(readFile(dataFile()), before);
}

TEST_F(RedirectedRunTest, ShortOrMissingFilesAreRefused) {
  struct Case {
    const char* name;
    int size;  ///< -1: no file at all
  };
  // 407 is one byte short of the 408 that the other tests show to be enough, so this row pins the
  // lower limit from below.
  const Case cases[] = {{"missing", -1}, {"empty", 0}, {"407 bytes", 407}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::string before;
    if (c.size >= 0) {
      before = sampleRecord(std::size_t(c.size), 9, 1);
      writeFile(dir.file("system.dat"), before);
    }
    RunOptions options;
    options.input = "1500\r";
    options.directory = dir.path();
    const RunResult result = runProgram(options);
    EXPECT_EQ(visible(result.output), visible(kBanner + kRefusal));
    EXPECT_EQ(result.exitStatus, 1);
    if (c.size < 0) {
      // The missing file is left behind, empty, under the upper-case name.
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"SYSTEM.DAT"});
      EXPECT_EQ(readFile(dir.file("SYSTEM.DAT")), "");
    } else {
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"system.dat"});
      EXPECT_EQ(readFile(dir.file("system.dat")), before);
    }
  }
}

TEST_F(RedirectedRunTest, LongerFilesKeepEverythingPastTheRecord) {
  for (std::size_t size :
       {std::size_t(408), std::size_t(409), std::size_t(1000), std::size_t(70000)}) {
    SCOPED_TRACE(size);
    const std::string before = sampleRecord(size, std::uint32_t(size), -1);
    writeFile(dataFile(), before);
    const RunResult result = run("-2147483648\r");
    EXPECT_EQ(result.exitStatus, 0);
    std::string expected = before;
    expected.replace(3, 4, "\x00\x00\x00\x80", 4);
    EXPECT_EQ(readFile(dataFile()), expected);
  }
}

// Data files of 2 GiB and more (sparse): the length is a 64-bit count, so they
// are edited like any other; only bytes 3 to 6 change and the length stays.
TEST_F(RedirectedRunTest, LargeSparseFilesAreEditedLikeAnyOther) {
  // Kept in 32 signed bits, 2^31 and 3 * 2^30 would turn negative, and 2^32 + 1000 would be cut to
  // 1000, so a narrow length shows up at one of the three.
  for (const std::uint64_t size :
       {std::uint64_t{1} << 31, std::uint64_t{3} << 30, (std::uint64_t{1} << 32) + 1000}) {
    SCOPED_TRACE(size);
    const std::string record = sampleRecord(408, 9, 42);
    writeFile(dataFile(), record);
    ASSERT_EQ(::truncate(dataFile().c_str(), off_t(size)), 0);
    const RunResult result = run("-7\r");
    EXPECT_EQ(visible(result.output),
              visible(dialogue(" 42 ", "-7") + "\r\nNew total confirmed at:-7 \r\n"));
    EXPECT_EQ(result.exitStatus, 0);
    struct stat status {};
    ASSERT_EQ(::stat(dataFile().c_str(), &status), 0);
    EXPECT_EQ(std::uint64_t(status.st_size), size);
    // The first 4 KiB: the record with its new total, then the hole's zero bytes.
    std::string head(4096, '\0');
    // The file is read by hand up to 4096 bytes, because loading it whole would need gigabytes of
    // memory.
    FILE* file = std::fopen(dataFile().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), file), head.size());
    std::fclose(file);
    std::string expected = record + std::string(4096 - 408, '\0');
    expected.replace(3, 4, "\xF9\xFF\xFF\xFF", 4);
    EXPECT_EQ(head, expected);
    ::unlink(dataFile().c_str());
  }
}

TEST_F(RedirectedRunTest, VersionSwitchShowsCreditsAndTouchesNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    bool credits;
  };
  // The switch is a slash or dash followed by VER in either case, found anywhere within one
  // argument: X/VERBOSE and A-VERB count. Spreading it over three arguments or leaving out the
  // mark does not.
  const Case cases[] = {
      {{"/ver"}, true},   {{"", "", "-VER"}, true}, {{"X/VERBOSE"}, true},
      {{"A-VERB"}, true}, {{"/VER", "-VER"}, true}, {{"/V", "E", "R"}, false},
      {{"VER"}, false},   {{"\t/ver"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    ScopedTempDir dir;
    RunOptions options;
    options.arguments = c.arguments;
    options.directory = dir.path();
    const RunResult result = runProgram(options);
    // The directory starts empty, so a run without the switch ends in the refusal and leaves a
    // created SYSTEM.DAT, which proves it took the ordinary path.
    EXPECT_EQ(result.exitStatus, c.credits ? 0 : 1);  // without the switch: the refusal
    if (c.credits) {
      EXPECT_EQ(visible(result.output), visible(kBanner + kCredits));
      EXPECT_TRUE(listDirectory(dir.path()).empty());  // nothing created
    } else {
      EXPECT_EQ(visible(result.output), visible(kBanner + kRefusal));
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"SYSTEM.DAT"});
    }
  }
}

TEST_F(RedirectedRunTest, No87IsEchoedFirst) {
  struct Case {
    const char* entry;
    const char* echoed;
  };
  // Blanks after the equals sign are dropped before the echo, and a value with nothing left prints
  // nothing, not even a line end.
  const Case cases[] = {
      {"NO87=  coprocessor off", "coprocessor off\r\n"},
      {"NO87=\x1b[2J\x07\xc8", "\x1b[2J\x07\xc8\r\n"},  // redirected, bytes as they are
      {"NO87=", ""},
      {"NO87=   ", ""},
      {"no87=x", ""},  // the name in capitals only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    writeFile(dataFile(), sampleRecord(408, 2, 5));
    RunOptions options;
    options.input = "6\r";
    options.directory = dir_.path();
    options.environment = {"PATH=/usr/bin:/bin", c.entry};
    const RunResult result = runProgram(options);
    EXPECT_EQ(visible(result.output), visible(std::string(c.echoed) + dialogue(" 5 ", "6") +
                                              "\r\nNew total confirmed at: 6 \r\n"));
  }
}

TEST_F(RedirectedRunTest, LongNo87ValuesAreEchoedWhole) {
  // 510 characters and the line end fill the echo's line; longer ones go out as they are.
  for (const std::size_t length : {509u, 510u, 511u, 512u, 600u, 5000u}) {
    SCOPED_TRACE(length);
    std::string value;
    for (std::size_t i = 0; i < length; ++i) value += char('a' + i % 26);
    writeFile(dataFile(), sampleRecord(408, 2, 5));
    RunOptions options;
    options.input = "6\r";
    options.directory = dir_.path();
    options.environment = {"PATH=/usr/bin:/bin", "NO87= " + value};
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.output,
              value + "\r\n" + dialogue(" 5 ", "6") + "\r\nNew total confirmed at: 6 \r\n");
  }
}

TEST_F(RedirectedRunTest, NameIsMatchedWithoutRegardToCase) {
  const std::string before = sampleRecord(408, 11, 3);
  writeFile(dir_.file("System.Dat"), before);
  const RunResult result = run("4\r");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(listDirectory(dir_.path()), std::vector<std::string>{"System.Dat"});
  EXPECT_EQ(readFile(dir_.file("System.Dat"))[3], '\x04');
}

TEST_F(RedirectedRunTest, FilesThatCannotBeOpenedForWriting) {
  // A directory of that name is access denied: 75, and nothing is created.
  ASSERT_EQ(mkdir(dataFile().c_str(), 0755), 0);
  RunResult result = run("1\r");
  EXPECT_EQ(visible(result.output), visible(kBanner + report("Path/File access error", "0046")));
  EXPECT_EQ(result.exitStatus, 75);
  EXPECT_EQ(listDirectory(dir_.path()), std::vector<std::string>{"system.dat"});
  rmdir(dataFile().c_str());

  // A read-only file, for a user other than root (root may write anyway).
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const std::string before = sampleRecord(408, 4, 8);
  writeFile(dataFile(), before);
  ASSERT_EQ(chmod(dataFile().c_str(), 0444), 0);
  // The run as another user needs search rights on the directory to reach the file at all; without
  // them the error would come from the directory and not from the file's mode.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  RunOptions options;
  options.input = "1\r";
  options.directory = dir_.path();
  // Root ignores the file mode, so the program has to run under an id that neither is root nor
  // owns the file.
  options.userId = 65534;
  result = runProgram(options);
  EXPECT_EQ(visible(result.output), visible(kBanner + report("Path/File access error", "0046")));
  EXPECT_EQ(readFile(dataFile()), before);
}

TEST_F(RedirectedRunTest, StandardDescriptorsClosedAtStart) {
  // No byte of the dialogue may land in the data file, whichever handle is closed.
  for (int closed = 0; closed < 3; ++closed) {
    // A new descriptor takes the lowest free number, so with handle 1 closed the data file could
    // itself become descriptor 1 and receive the dialogue. The loop closes 0, 1 and 2 in turn.
    SCOPED_TRACE(closed);
    const std::string before = sampleRecord(408, 6, 10);
    writeFile(dataFile(), before);
    RunOptions options;
    options.input = "11\r";
    options.directory = dir_.path();
    options.closeInput = closed == 0;
    options.closeOutput = closed == 1;
    options.closeError = closed == 2;
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.exitStatus, closed == 0 ? 62 : 0);
    std::string expected = before;
    if (closed != 0) expected[3] = 11;  // with no input the answer never comes: error 62
    EXPECT_EQ(readFile(dataFile()), expected);
    if (closed == 0) {
      EXPECT_EQ(visible(result.output),
                visible(dialogue(" 10 ", "") + report("Input past end of file", "00B4")));
    }
  }
}

TEST_F(RedirectedRunTest, AnswerThroughAPipe) {
  writeFile(dataFile(), sampleRecord(408, 8, 1));
  RunOptions options;
  options.input = "77\r";
  // A pipe cannot be sought back, so reading the answer must work without returning bytes to the
  // input.
  options.inputThroughPipe = true;
  options.directory = dir_.path();
  const RunResult result = runProgram(options);
  EXPECT_EQ(visible(result.output),
            visible(dialogue(" 1 ", "77") + "\r\nNew total confirmed at: 77 \r\n"));
}

// Standard input a regular file shared with what runs next: the program reads
// it in blocks, and whatever way the line ends, the offset is put back just
// after the byte that ended it, so the rest is left to the next reader.
TEST_F(RedirectedRunTest, WhatFollowsTheLineIsLeftUnreadInAFile) {
  struct Case {
    const char* name;
    std::string input;
    std::string rest;
  };
  // The offset has to be right on the error paths too: the break and the overflow end the run
  // early, yet REST is still there. In the last row 8191 blanks and the CR make exactly 8192
  // bytes, which puts the CR at the end of a block and REST at the start of the next.
  const Case cases[] = {
      {"enter", "1500\rREST\n", "REST\n"},
      {"enter, then LF", "1500\r\nX", "\nX"},
      {"a key that is not plain, then more", "155\b0\rREST", "REST"},
      {"break", "12\x03REST", "REST"},
      {"overflow after enter", "99999999999\rREST", "REST"},
      {"end of input", "12", ""},
      // An answer that fills several blocks, ending inside a later one.
      {"long answer", std::string(20000, '7') + "\rREST", "REST"},
      {"enter at a block's end", std::string(8191, ' ') + "\rREST", "REST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dataFile(), sampleRecord(408, 3, 5));
    writeFile(dir_.file("input"), c.input);
    // The braces give the program and cat one shared input description, so cat begins at the
    // offset the program left. The semicolon lets cat run even when the program ends with an error
    // status, as it does after a break.
    const std::string command =
        "cd '" + dir_.path() + "' && { '" + programPath() + "' >output; cat >rest; } <input";
    ASSERT_NE(std::system(command.c_str()), -1);
    EXPECT_EQ(visible(readFile(dir_.file("rest"))), visible(c.rest));
  }
}

// Standard input a file that a script has already read in part, as with
// `(read -r first; mervantic) <input`: the answer is read from where the
// descriptor stands, and the offset is left just after the CR that ends it.
TEST_F(RedirectedRunTest, AnswerIsReadFromWhereTheSharedOffsetStands) {
  struct Case {
    const char* name;
    std::string before;  // read by the script first
    std::string after;   // what follows the answer's CR
  };
  const Case cases[] = {
      {"a first line that is an answer too", "12\r\n", "REST\n"},
      {"a first line longer than a block", std::string(9000, 'x') + "\n", "9\r"},
      {"nothing after the answer", "first\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dataFile(), sampleRecord(408, 5, 1234));
    const std::string answer = "1500\r";
    writeFile(dir_.file("input"), c.before + answer + c.after);
    const int input = ::open(dir_.file("input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    std::string first(c.before.size(), '\0');
    ASSERT_EQ(::read(input, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    RunOptions options;
    options.inputDescriptor = input;
    options.directory = dir_.path();
    const RunResult result = runProgram(options);
    const off_t offset = ::lseek(input, 0, SEEK_CUR);
    ::close(input);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(visible(result.output),
              visible(dialogue(" 1234 ", "1500") + "\r\nNew total confirmed at: 1500 \r\n"));
    const std::string stored = readFile(dataFile());
    EXPECT_EQ(visible(stored.substr(3, 4)), visible(std::string("\xDC\x05\x00\x00", 4)))
        << "the total 1500";
    EXPECT_TRUE(stored == sampleRecord(408, 5, 1500)) << "only the total changes";
    EXPECT_EQ(offset, static_cast<off_t>(c.before.size() + answer.size()));
  }
}

/// What a file holds now, or "" while it cannot be read (not yet made, or gone).
std::string peek(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The built program started in `directory` with `input` and `output` as its standard
/// input and output, and what the test can see of it in /proc while it runs.
class StartedProgram {
 public:
  StartedProgram(const std::string& directory, int input, int output) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(output, 1);
    if (input > 2) ::close(input);
    if (output > 2) ::close(output);
    const std::string binary = programPath();
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }

  pid_t pid() const { return pid_; }
  /// Waiting in poll now.
  bool inPoll() const { return peek(proc() + "/syscall").rfind("7 ", 0) == 0; }
  /// The bytes it has read so far, or -1.
  long bytesRead() const {
    const std::string io = peek(proc() + "/io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1L : std::strtol(io.c_str() + at + 7, nullptr, 10);
  }
  /// Ended (a zombie, not yet reaped): it will never wait again.
  bool ended() const {
    const std::optional<ProcessStat> stat = readProcessStat(pid_);
    return !stat || stat->state == 'Z';
  }
  /// Until `condition` holds; false when the program ends first or the wait's deadline passes.
  bool waitUntil(const std::function<bool()>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + patient(std::chrono::seconds(60));
    while (!condition()) {
      if (ended() || std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  /// Reaps it; gives its wait status.
  int finish() const {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

 private:
  std::string proc() const { return "/proc/" + std::to_string(pid_); }

  pid_t pid_;
};

// A non-blocking pipe (O_NONBLOCK left on the shared description) whose answer
// arrives a moment later: the program waits for it, and leaves the flags alone.
TEST_F(RedirectedRunTest, NonBlockingPipeIsWaitedOn) {
  writeFile(dataFile(), sampleRecord(408, 4, 1));
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
  const std::string output = dir_.file("output");
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(out, 0);
  const StartedProgram program(dir_.path(), ends[0], out);
  ::close(out);
  ASSERT_GE(program.pid(), 0);
  // Each byte is written once the program waits in poll, having found nothing:
  // first at the prompt, then after it has read the first byte.
  bool waited = program.waitUntil([&] {
    return peek(output).find("New system total: ") != std::string::npos && program.inPoll();
  });
  EXPECT_TRUE(waited) << "the program never waited at the prompt; it wrote "
                      << visible(peek(output));
  const long before = program.bytesRead();
  EXPECT_EQ(::write(ends[1], "7", 1), 1);
  waited =
      waited && program.waitUntil([&] { return program.bytesRead() > before && program.inPoll(); });
  EXPECT_TRUE(waited) << "the program did not wait again after the first byte";
  // Written also after a failure above, so that the program ends either way.
  EXPECT_EQ(::write(ends[1], "7\r", 2), 2);
  ::close(ends[1]);
  const int status = program.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(visible(readFile(output)),
            visible(dialogue(" 1 ", "77") + "\r\nNew total confirmed at: 77 \r\n"));
  EXPECT_NE(::fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);
  ::close(ends[0]);
}

// Standard output a non-blocking pipe (O_NONBLOCK left on the shared description)
// whose 4 KiB are full when the program starts, drained only once the program waits:
// it waits for room with poll, as it waits for input, and the whole transcript
// arrives behind what filled the pipe; the flags stay as they were.
TEST_F(RedirectedRunTest, FullNonBlockingOutputPipeIsWaitedOn) {
  writeFile(dataFile(), sampleRecord(408, 4, 1));
  writeFile(dir_.file("answer"), "1500\r");
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  std::size_t filler = 0;
  const std::string zeros(512, '\0');
  for (;;) {
    const ssize_t written = ::write(ends[1], zeros.data(), zeros.size());
    if (written <= 0) break;  // EAGAIN: full
    filler += static_cast<std::size_t>(written);
  }
  ASSERT_EQ(errno, EAGAIN);
  const int in = ::open(dir_.file("answer").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const StartedProgram program(dir_.path(), in, ends[1]);
  ::close(in);
  ASSERT_GE(program.pid(), 0);
  const bool waited = program.waitUntil([&] { return program.inPoll(); });
  EXPECT_TRUE(waited) << "the program never waited for room in the pipe";

  // Drained late: the filler first, then whatever the program writes until it ends.
  std::string drained;
  char block[4096];
  while (drained.size() < filler) {
    const ssize_t got = ::read(ends[0], block, sizeof block);
    if (got <= 0) break;
    drained.append(block, static_cast<std::size_t>(got));
  }
  const int status = program.finish();
  EXPECT_NE(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);
  ::close(ends[1]);
  for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;) {
    drained.append(block, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_GE(drained.size(), filler);
  EXPECT_EQ(visible(drained.substr(filler)),
            visible(dialogue(" 1 ", "1500") + "\r\nNew total confirmed at: 1500 \r\n"));
  EXPECT_TRUE(readFile(dataFile()) == sampleRecord(408, 4, 1500));
}

}  // namespace
}  // namespace mervantic::testing
