// A missing data file is created, and the file the run goes on with is that
// one: a watcher that renames a symbolic link over the fresh SYSTEM.DAT the
// moment it appears never gets the program to read or write the link's target.
//
// Left to itself the rename seldom lands in the few microseconds between the create
// and a later open of the name (a build that opened the name again followed the link
// in 0 to 17 of 300 runs). So strace holds each of the program's calls on SYSTEM.DAT
// back for a while before it returns, and a race counts as won only when the rename
// surely came while the create was held: then a build that opens the name again
// follows the link every time. The work is bounded by races won, not by runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/program_runner.h"

namespace mervantic::testing {
namespace {

/// Renames `dir`/link over `dir`/SYSTEM.DAT as soon as SYSTEM.DAT is created.
class RenameOnCreate {
 public:
  explicit RenameOnCreate(const std::string& dir) : dir_(dir) {
    descriptor_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (descriptor_ < 0 || inotify_add_watch(descriptor_, dir.c_str(), IN_CREATE) < 0) {
      throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
    }
    thread_ = std::thread([this] { watch(); });
  }
  ~RenameOnCreate() {
    stop_ = true;
    thread_.join();
    close(descriptor_);
  }
  bool renamed() const { return renamed_; }
  /// When the rename was done (valid once renamed()).
  std::chrono::steady_clock::time_point renamedAt() const { return renamedAt_; }

 private:
  void watch() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_ && !renamed_) {
      pollfd request{descriptor_, POLLIN, 0};
      if (poll(&request, 1, 20) <= 0) continue;
      const ssize_t got = read(descriptor_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::strcmp(event->name, "SYSTEM.DAT") == 0) {
          const bool done =
              std::rename((dir_ + "/link").c_str(), (dir_ + "/SYSTEM.DAT").c_str()) == 0;
          renamedAt_ = std::chrono::steady_clock::now();
          renamed_ = done;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  std::string dir_;
  int descriptor_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> renamed_{false};
  std::chrono::steady_clock::time_point renamedAt_;  ///< written before renamed_
  std::thread thread_;
};

/// How long strace holds each of the program's calls on SYSTEM.DAT before it returns.
constexpr std::chrono::milliseconds kHeld{150};

/// The command that starts the program with its opens of SYSTEM.DAT held back.
std::vector<std::string> holdingLauncher() {
  const std::string held = std::to_string(std::chrono::microseconds(kHeld).count());
  return {"strace",     "-f", "-o",           "/dev/null", "-P",
          "SYSTEM.DAT", "-e", "trace=openat", "-e",        "inject=openat:delay_exit=" + held};
}

/// Why strace cannot hold the program's calls back here, or empty.
std::string whyNoHolding() {
  if (std::system("strace -f -o /dev/null -e trace=openat -e inject=openat:delay_exit=1 true "
                  ">/dev/null 2>&1") != 0) {
    return "strace is missing, ptrace is not permitted, or it cannot delay a call";
  }
  return "";
}

TEST(CreateRaceTest, ALinkRenamedOverTheNewFileIsNeverFollowed) {
  const std::string why = whyNoHolding();
  if (!why.empty()) GTEST_SKIP() << why;
  constexpr int kWins = 5;    // each one a run a build that followed the link would fail
  constexpr int kRuns = 100;  // the most that may be tried for them
  int runs = 0;
  int won = 0;
  for (; runs < kRuns && won < kWins; ++runs) {
    ScopedTempDir outside;
    ScopedTempDir dir;
    const std::string target = outside.file("target");
    const std::string targetBytes(500, 'T');
    writeFile(target, targetBytes);
    ASSERT_EQ(symlink(target.c_str(), dir.file("link").c_str()), 0);

    RunResult result;
    bool surelyHeld = false;
    {
      RenameOnCreate watcher(dir.path());
      RunOptions options;
      options.input = "1500\r";
      options.directory = dir.path();
      options.launcher = holdingLauncher();
      const auto started = std::chrono::steady_clock::now();
      result = runProgram(options);
      // The create begins once the first open (of the name not yet there) has been held
      // for kHeld, and returns kHeld after it began: a rename done less than twice
      // kHeld after the start came while the create was held.
      surelyHeld = watcher.renamed() && watcher.renamedAt() - started < 2 * kHeld;
    }
    SCOPED_TRACE("run " + std::to_string(runs) + (surelyHeld ? ", renamed while held" : ""));
    won += surelyHeld ? 1 : 0;
    // Whoever wins, the program saw its own empty file: the refusal, status 1.
    EXPECT_NE(result.output.find("SYSTEM.DAT not found or incorrect size. . ."), std::string::npos)
        << visible(result.output) << visible(result.errorOutput);
    EXPECT_EQ(result.exitStatus, 1);
    ASSERT_EQ(readFile(target), targetBytes) << "the link's target was written";
    if (HasFailure()) break;
  }
  std::printf("create race: %d runs, the rename came while the create was held in %d\n", runs, won);
  EXPECT_EQ(won, kWins) << "the watcher seldom renamed the link in time (load on the machine?)";
}

}  // namespace
}  // namespace mervantic::testing
