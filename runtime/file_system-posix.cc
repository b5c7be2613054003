#include "runtime/file_system-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mervantic {

// A file of 2 GiB or more is edited like any other (cmake/settings.cmake defines
// _FILE_OFFSET_BITS=64 for the 32-bit targets).
static_assert(sizeof(off_t) >= 8, "off_t must hold a file's length in 64 bits");

namespace {

constexpr int kDescriptorFlags = O_CLOEXEC | O_NOCTTY;

FileResult fromSystem(long long result) {
  if (result < 0) return FileResult{0, errno};
  return FileResult{result, 0};
}

int fromSystemStatus(int result) { return result < 0 ? errno : 0; }

/// Whether `count` bytes written at `offset` would end past the process's file-size
/// limit (RLIMIT_FSIZE), which holds for regular files only; the kernel would write
/// the part below the limit alone. No limit (the usual case) costs one call; a limit
/// that cannot be read, or a file that cannot be looked at, leaves it to the write.
bool passesFileSizeLimit(int descriptor, std::size_t count, std::int64_t offset) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  const auto end = static_cast<std::uint64_t>(offset) + count;
  if (end <= limit.rlim_cur) return false;
  struct stat status;
  return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

int whenceFor(Whence whence) {
  switch (whence) {
    case Whence::kSet:
      return SEEK_SET;
    case Whence::kCurrent:
      return SEEK_CUR;
    case Whence::kEnd:
      return SEEK_END;
  }
  return SEEK_SET;
}

int accessFlagsFor(OpenAccess access) {
  switch (access) {
    case OpenAccess::kRead:
      return O_RDONLY;
    case OpenAccess::kWrite:
      return O_WRONLY;
    case OpenAccess::kReadWrite:
      return O_RDWR;
  }
  return O_RDWR;
}

/// open of an existing file, EINTR retried. `flags` is a constant at each
/// call: the fortified open then checks it when compiling (no O_CREAT without
/// a mode) and calls open itself, where flags known only at run time pass
/// through __open_2's check on every call.
template <int flags>
FileResult openExisting(const char* path) {
  int descriptor;
  do {
    descriptor = ::open(path, flags | kDescriptorFlags);
  } while (descriptor < 0 && errno == EINTR);
  return fromSystem(descriptor);
}

}  // namespace

FileResult PosixFileSystem::open(const char* path, OpenAccess access) {
  switch (access) {
    case OpenAccess::kRead:
      return openExisting<O_RDONLY>(path);
    case OpenAccess::kWrite:
      return openExisting<O_WRONLY>(path);
    case OpenAccess::kReadWrite:
      break;
  }
  return openExisting<O_RDWR>(path);
}

