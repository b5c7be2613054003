#ifndef MERVANTIC_RUNTIME_FILE_SYSTEM_POSIX_H
#define MERVANTIC_RUNTIME_FILE_SYSTEM_POSIX_H

#include <cstddef>

#include "runtime/file_system.h"

namespace mervantic {

/// FileSystem over the Linux system calls: a thin wrapper that retries EINTR
/// and otherwise passes each call's result or errno through unchanged.
/// Descriptors are opened close-on-exec and never become a controlling terminal.
class PosixFileSystem final : public FileSystem {
 public:
  FileResult open(const char* path, OpenAccess access) override;
  FileResult create(const char* path, OpenAccess access) override;
  int close(int descriptor) override;
  FileResult seek(int descriptor, std::int64_t offset, Whence whence) override;
  /// fstat: st_size when S_ISREG and above 0.
  FileResult regularFileLength(int descriptor) override;
  FileResult read(int descriptor, std::uint8_t* data, std::size_t count,
                  std::int64_t offset) override;
  /// getrlimit first: a write that would pass RLIMIT_FSIZE is refused whole (EFBIG).
  FileResult write(int descriptor, const std::uint8_t* data, std::size_t count,
                   std::int64_t offset) override;
  int flush(int descriptor) override;
  /// open(O_DIRECTORY), then the kernel's records into a fixed buffer (getdents64,
  /// or musl's getdents), allocating nothing; fdopendir and readdir on a system
  /// without either (cmake/platform.cmake).
  int listDirectory(const char* path, DirectoryVisitor& visitor) override;
  /// getcwd into a fixed buffer of PATH_MAX bytes: a deeper directory fails (ERANGE).
  FileResult currentDirectoryDepth() override;
};

}  // namespace mervantic

#endif
