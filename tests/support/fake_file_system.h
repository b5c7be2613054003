#ifndef MERVANTIC_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H
#define MERVANTIC_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_system.h"

namespace mervantic {

/// An in-memory FileSystem for tests: files, directories and symbolic links
/// under absolute paths, a current directory, POSIX-like errno results
/// (ENOENT, ENOTDIR, EISDIR, EEXIST, EBADF, EACCES for read-only files), and
/// failures on request. Every call is recorded.
///
///   FakeFileSystem fs;                          // current directory /fake
///   fs.addFile("/fake/SYSTEM.DAT", bytes);
///   fs.failNext(FakeFileSystem::Call::kFlush, EIO);
///   fs.shortWrite(8);                           // next write: 8 bytes fewer
///   ... run the code ...
///   fs.fileBytes("/fake/SYSTEM.DAT"); fs.openDescriptors(); fs.calls();
class FakeFileSystem final : public FileSystem {
 public:
  enum class Call : std::uint8_t {
    kOpen,
    kCreate,
    kClose,
    kSeek,
    kRegularFileLength,
    kRead,
    kWrite,
    kFlush,
    kListDirectory,
    kCurrentDirectoryDepth,
  };
  struct CallRecord {
    Call call;
    std::string path;     ///< open, create, listDirectory
    int descriptor = -1;  ///< close, seek, regularFileLength, read, write, flush
    std::int64_t offset = 0;
    std::size_t count = 0;
    FileResult result;  ///< a status call's errno is in `error`
  };

  /// `currentDirectory` is absolute; it and its parents exist as directories.
  explicit FakeFileSystem(std::string currentDirectory = "/fake");

  // The contents. Paths are absolute or relative to the current directory;
  // the parent directories of an added entry are made as needed.
  void addFile(std::string_view path, std::vector<std::uint8_t> bytes = {}, bool readOnly = false);
  void addFile(std::string_view path, std::string_view bytes, bool readOnly = false);
  /// A file that is not a regular one (a device): it reads, writes and seeks
  /// as a file does, but regularFileLength gives -1 for it.
  void addSpecialFile(std::string_view path, std::vector<std::uint8_t> bytes);
  void addDirectory(std::string_view path);
  void addSymlink(std::string_view path, std::string_view target);

  /// The bytes of the regular file at `path` (symbolic links not followed), if any.
  std::optional<std::vector<std::uint8_t>> fileBytes(std::string_view path) const;
  /// Its length, or -1 when there is no regular file there.
  std::int64_t fileLength(std::string_view path) const;
  bool exists(std::string_view path) const;
  /// The names in directory `path`, in the order they were made.
  std::vector<std::string> entries(std::string_view path) const;

  // Failures on request. A failing call changes nothing and gives `error`,
  // except close, which releases the descriptor all the same.
  /// The next call of kind `call` fails.
  void failNext(Call call, int error) { failNth(call, 1, error); }
  /// The `nth` call of kind `call` from now on (1: the next) fails.
  void failNth(Call call, int nth, int error);
  /// The call that will have index `callIndex` in calls() fails.
  void failAt(std::size_t callIndex, int error);
  /// The `nth` write from now on transfers `shortBy` bytes fewer than asked
  /// (none when it asks for no more), and gives the count it wrote.
  void shortWrite(std::size_t shortBy, int nth = 1);

  // What happened.
  const std::vector<CallRecord>& calls() const { return calls_; }
  std::size_t countOf(Call call) const;
  /// Descriptors not yet closed, lowest first.
  std::vector<int> openDescriptors() const;
  /// The absolute path a descriptor was opened on ("" when not open).
  std::string pathOf(int descriptor) const;

  // FileSystem.
  FileResult open(const char* path, OpenAccess access) override;
  FileResult create(const char* path, OpenAccess access) override;
  int close(int descriptor) override;
  FileResult seek(int descriptor, std::int64_t offset, Whence whence) override;
  /// The size of a regular file that has bytes, as the real one; -1 otherwise.
  FileResult regularFileLength(int descriptor) override;
  FileResult read(int descriptor, std::uint8_t* data, std::size_t count,
                  std::int64_t offset) override;
  FileResult write(int descriptor, const std::uint8_t* data, std::size_t count,
                   std::int64_t offset) override;
  int flush(int descriptor) override;
  int listDirectory(const char* path, DirectoryVisitor& visitor) override;
  FileResult currentDirectoryDepth() override;

 private:
  enum class Kind : std::uint8_t { kFile, kDirectory, kSymlink };
  struct Node {
    Kind kind = Kind::kFile;
    std::vector<std::uint8_t> bytes;
    std::string target;
    bool readOnly = false;
    std::uint64_t order = 0;
    bool special = false;  ///< a file, not a regular one
  };
  struct Descriptor {
    std::string path;
    OpenAccess access = OpenAccess::kReadWrite;
    std::int64_t offset = 0;
  };
  struct Injection {
    Call call;
    int countdown;
    int error;
    std::size_t shortBy;
  };
  struct Lookup {
    std::string path;  ///< absolute, normalised
    int error = 0;     ///< ENOENT or ENOTDIR on a directory, ELOOP
  };

  Lookup lookUp(std::string_view path, bool followLast) const;
  std::string absolute(std::string_view path) const;
  void addNode(std::string_view path, Node node);
  /// Records the call; gives the injected error (0 if none) and the shortfall.
  int begin(Call call, std::string_view path, int descriptor, std::int64_t offset,
            std::size_t count, std::size_t* shortBy = nullptr);
  FileResult finish(FileResult result);
  Descriptor* descriptorFor(int descriptor);

  std::string currentDirectory_;
  std::map<std::string, Node> nodes_;
  std::map<int, Descriptor> descriptors_;
  std::vector<Injection> injections_;
  std::map<std::size_t, int> failuresAt_;
  std::vector<CallRecord> calls_;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace mervantic

#endif
