// A missing data file is created, and the file the run goes on with is that
// one: a watcher that renames a symbolic link over the fresh SYSTEM.DAT the
// moment it appears never gets the program to read or write the link's target.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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
          renamed_ = std::rename((dir_ + "/link").c_str(), (dir_ + "/SYSTEM.DAT").c_str()) == 0;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  std::string dir_;
  int descriptor_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> renamed_{false};
  std::thread thread_;
};

TEST(CreateRaceTest, ALinkRenamedOverTheNewFileIsNeverFollowed) {
  constexpr int kRuns = 300;
  int won = 0;
  for (int run = 0; run < kRuns; ++run) {
    ScopedTempDir outside;
    ScopedTempDir dir;
    const std::string target = outside.file("target");
    const std::string targetBytes(500, 'T');
    writeFile(target, targetBytes);
    ASSERT_EQ(symlink(target.c_str(), dir.file("link").c_str()), 0);

    RunResult result;
    bool renamed = false;
    {
      RenameOnCreate watcher(dir.path());
      RunOptions options;
      options.input = "1500\r";
      options.directory = dir.path();
      result = runProgram(options);
      renamed = watcher.renamed();
    }
    SCOPED_TRACE("run " + std::to_string(run) + (renamed ? ", renamed" : ""));
    won += renamed ? 1 : 0;
    // Whoever wins, the program saw its own empty file: the refusal, status 1.
    EXPECT_NE(result.output.find("SYSTEM.DAT not found or incorrect size. . ."), std::string::npos)
        << visible(result.output);
    EXPECT_EQ(result.exitStatus, 1);
    ASSERT_EQ(readFile(target), targetBytes) << "the link's target was written";
    if (HasFailure()) break;
  }
  std::printf("create race: %d runs, the rename came after the create in %d\n", kRuns, won);
  EXPECT_GT(won, 0) << "the watcher never renamed the link over the new file";
}

}  // namespace
}  // namespace mervantic::testing
