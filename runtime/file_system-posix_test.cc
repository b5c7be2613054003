/*
 * Runs PosixFileSystem against the real kernel, first by itself and then underneath FileAccess, so
 * that errno values, links, permissions and size limits come from the system and not from a fake.
 * Each fixture makes a fresh temporary directory and moves the process into it, which is why the
 * tests use bare relative names. Scenarios that change process-wide state for good, such as a
 * lowered file-size limit or a dropped user id, run in a forked child that reports through its
 * exit status. The parent then inspects the files left on disk, because what a refused operation
 * did not touch matters as much as the error it gave.
 */
#include "runtime/file_system-posix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "runtime/file_access.h"
#include "tests/support/raised_error.h"

namespace mervantic {
namespace {

namespace fsys = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

/// A fresh directory that is the current directory while the object lives.
class ScopedTempDirectory {
 public:
  // mkdtemp writes the unique suffix over the X characters, so the pattern has to be a writable
  // array. The old current directory is recorded before the move, since the destructor has to
  // return to it.
  ScopedTempDirectory() {
    char pattern[] = "/tmp/mervantic-files-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
    previous_ = fsys::current_path();
    fsys::current_path(path_);
  }
  // Leaves the directory before deleting it. Objects nest: an inner one returns to the outer one's
  // directory, so they must end in reverse order of creation. The error_code overload keeps a
  // failed removal from throwing out of a destructor.
  ~ScopedTempDirectory() {
    fsys::current_path(previous_);
    std::error_code ignored;
    fsys::remove_all(path_, ignored);
  }
  const fsys::path& path() const { return path_; }

