#ifndef MERVANTIC_RUNTIME_FILE_SYSTEM_H
#define MERVANTIC_RUNTIME_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>

namespace mervantic {

/// The result of a file system call: `value` (a descriptor, an offset or a byte
/// count) when `error` is 0, otherwise the errno the call failed with.
struct FileResult {
  std::int64_t value = 0;
  int error = 0;

  bool ok() const noexcept { return error == 0; }
};

/// How `FileSystem::open` opens a file.
enum class OpenAccess : std::uint8_t { kRead, kWrite, kReadWrite };

/// Where `FileSystem::seek` counts from.
enum class Whence : std::uint8_t { kSet, kCurrent, kEnd };

/// Receives the names of a directory's entries, one call for each; the name is
/// valid only during the call and is not NUL-terminated.
class DirectoryVisitor {
 public:
  virtual void visitEntry(const char* name, std::size_t length) = 0;

 protected:
  ~DirectoryVisitor() = default;
};

/// The file system calls of the file layer, and nothing more. Every call
/// returns its result or an errno; none throws, none allocates. Paths are
/// NUL-terminated and either absolute or relative to the current directory.
/// The real one is PosixFileSystem; tests use FakeFileSystem.
class FileSystem {
 public:
  /// Opens an existing `path` (following symbolic links); never creates.
  /// Gives the descriptor.
  virtual FileResult open(const char* path, OpenAccess access) = 0;
  /// Creates `path` as a new empty regular file, mode 0666 less the umask,
  /// exclusively: an existing entry, a symbolic link included, fails with
  /// EEXIST and is left alone. Gives the descriptor, open with `access`: the
  /// file the caller goes on with is the one it made, whatever happens to the
  /// name meanwhile.
  virtual FileResult create(const char* path, OpenAccess access) = 0;
  /// Closes `descriptor`; gives 0 or the errno. The descriptor is released
  /// either way and must not be closed again.
  virtual int close(int descriptor) = 0;
  /// Moves the descriptor's offset; gives the new offset.
  virtual FileResult seek(int descriptor, std::int64_t offset, Whence whence) = 0;
  /// The length of a regular file of one byte or more from the file's status,
  /// with no seek: what seeking to its end gives, the offset never moved.
  /// Gives -1 for any other file (a FIFO, a device, a directory; and an empty
  /// regular file, which is what a file of /proc shows whatever it holds): its
  /// length is for the seeks to tell, or for them to fail as they do.
  virtual FileResult regularFileLength(int descriptor) = 0;
  /// Reads up to `count` bytes at the absolute `offset` in one transfer, leaving
  /// the descriptor's offset alone; gives the bytes read (0 at the end).
  virtual FileResult read(int descriptor, std::uint8_t* data, std::size_t count,
                          std::int64_t offset) = 0;
  /// Writes up to `count` bytes at the absolute `offset` in one transfer, leaving
  /// the descriptor's offset alone; gives the bytes written, which may be fewer.
  /// A write to a regular file that would end past the process's file-size limit
  /// writes nothing and fails with EFBIG.
  virtual FileResult write(int descriptor, const std::uint8_t* data, std::size_t count,
                           std::int64_t offset) = 0;
  /// Puts the file's data on the storage device (fdatasync, or fsync where there is
  /// none); gives 0 or the errno.
  virtual int flush(int descriptor) = 0;
  /// Calls `visitor` for each entry of the directory `path` ("." and ".."
  /// included, in the directory's own order); gives 0 or the errno. Entries
  /// visited before a failure were real.
  virtual int listDirectory(const char* path, DirectoryVisitor& visitor) = 0;
  /// Gives the number of components of the current directory's path (0 for "/").
  virtual FileResult currentDirectoryDepth() = 0;

 protected:
  /// Never destroyed through this type, so its destructor is not virtual.
  ~FileSystem() = default;
};

}  // namespace mervantic

#endif