FileResult PosixFileSystem::create(const char* path, OpenAccess access) {
  // O_EXCL: an existing entry is never truncated, and a symbolic link in the
  // last component is never followed.
  int descriptor;
  do {
    descriptor = ::open(path, accessFlagsFor(access) | O_CREAT | O_EXCL | kDescriptorFlags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return fromSystem(descriptor);
}

int PosixFileSystem::close(int descriptor) {
  // Never retried: Linux has released the descriptor whatever close returns,
  // and another thread's descriptor may already bear the number. EINTR says
  // only that the wait was cut short; the data went through the flush before.
  int status = fromSystemStatus(::close(descriptor));
  return status == EINTR ? 0 : status;
}

FileResult PosixFileSystem::seek(int descriptor, std::int64_t offset, Whence whence) {
  return fromSystem(::lseek(descriptor, static_cast<off_t>(offset), whenceFor(whence)));
}

FileResult PosixFileSystem::regularFileLength(int descriptor) {
  // Not retried on EINTR, as the seeks it stands for are not: a failure is the
  // length's failure.
  struct stat status;
  if (::fstat(descriptor, &status) < 0) return FileResult{0, errno};
  const bool sized = S_ISREG(status.st_mode) && status.st_size > 0;
  return FileResult{sized ? static_cast<std::int64_t>(status.st_size) : -1, 0};
}

FileResult PosixFileSystem::read(int descriptor, std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) {
  ssize_t result;
  do {
    result = ::pread(descriptor, data, count, static_cast<off_t>(offset));
  } while (result < 0 && errno == EINTR);
  return fromSystem(result);
}

FileResult PosixFileSystem::write(int descriptor, const std::uint8_t* data, std::size_t count,
                                  std::int64_t offset) {
  // A write that the file-size limit would cut short is refused before any byte
  // goes in, as the kernel refuses one that starts at the limit: a limit never
  // leaves part of a record in the file, not even for a moment.
  if (passesFileSizeLimit(descriptor, count, offset)) return FileResult{0, EFBIG};
  // One transfer: fewer bytes than asked (0 included) go back to the caller as
  // a short write, so a full disk never makes this loop.
  ssize_t result;
  do {
    result = ::pwrite(descriptor, data, count, static_cast<off_t>(offset));
  } while (result < 0 && errno == EINTR);
  return fromSystem(result);
}

int PosixFileSystem::flush(int descriptor) {
  int result;
  do {
#if MERVANTIC_HAVE_FDATASYNC
    result = ::fdatasync(descriptor);
#else
    result = ::fsync(descriptor);  // the file's times too: all a system without fdatasync has
#endif
  } while (result < 0 && errno == EINTR);
  return fromSystemStatus(result);
}

namespace {

#if MERVANTIC_HAVE_GETDENTS64 || MERVANTIC_HAVE_GETDENTS
// The directory read as the kernel's records, many at a time into a fixed buffer:
// glibc's getdents64 and struct dirent64, or musl's getdents and struct dirent,
// which are the same 64-bit records under the standard names.
#if MERVANTIC_HAVE_GETDENTS64
using DirectoryRecord = struct dirent64;
ssize_t readRecords(int descriptor, char* buffer, std::size_t size) {
  return ::getdents64(descriptor, buffer, size);
}
#else
using DirectoryRecord = struct dirent;
ssize_t readRecords(int descriptor, char* buffer, std::size_t size) {
  return ::getdents(descriptor, reinterpret_cast<struct dirent*>(buffer), size);
}
#endif

/// Every entry of the open directory `descriptor` to `visitor`, then the
/// descriptor closed: 0 or the errno.
int visitEntries(int descriptor, DirectoryVisitor& visitor) {
  // Records are 8-byte aligned: a 19-byte header, the name and its NUL. Off the
  // stack, which a run keeps small; one listing runs at a time.
  constexpr std::size_t kFilled = 4096;
  alignas(8) static char buffer[kFilled];
  int status = 0;
  for (;;) {
    ssize_t filled = readRecords(descriptor, buffer, kFilled);
    if (filled < 0) {
      if (errno == EINTR) continue;
      status = errno;
      break;
    }
    if (filled == 0) break;
    std::size_t at = 0;
    const auto end = static_cast<std::size_t>(filled);
    while (at < end) {
      unsigned short recordLength;
      std::memcpy(&recordLength, buffer + at + offsetof(DirectoryRecord, d_reclen),
                  sizeof recordLength);
      if (recordLength == 0 || recordLength > end - at) break;  // a record the kernel never makes
      const char* name = buffer + at + offsetof(DirectoryRecord, d_name);
      const std::size_t room = recordLength - offsetof(DirectoryRecord, d_name);
      visitor.visitEntry(name, ::strnlen(name, room));
      at += recordLength;
    }
  }
  // The listing only read the directory: a failing close loses nothing.
  (void)::close(descriptor);
  return status;
}
#else
/// Every entry of the open directory `descriptor` to `visitor` by POSIX readdir
/// (whose stream allocates its buffer), then the descriptor closed: 0 or the errno.
int visitEntries(int descriptor, DirectoryVisitor& visitor) {
  DIR* directory = ::fdopendir(descriptor);  // from here the stream owns the descriptor
  if (directory == nullptr) {
    const int error = errno;
    (void)::close(descriptor);  // only read: nothing is lost
    return error;
  }
  int status = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      if (errno == EINTR) continue;
      status = errno;  // 0 at the end
      break;
    }
    visitor.visitEntry(entry->d_name, std::strlen(entry->d_name));
  }
  (void)::closedir(directory);  // only read: nothing is lost
  return status;
}
#endif

}  // namespace

int PosixFileSystem::listDirectory(const char* path, DirectoryVisitor& visitor) {
  const FileResult opened = openExisting<O_RDONLY | O_DIRECTORY>(path);
  if (!opened.ok()) return opened.error;
  return visitEntries(static_cast<int>(opened.value), visitor);
}

FileResult PosixFileSystem::currentDirectoryDepth() {
  static char path[PATH_MAX];  // off the stack, as the listing's buffer
  if (::getcwd(path, sizeof path) == nullptr) return FileResult{0, errno};
  if (path[0] != '/') return FileResult{0, ENOENT};  // not reachable from the root
  std::int64_t depth = 0;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at != '/' && (at == path || at[-1] == '/')) ++depth;
  }
  return FileResult{depth, 0};
}

}  // namespace mervantic