 private:
  fsys::path path_;
  fsys::path previous_;
};

// Replaces any earlier content. The stream is flushed and closed on return, so a descriptor opened
// afterwards sees all the bytes.
void writeFile(const fsys::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives nullopt, not an empty vector, so comparing the result with
// expected bytes fails for a missing file even when the expected content is empty.
std::optional<Bytes> readFile(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The iterator skips "." and "..", unlike PosixFileSystem::listDirectory, which passes them on. A
// symbolic link appears under its own name, whether or not its target exists.
std::set<std::string> namesIn(const fsys::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fsys::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Byte i is seed + 13 * i modulo 256: seed 1 gives 1, 14, 27 and so on. Neighbours differ, so data
// shifted by one place does not compare equal, and two seeds that differ modulo 256 differ at
// every place.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
  return bytes;
}

/// Runs `child` in a forked process; gives its exit status (-1 if it died).
template <typename Child>
int inChild(Child&& child) {
  // Limits and user ids set in the child vanish with it; the parent keeps its own. Memory is a
  // copy too, so only the exit status and changes to files reach the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Stays 99 if the child throws. Leaving by _exit runs no destructors, so the child's copy of
    // the fixture does not delete the directory the parent is still using.
    int status = 99;
    try {
      status = child();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  // An exit status carries only 8 bits, so results passed this way must lie in 0 to 255; the
  // run-time error 75 fits.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Copies each name while it is being visited, since the bytes lie in a listing buffer that the
// next fill overwrites. A set alone would hide an entry delivered twice, so repeats are counted
// separately.
class Collector final : public DirectoryVisitor {
 public:
  void visitEntry(const char* name, std::size_t length) override {
    const bool fresh = names.insert(std::string(name, length)).second;
    if (!fresh) ++repeated;
  }
  std::set<std::string> names;
  int repeated = 0;
};

// ---- The wrapper itself. ----

class PosixFileSystemTest : public ::testing::Test {
 protected:
  ScopedTempDirectory directory_;
  PosixFileSystem fs_;
};

TEST_F(PosixFileSystemTest, ListsEveryEntryOnceAcrossManyBufferFills) {
  std::set<std::string> expected = {".", ".."};
  // With kernel records, a name here has 31 to 33 characters; with the 19-byte header and the NUL,
  // rounded up to 8, that makes 56 bytes. The 300 entries take 16800 bytes, so a 4096-byte buffer
  // must be filled at least five times.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "entry-with-a-rather-long-name-" + std::to_string(i);
    writeFile(name, {});
    expected.insert(name);
  }
  Collector collector;
  EXPECT_EQ(fs_.listDirectory(".", collector), 0);
  EXPECT_EQ(collector.names, expected);
  EXPECT_EQ(collector.repeated, 0);
}

TEST_F(PosixFileSystemTest, ListingAMissingDirectoryOrAFileFails) {
  writeFile("plain", {});
  Collector collector;
  EXPECT_EQ(fs_.listDirectory("missing/", collector), ENOENT);
  // O_DIRECTORY makes the open itself fail on a plain file, so the visitor is not reached.
  EXPECT_EQ(fs_.listDirectory("plain", collector), ENOTDIR);
  EXPECT_TRUE(collector.names.empty());
}

TEST_F(PosixFileSystemTest, CreateIsExclusiveNeverFollowsALinkAndHonoursTheUmask) {
  writeFile("there", {1, 2, 3});
  // Exclusive creation must fail on the link itself. Had it followed the link, "nowhere" would
  // have come into being.
  fsys::create_symlink("nowhere", "dangling");
  EXPECT_EQ(fs_.create("there", OpenAccess::kReadWrite).error, EEXIST);
  EXPECT_EQ(readFile("there"), (Bytes{1, 2, 3}));
  EXPECT_EQ(fs_.create("dangling", OpenAccess::kReadWrite).error, EEXIST);
  EXPECT_FALSE(fsys::exists("nowhere"));

  // The mode asked for is 0666, and a mask of 027 leaves 0640. The mask belongs to the whole
  // process, so it is put back before an assertion can end the test early.
  const mode_t previous = ::umask(027);
  const FileResult created = fs_.create("NEW", OpenAccess::kReadWrite);
  ::umask(previous);
  ASSERT_TRUE(created.ok());
  // The descriptor is open for reading and writing as asked.
  const int fd = static_cast<int>(created.value);
  const std::uint8_t ab[] = {'a', 'b'};
  EXPECT_EQ(fs_.write(fd, ab, 2, 0).value, 2);
  std::uint8_t back[2] = {};
  EXPECT_EQ(fs_.read(fd, back, 2, 0).value, 2);
  EXPECT_EQ(back[1], 'b');
  EXPECT_EQ(fs_.close(fd), 0);
  struct stat status {};
  ASSERT_EQ(::stat("NEW", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(PosixFileSystemTest, TransfersAtAnOffsetLeaveTheDescriptorsOffsetAlone) {
  writeFile("f", Bytes(20, 0));
  const FileResult opened = fs_.open("f", OpenAccess::kReadWrite);
  ASSERT_TRUE(opened.ok());
  const int fd = static_cast<int>(opened.value);
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(fs_.write(fd, abc, 3, 10).value, 3);
  // A write at offset 10 through write and lseek would have left the offset at 13; pwrite leaves
  // it at 0.
  EXPECT_EQ(fs_.seek(fd, 0, Whence::kCurrent).value, 0);
  std::uint8_t back[3] = {};
  EXPECT_EQ(fs_.read(fd, back, 3, 10).value, 3);
  EXPECT_EQ(Bytes(back, back + 3), Bytes(abc, abc + 3));
  // Reading from the end of the file is a success with 0 bytes, not an error.
  EXPECT_EQ(fs_.read(fd, back, 3, 20).value, 0);
  EXPECT_EQ(fs_.seek(fd, 0, Whence::kEnd).value, 20);
  EXPECT_EQ(fs_.flush(fd), 0);
  EXPECT_EQ(fs_.close(fd), 0);
  // Nothing was opened since the first close, so the number is still unused and the kernel's EBADF
  // comes through unchanged.
  EXPECT_EQ(fs_.close(fd), EBADF);
}

/// The length as the seeks find it (the general path of FileAccess::fileLength):
/// to the offset's place, to the end, back; the first errno when one fails.
FileResult seekedLength(PosixFileSystem& fs, int fd) {
  const FileResult current = fs.seek(fd, 0, Whence::kCurrent);
  if (!current.ok()) return current;
  const FileResult end = fs.seek(fd, 0, Whence::kEnd);
  if (!end.ok()) return end;
  // A successful seek back reports the restored offset, so the length has to come from the earlier
  // seek to the end.
  const FileResult back = fs.seek(fd, current.value, Whence::kSet);
  return back.ok() ? end : back;
}

TEST_F(PosixFileSystemTest, ARegularFilesLengthFromItsStatusIsWhatTheSeeksFind) {
  // Written ones and sparse ones past 2 and 4 GiB; the offset where it was.
  const std::uint64_t kSizes[] = {1,           407,         408,         409,
                                  4096,        65537,       2147483648u, 4294967295u,
                                  4294967296u, 4294968296u, 5368709127u, 1099511627776u};
  // Several sizes straddle the 32-bit limits, where a narrowed count would show: 4294968296 cut to
  // 32 bits would read as 1000.
  for (const std::uint64_t size : kSizes) {
    SCOPED_TRACE(size);
    if (size <= 65537) {
      writeFile("f", pattern(size, 1));
    } else {
      writeFile("f", {});
      // Growing an empty file leaves a hole, so even the 1 TiB case needs no matching disk space.
      fsys::resize_file("f", size);
    }
    const FileResult opened = fs_.open("f", OpenAccess::kReadWrite);
    ASSERT_TRUE(opened.ok());
    const int fd = static_cast<int>(opened.value);
    // A third of the way in is neither the start nor the end, except for size 1, where it is 0. An
    // offset moved by fstat or not restored by the seeks would therefore be noticed.
    const auto offset = static_cast<std::int64_t>(size / 3);
    ASSERT_EQ(fs_.seek(fd, offset, Whence::kSet).value, offset);
    const FileResult fromStatus = fs_.regularFileLength(fd);
    EXPECT_EQ(fs_.seek(fd, 0, Whence::kCurrent).value, offset);
    const FileResult fromSeeks = seekedLength(fs_, fd);
    ASSERT_TRUE(fromStatus.ok());
    ASSERT_TRUE(fromSeeks.ok());
    EXPECT_EQ(fromStatus.value, fromSeeks.value);
    EXPECT_EQ(fromStatus.value, static_cast<std::int64_t>(size));
    EXPECT_EQ(fs_.seek(fd, 0, Whence::kCurrent).value, offset);
    EXPECT_EQ(fs_.close(fd), 0);
  }
}

TEST_F(PosixFileSystemTest, AnyOtherFileIsLeftToTheSeeks) {
  // An empty file, a directory, a FIFO and character devices: -1, and the
  // seeks give what they always gave (ESPIPE for the FIFO; for a directory,
  // whatever its file system makes of its end).
  writeFile("empty", {});
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  constexpr std::int64_t kAnyLength = -1;
  // seekError is the errno expected from the seeks, 0 for success. seekedLength is compared only
  // when they succeed, and kAnyLength turns that comparison off.
  struct Case {
    const char* path;
    OpenAccess access;
    int seekError;
    std::int64_t seekedLength;
  };
  const Case kCases[] = {
      {"empty", OpenAccess::kReadWrite, 0, 0},      // regular, but as a file of /proc shows
      {".", OpenAccess::kRead, 0, kAnyLength},      // a directory
      {"fifo", OpenAccess::kReadWrite, ESPIPE, 0},  // no seek at all
      {"/dev/null", OpenAccess::kReadWrite, 0, 0},  // character devices
      {"/dev/zero", OpenAccess::kRead, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // The FIFO is opened for reading and writing because on Linux that does not wait for another
    // process to open the other end.
    const FileResult opened = fs_.open(c.path, c.access);
    ASSERT_TRUE(opened.ok());
    const int fd = static_cast<int>(opened.value);
    const FileResult fromStatus = fs_.regularFileLength(fd);
    EXPECT_TRUE(fromStatus.ok());
    // A value of -1 with no error means the status gives no usable length. An error is set only
    // when fstat itself fails, as for the bad descriptor below.
    EXPECT_EQ(fromStatus.value, -1);
    const FileResult fromSeeks = seekedLength(fs_, fd);
    EXPECT_EQ(fromSeeks.error, c.seekError);
    if (fromSeeks.ok() && c.seekedLength != kAnyLength) {
      EXPECT_EQ(fromSeeks.value, c.seekedLength);
    }
    EXPECT_EQ(fs_.close(fd), 0);
  }
  EXPECT_EQ(fs_.regularFileLength(-1).error, EBADF);
}

TEST_F(PosixFileSystemTest, AWriteThatWouldPassTheFileSizeLimitIsRefusedWhole) {
  writeFile("f", {});
  const int status = inChild([&] {
    // Writing from the limit onward raises SIGXFSZ, which ends the process by default. Ignored, it
    // would leave an ordinary EFBIG, so a write that got as far as the kernel would still be
    // reported by exit status.
    std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered as well, and an unprivileged process cannot raise that again,
    // hence the child.
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const FileResult opened = fs_.open("f", OpenAccess::kReadWrite);
    if (!opened.ok()) return 3;
    const Bytes data(100, 7);
    const int fd = static_cast<int>(opened.value);
    // Up to the limit exactly: written. Past it by one byte, or from it: nothing.
    if (fs_.write(fd, data.data(), 50, 50).value != 50) return 4;
    // 51 bytes from offset 50 would end at 101, one past the limit of 100. The kernel alone would
    // have written the first 50 and reported a short write.
    if (fs_.write(fd, data.data(), 51, 50).error != EFBIG) return 5;
    if (fs_.write(fd, data.data(), 10, 100).error != EFBIG) return 6;
    return 0;
  });
  EXPECT_EQ(status, 0);
  // The one write that went in; the refused ones left no byte.
  Bytes expected(100, 0);
  // Writing at offset 50 of an empty file leaves bytes 0 to 49 as a hole that reads as zeros.
  std::fill(expected.begin() + 50, expected.end(), 7);
  EXPECT_EQ(readFile("f"), expected);
}

TEST_F(PosixFileSystemTest, FlushingAPipeFailsWithEINVAL) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_EQ(fs_.flush(pipeEnds[1]), EINVAL);  // which the file layer takes as nothing to flush
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST_F(PosixFileSystemTest, CurrentDirectoryDepthCountsComponents) {
  const FileResult depth = fs_.currentDirectoryDepth();
  ASSERT_TRUE(depth.ok());
  // Iterating an absolute path yields the root "/" as its first element, which is not a component:
  // "/tmp/x" gives three elements and a depth of 2.
  EXPECT_EQ(depth.value, std::distance(directory_.path().begin(), directory_.path().end()) - 1);
  const fsys::path here = fsys::current_path();
  fsys::current_path("/");
  EXPECT_EQ(fs_.currentDirectoryDepth().value, 0);
  fsys::current_path(here);
}

// ---- File access on a real directory. ----

class PosixFileAccessTest : public ::testing::Test {
 protected:
  // The name is in lower case on purpose: resolution upper-cases it, then looks for an entry equal
  // but for case, and falls back to SYSTEM.DAT when none matches.
  void openProgramFile() { files_.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone); }
  std::uint16_t openError() {
    return raised([&] { openProgramFile(); });
  }

  // Members are built in this order and destroyed in reverse: files_ needs fs_ to exist first, and
  // the directory is removed only after both are gone.
  ScopedTempDirectory directory_;
  PosixFileSystem fs_;
  FileAccess files_{fs_};
};

TEST_F(PosixFileAccessTest, AMissingFileIsLeftBehindEmptyAsSYSTEMDAT) {
  openProgramFile();
  EXPECT_EQ(files_.fileLength(1), 0);
  files_.closeFile({1});
  // With no entry to match, the upper-case spelling stands and becomes the name on disk.
  EXPECT_EQ(namesIn("."), std::set<std::string>{"SYSTEM.DAT"});
  EXPECT_EQ(fsys::file_size("SYSTEM.DAT"), 0u);
}

TEST_F(PosixFileAccessTest, AReadOnlyFileRaises75AndStaysAsItWas) {
  const Bytes content = pattern(500, 1);
  writeFile("SYSTEM.DAT", content);
  fsys::permissions("SYSTEM.DAT",
                    fsys::perms::owner_read | fsys::perms::group_read | fsys::perms::others_read);
  // mkdtemp makes the directory for its owner alone. Another user needs read and search permission
  // here, or the child would fail on the directory instead of on the file.
  fsys::permissions(directory_.path(), fsys::perms::owner_all | fsys::perms::group_read |
                                           fsys::perms::group_exec | fsys::perms::others_read |
                                           fsys::perms::others_exec);
  // Root opens any file for writing: the test drops to nobody (65534) in a child.
  const int code = inChild([&] {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 98;
    PosixFileSystem fs;
    FileAccess files(fs);
    const std::uint16_t error =
        raised([&] { files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone); });
    // The codes keep the outcomes apart: 97 for a file number still open, 98 for an identity that
    // could not be dropped, 99 for a stray exception, otherwise the raised error.
    return files.openCount() == 0 ? static_cast<int>(error) : 97;
  });
  EXPECT_EQ(code, 75 /* Path/File access error */);
  EXPECT_EQ(readFile("SYSTEM.DAT"), content);
  EXPECT_EQ(namesIn("."), std::set<std::string>{"SYSTEM.DAT"});
}

TEST_F(PosixFileAccessTest, ADirectoryNamedSystemDatRaises75) {
  fsys::create_directory("system.dat");
  EXPECT_EQ(openError(), 75 /* Path/File access error */);
  EXPECT_TRUE(fsys::is_directory("system.dat"));
  EXPECT_TRUE(fsys::is_empty("system.dat"));
  EXPECT_EQ(namesIn("."), std::set<std::string>{"system.dat"});
}

TEST_F(PosixFileAccessTest, AMissingDirectoryRaises76AndMakesNothing) {
  writeFile("plain", {});
  // Three ways for the path to break: the directory is missing, a plain file stands in its place,
  // or two levels are missing. None may create anything along the way.
  for (const char* name : {"nodir\\system.dat", "plain\\system.dat", "a\\b\\system.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(raised([&] { files_.openFile(name, 1, -1, kBinaryReadWriteDenyNone); }),
              76 /* Path not found */);
  }
  EXPECT_EQ(namesIn("."), std::set<std::string>{"plain"});
  EXPECT_EQ(files_.openCount(), 0);
}

TEST_F(PosixFileAccessTest, ACaseVariantIsOpenedAndTheExactSpellingWinsAmongSeveral) {
  // The last case has no exact spelling; the one expected, "System.dat", is lowest in byte order,
  // since "S" (0x53) precedes "s" (0x73).
  struct Case {
    std::vector<std::string> entries;
    const char* chosen;
  };
  const Case kCases[] = {
      {{"system.dat"}, "system.dat"},
      {{"System.Dat"}, "System.Dat"},
      {{"system.dat", "SYSTEM.DAT", "System.dat"}, "SYSTEM.DAT"},
      {{"system.dat", "sYSTEM.DAT", "System.dat"}, "System.dat"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.chosen);
    // Each case needs an empty directory, or spellings left by the one before would take part in
    // the match.
    ScopedTempDirectory inner;
    PosixFileSystem fs;
    FileAccess files(fs);
    for (const std::string& entry : c.entries) writeFile(entry, pattern(408, 0));
    files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
    const Bytes record = pattern(408, 77);
    files.putRecord(1, 1, record.data(), 408);
    files.closeFile({});
    const std::set<std::string> names(c.entries.begin(), c.entries.end());
    EXPECT_EQ(namesIn("."), names);
    for (const std::string& entry : c.entries) {
      // Checks both directions: the chosen file must hold the record, and every other spelling
      // must not.
      EXPECT_EQ(readFile(entry) == record, entry == c.chosen) << entry;
    }
  }
}

TEST_F(PosixFileAccessTest, ADanglingLinkIsLeftAloneAndRaises53) {
  // The link is tried under the exact spelling and under a variant that only matching finds.
  // Opening through it finds no target, and exclusive creation stops at the link, so target.bin
  // must not appear.
  for (const char* link : {"SYSTEM.DAT", "system.dat"}) {
    SCOPED_TRACE(link);
    ScopedTempDirectory inner;
    fsys::create_symlink("target.bin", link);
    PosixFileSystem fs;
    FileAccess files(fs);
    EXPECT_EQ(raised([&] { files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone); }),
              53 /* File not found */);
    EXPECT_EQ(namesIn("."), std::set<std::string>{link});
    EXPECT_TRUE(fsys::is_symlink(link));
  }
}

TEST_F(PosixFileAccessTest, ALinkToAFileIsFollowed) {
  writeFile("target.bin", pattern(408, 0));
  fsys::create_symlink("target.bin", "System.Dat");
  openProgramFile();
  const Bytes record = pattern(408, 5);
  files_.putRecord(1, 1, record.data(), 408);
  // Read while the file is still open: the record has to reach the target without a close. The
  // link check that follows shows it was not replaced by a regular file.
  EXPECT_EQ(readFile("target.bin"), record);
  EXPECT_TRUE(fsys::is_symlink("System.Dat"));
}

TEST_F(PosixFileAccessTest, TheRecordOfA409ByteFileKeepsTheLastByte) {
  const Bytes content = pattern(409, 3);
  writeFile("SYSTEM.DAT", content);
  openProgramFile();
  EXPECT_EQ(files_.fileLength(1), 409);
  Bytes record(408);
  files_.getRecord(1, 1, record.data(), 408);
  EXPECT_EQ(record, Bytes(content.begin(), content.begin() + 408));
  // Flips every bit of one byte: 3 + 3 * 13 = 42 (0x2A) becomes 213 (0xD5). The later comparison
  // can then tell the rewritten record from the old one.
  record[3] ^= 0xFF;
  files_.putRecord(1, 1, record.data(), 408);
  Bytes again(408);
  files_.getRecord(1, 1, again.data(), 408);
  EXPECT_EQ(again, record);
  files_.closeFile({1});
  Bytes expected = content;
  expected[3] ^= 0xFF;
  EXPECT_EQ(readFile("SYSTEM.DAT"), expected);
}

// The record's write under every file-size limit that would cut it short (none
// of its bytes would go in, some, all but the last) and under those that let it
// through: cut short, it is refused as 61 before any byte is written, so the file
// keeps every byte and its length, and the number is free again.
TEST_F(PosixFileAccessTest, ARecordTheFileSizeLimitWouldCutShortRaises61AndLeavesTheFile) {
  const Bytes content = pattern(1000, 9);
  const Bytes record = pattern(408, 200);
  // The record covers offsets 900 to 1307. A limit of 900 or less admits none of it, 901 one byte,
  // 1100 the first 200, 1307 all but the last, and 1308 the whole.
  for (const rlim_t size : {rlim_t{0}, rlim_t{1}, rlim_t{5}, rlim_t{7}, rlim_t{900}, rlim_t{901},
                            rlim_t{1100}, rlim_t{1307}, rlim_t{1308}, rlim_t{5000}}) {
    SCOPED_TRACE(::testing::Message() << "limit " << size);
    writeFile("SYSTEM.DAT", content);
    const bool fits = size >= 900 + 408;  // the record goes in at bytes 900 to 1307
    const int status = inChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      PosixFileSystem fs;
      FileAccess files(fs);
      // Opened before the limit is lowered, so the limit bears on the record's write alone.
      files.openFile("system.dat", 1, -1, kBinaryReadWriteDenyNone);
      const rlimit limit{size, size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      // Positions count from 1, so 901 is byte offset 900.
      const std::uint16_t error = raised([&] { files.putRecord(1, 901, record.data(), 408); });
      if (fits) return error == 0 && files.openCount() == 1 ? 0 : 1;
      return error == 61 /* Disk full */ && files.openCount() == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    Bytes expected = content;
    if (fits) {
      // The file grows from 1000 to 1308 bytes: the record overwrites the last 100 old bytes and
      // appends 308 new ones.
      expected.resize(1308, 0);
      std::copy(record.begin(), record.end(), expected.begin() + 900);
    }
    EXPECT_EQ(readFile("SYSTEM.DAT"), expected);
  }
}

TEST_F(PosixFileAccessTest, TheLengthOfAFileThatIsNoRegularOneComesFromTheSeeks) {
  // A FIFO cannot seek: the seek's report, as it always was.
  ASSERT_EQ(::mkfifo("SYSTEM.DAT", 0600), 0);
  openProgramFile();
  EXPECT_EQ(raised([&] { files_.fileLength(1); }), 63 /* Bad record number */);
  // A failed length query keeps the number open, unlike the record write refused as error 61
  // above, which frees it.
  EXPECT_TRUE(files_.isOpen(1));
  files_.closeFile({1});
  // A device that seeks: the length its seeks give.
  ASSERT_EQ(::unlink("SYSTEM.DAT"), 0);
  fsys::create_symlink("/dev/null", "SYSTEM.DAT");
  openProgramFile();
  EXPECT_EQ(files_.fileLength(1), 0);
}

TEST_F(PosixFileAccessTest, PositionsStopAt2To31Minus1AndLengthsGoOn) {
  writeFile("SYSTEM.DAT", {});
  fsys::resize_file("SYSTEM.DAT", 2147483647u);  // sparse
  openProgramFile();
  EXPECT_EQ(files_.fileLength(1), 2147483647);
  std::uint8_t bytes[2] = {9, 9};
  files_.getRecord(1, 2147483647, bytes, 1);  // the last byte: position 2^31 - 1 after it
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(files_.keptPosition(1), 2147483647);
  files_.closeFile({1});
  fsys::resize_file("SYSTEM.DAT", 2147483648u);
  openProgramFile();
  EXPECT_EQ(files_.fileLength(1), 2147483648);
  // The file does hold both bytes, so this is not the end of the file: the position after them
  // would be 2^31, one more than a position may be.
  EXPECT_EQ(raised([&] { files_.getRecord(1, 2147483647, bytes, 2); }), 63 /* Bad record number */);
  files_.closeFile({1});
  fsys::resize_file("SYSTEM.DAT", 4294968296u);  // 4 GiB + 1000: no 32-bit count holds it
  openProgramFile();
  EXPECT_EQ(files_.fileLength(1), 4294968296);
  EXPECT_TRUE(files_.isOpen(1));
}

}  // namespace
}  // namespace mervantic
