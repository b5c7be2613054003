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
  FileResult write(int descriptor, const std::uint8_t* data, std::size_t count,
                   std::int64_t offset) override;
  int flush(int descriptor) override;
  /// open(O_DIRECTORY) and getdents64 into a fixed buffer; allocates nothing.
  int listDirectory(const char* path, DirectoryVisitor& visitor) override;
  /// getcwd into a fixed buffer of PATH_MAX bytes: a deeper directory fails (ERANGE).
  FileResult currentDirectoryDepth() override;
};

/// strnlen(name, room) for the name of a directory record as the kernel makes
/// it: the name, its NUL and at most seven bytes of padding (of any value) up
/// to the record's multiple of eight, so that the NUL lies in the last eight
/// bytes of the `room` there is for the name. One word there is tested, in
/// place of a scan of the whole name; the first zero byte in it, or `room`
/// when it holds none. Eight bytes from name + max(room, 8) - 8 must be
/// readable.
std::size_t recordNameLength(const char* name, std::size_t room);

/// Whether recordNameLength(name, room) can give `length`, whatever the
/// record holds, told without finding it: it gives the room or the place of
/// a NUL. The listing passes over the records for which this is false, for a
/// visitor that wants one length (DirectoryVisitor::lengthWanted), with no
/// further look at their names.
constexpr bool recordMayHaveNameLength(const char* name, std::size_t room, std::size_t length) {
  return length < room ? name[length] == '\0' : length == room;
}

}  // namespace mervantic

#endif
