#ifndef MERVANTIC_RUNTIME_FILE_ACCESS_H
#define MERVANTIC_RUNTIME_FILE_ACCESS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/file_name.h"
#include "runtime/file_system.h"
#include "runtime/slot_set.h"

namespace mervantic {

/// Names an open file; openFile accepts 1 to kMaxFileNumber.
using FileNumber = std::int16_t;
/// openFile's mode word: bits 0-7 the file mode, 8-11 the access, 12-15 the sharing.
using OpenMode = std::uint16_t;

inline constexpr FileNumber kMaxFileNumber = 255;
inline constexpr std::uint8_t kFileModeRandom = 0x04;
inline constexpr std::uint8_t kFileModeBinary = 0x20;
/// Binary, read and write, deny none: the program's one mode.
inline constexpr OpenMode kBinaryReadWriteDenyNone = 0x4320;
/// The record length that asks for the default.
inline constexpr std::int16_t kDefaultRecordLength = -1;

/// Numbered files over the file system's descriptors. Each transfer is one
/// system call at an absolute offset; nothing is held back. Every failure
/// raises a RunTimeError (base/run_time_error.h) and, unless said below,
/// leaves the files as they were; errno values become error numbers through
/// classifyOsError (runtime/os_error.h). Every descriptor is taken for a disk
/// file: the seam reports no device information, and a character device opened
/// by its path needs no raw switch on Linux.
class FileAccess {
 public:
  explicit FileAccess(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;
  /// Closes what is still open, with nothing left to report a failure to;
  /// the program's way out calls closeAllFiles before.
  ~FileAccess();

  /// The lowest number from 1 up that no open file bears; 256 when 1 to 255
  /// are all open (openFile refuses it with 52). Raises nothing.
  FileNumber freeFileNumber() const;

  /// Opens `name` under `number`, in this order: the name is resolved
  /// (parseFileName: 52, 64, 68); a number outside 1-255: 52; a number that is
  /// open: 55, that file untouched; a record length of 0 or below -1: 5; a
  /// device name: 68. Only then is the name matched to the directories
  /// (matchFileName) and opened with the access of bits 8-11 (1 read, 2 write,
  /// 3 or 0 read and write; any other: 75); the sharing bits ask for nothing on
  /// Linux. A file missing in an existing directory is created empty
  /// (exclusively, never truncating anything) and opened again, so it stays
  /// behind whatever follows; but when a directory of the name could not be
  /// listed, nothing is created and the listing's failure is raised (a missing
  /// directory 76, else as below). Failures: a missing directory 76; a file still
  /// missing after its create 53 (a dangling symbolic link); a full directory
  /// 67; a read-only file system, a sharing or lock violation 70; a device
  /// error 57; any other (access denied, a directory, no descriptor left) 75.
  /// The new entry is at position 0.
  void openFile(std::string_view name, FileNumber number, std::int16_t recordLength, OpenMode mode);
  /// openFile for a name resolved when compiling (the program's data file):
  /// the same tests and results as for the name's text, with no scan of it.
  void openFile(const PlainFileName& name, FileNumber number, std::int16_t recordLength,
                OpenMode mode);

  /// The length of file `number`, its offset unchanged: a 64-bit count, so a
  /// file of 2 GiB or more has its true length. A regular file's comes from
  /// its status (FileSystem::regularFileLength); any other's from seeking to
  /// the end and back (seekedLength). Raises 52 when it is not open; 63 when
  /// the status or a seek fails (57 on a device error).
  std::int64_t fileLength(FileNumber number);

  /// Reads `count` bytes at byte position `position` (1-based) into `data`;
  /// after the end of the file the rest of `data` is zero bytes, which is no
  /// error. Raises, in this order: 63 for a position below 1 (before the
  /// lookup); 52 for a number not open; 54 for a file mode other than binary
  /// or random; for a failed read 70, 57 or 75 (the file stays open); 63 when
  /// the kept position would pass 2^31 - 1 (the bytes are read then).
  void getRecord(FileNumber number, std::int32_t position, std::uint8_t* data, std::uint16_t count);

  /// Writes `count` bytes from `data` at byte position `position`, then flushes
  /// them to the storage device. Raises 63, 52, 54 as getRecord does; then:
  ///  - a short write (fewer bytes, or ENOSPC, EDQUOT, EFBIG from the write or
  ///    the flush): the bytes read from the file just before the write are
  ///    written back over the part that was written (zero bytes where the file
  ///    had ended; not for a write-only file), the file is closed and its entry
  ///    removed, and 61 is raised, also when the putting back fails;
  ///  - any other failure of the read before, the write or the flush: 70, 57
  ///    or 75, the file staying open;
  ///  - 63 when the kept position would pass 2^31 - 1 (the bytes are written).
  void putRecord(FileNumber number, std::int32_t position, const std::uint8_t* data,
                 std::uint16_t count);

  /// Closes each listed number that is open, in turn; a number that is not
  /// open is passed over. No numbers: closeAllFiles. A failing close has
  /// released the file all the same: its entry is removed, then 70, 57 or 75
  /// is raised and the rest of the list is left.
  void closeFile(std::span<const FileNumber> numbers);
  void closeFile(std::initializer_list<FileNumber> numbers) {
    closeFile(std::span<const FileNumber>(numbers.begin(), numbers.size()));
  }

  /// Closes every open file, lowest number first, as closeFile does. When a
  /// close fails its entry is already removed: the caller reports the error
  /// and calls closeAllFiles again, which goes on with the rest.
  void closeAllFiles();

  // For the tests only: what the table holds. openCount is compiled only where
  // a test calls it: a 64-bit popcount may be a call into the compiler's
  // run-time library (libgcc_s with a shared C++ run-time), which the program
  // must not need.
  bool isOpen(FileNumber number) const;
  int openCount() const { return static_cast<int>(inUse_.count()); }
  /// The entry's position: the offset where its last transfer began plus the
  /// bytes it moved; empty when `number` is not open.
  std::optional<std::int32_t> keptPosition(FileNumber number) const;

 private:
  /// An open file; its contents mean something only while its slot is in use.
  struct OpenFileEntry {
    std::uint8_t mode;
    OpenAccess access;
    int descriptor;
    std::int32_t position;
  };

  /// Slot n - 1 stands for number n.
  using Slot = std::size_t;

  OpenFileEntry* find(FileNumber number);
  const OpenFileEntry* find(FileNumber number) const;
  OpenFileEntry& transferEntry(FileNumber number, std::int32_t position);
  /// The length by the seeks: to the offset's place, to the end, and back.
  std::int64_t seekedLength(int descriptor);
  /// openFile from the name's resolution on: the tests of the number, the
  /// record length and a device, then the open.
  void openResolved(ResolvedName& resolved, FileNumber number, std::int16_t recordLength,
                    OpenMode mode);
  /// The resolved name opened as it is; only when it is missing under that
  /// spelling, matched to the directories and handed to openPath.
  int openExactOrMatched(ResolvedName& resolved, OpenAccess access);
  /// Goes on from the open of the matched path (`opened`): a missing file is
  /// created and opened again.
  int openPath(const ResolvedName& resolved, OpenAccess access, FileResult opened);
  void closeEntry(OpenFileEntry& entry);
  [[noreturn]] void failShortWrite(OpenFileEntry& entry, const std::uint8_t* oldBytes,
                                   std::size_t written);

  FileSystem& fileSystem_;
  /// The OpenFileTable. Which slots are in use is kept apart from the entries:
  /// a table that is mostly empty then costs nothing to set up (a whole run
  /// opens one file).
  OpenFileEntry entries_[kMaxFileNumber];
  SlotSet<kMaxFileNumber> inUse_;
};

}  // namespace mervantic

#endif
