#include "runtime/file_access.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/run_time_error.h"
#include "runtime/file_name.h"
#include "runtime/os_error.h"

namespace mervantic {

namespace {

constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxTransfer = std::numeric_limits<std::uint16_t>::max();

[[noreturn]] void raiseOsError(FileCall call, int error) {
  raiseRunTimeError(classifyOsError(call, error).number);
}

/// Bits 8-11 of the mode word; 0 (not given) opens for reading and writing.
OpenAccess accessFor(OpenMode mode) {
  switch ((mode >> 8) & 0xF) {
    case 1:
      return OpenAccess::kRead;
    case 2:
      return OpenAccess::kWrite;
    case 0:
    case 3:
      return OpenAccess::kReadWrite;
    default:
      raiseRunTimeError(kPathFileAccessError);  // DOS refuses the access code
  }
}

}  // namespace

FileAccess::~FileAccess() {
  for (Slot slot = inUse_.lowestInUse(); slot < kMaxFileNumber; slot = inUse_.lowestInUse()) {
    inUse_.erase(slot);
    (void)fileSystem_.close(entries_[slot].descriptor);  // no one to tell
  }
}

FileAccess::OpenFileEntry* FileAccess::find(FileNumber number) {
  if (number < 1 || number > kMaxFileNumber) return nullptr;
  const auto slot = static_cast<Slot>(number - 1);
  return inUse_.contains(slot) ? &entries_[slot] : nullptr;
}

const FileAccess::OpenFileEntry* FileAccess::find(FileNumber number) const {
  return const_cast<FileAccess*>(this)->find(number);
}

FileNumber FileAccess::freeFileNumber() const {
  // 256 when 1 to 255 are all in use.
  return static_cast<FileNumber>(inUse_.lowestFree() + 1);
}

namespace {

// The name of the open under way. Off the stack, which a run keeps small; one
// open runs at a time. Set up before the program starts (constinit), so no
// first-use test is paid.
constinit ResolvedName openedName{};

}  // namespace

void FileAccess::openFile(std::string_view name, FileNumber number, std::int16_t recordLength,
                          OpenMode mode) {
  parseFileName(name, fileSystem_, openedName);
  openResolved(openedName, number, recordLength, mode);
}

void FileAccess::openFile(const PlainFileName& name, FileNumber number, std::int16_t recordLength,
                          OpenMode mode) {
  parseFileName(name, openedName);
  openResolved(openedName, number, recordLength, mode);
}

void FileAccess::openResolved(ResolvedName& resolved, FileNumber number, std::int16_t recordLength,
                              OpenMode mode) {
  // The DOS version test of the sharing and access fields always passes here.
  // The tests come first; nothing is asked of the directories before they pass.
  if (number < 1 || number > kMaxFileNumber) raiseRunTimeError(kBadFileNameOrNumber);
  const auto slot = static_cast<Slot>(number - 1);
  if (inUse_.contains(slot)) raiseRunTimeError(kFileAlreadyOpen);
  if (recordLength == 0 || (recordLength < 0 && recordLength != kDefaultRecordLength)) {
    raiseRunTimeError(kIllegalFunctionCall);
  }
  if (resolved.isDevice) raiseRunTimeError(kDeviceUnavailable);

  const OpenAccess access = accessFor(mode);
  const int descriptor = openExactOrMatched(resolved, access);
  entries_[slot] = OpenFileEntry{static_cast<std::uint8_t>(mode & 0xFF), access, descriptor, 0};
  inUse_.insert(slot);
}

int FileAccess::openExactOrMatched(ResolvedName& resolved, OpenAccess access) {
  // An entry spelled exactly as the upper-case name wins over every other
  // spelling, so when the name opens as it is, matching would keep it as it
  // is: no directory is listed. Only a name missing under this spelling
  // (ENOENT) may stand under another one; any other failure is the one that
  // the same open after the matching would give, and is raised as such.
  const FileResult exact = fileSystem_.open(resolved.path, access);
  if (exact.ok()) return static_cast<int>(exact.value);
  if (exact.error != ENOENT) raiseOsError(FileCall::kOpen, exact.error);
  // Spelled as it was, the name has just been found missing: no second look.
  const bool respelled = matchFileName(resolved, fileSystem_);
  return openPath(resolved, access, respelled ? fileSystem_.open(resolved.path, access) : exact);
}

int FileAccess::openPath(const ResolvedName& resolved, OpenAccess access, FileResult opened) {
  const char* path = resolved.path;
  if (opened.ok()) return static_cast<int>(opened.value);
  if (classifyOsError(FileCall::kOpen, opened.error).outcome != OsOutcome::kCreateFile) {
    raiseOsError(FileCall::kOpen, opened.error);
  }
  // Not there under this spelling; unless every directory was listed, it may
  // be there under another, and a second file must not appear beside it.
  if (resolved.listingError != 0) raiseOsError(FileCall::kList, resolved.listingError);

  // Missing: create it empty, open as asked, and go on with that descriptor:
  // opening the name again would follow whatever has been renamed over it
  // since. From here on the file stays behind whatever fails.
  const FileResult created = fileSystem_.create(path, access);
  if (created.ok()) return static_cast<int>(created.value);
  if (classifyOsError(FileCall::kCreate, created.error).outcome != OsOutcome::kOpenAgain) {
    raiseOsError(FileCall::kCreate, created.error);
  }
  // An entry of that name appeared after the first open: open it, as any
  // file found there.
  const FileResult again = fileSystem_.open(path, access);
  if (!again.ok()) raiseOsError(FileCall::kOpenAgain, again.error);
  return static_cast<int>(again.value);
}

std::int64_t FileAccess::fileLength(FileNumber number) {
  OpenFileEntry* entry = find(number);
  if (entry == nullptr) raiseRunTimeError(kBadFileNameOrNumber);
  const int descriptor = entry->descriptor;
  // One call in place of three for the usual file; the seeks for the rest,
  // which fail as they always did (ESPIPE on a FIFO, say).
  const FileResult status = fileSystem_.regularFileLength(descriptor);
  if (!status.ok()) raiseOsError(FileCall::kSeek, status.error);
  if (status.value >= 0) return status.value;
  return seekedLength(descriptor);
}

std::int64_t FileAccess::seekedLength(int descriptor) {
  const FileResult current = fileSystem_.seek(descriptor, 0, Whence::kCurrent);
  if (!current.ok()) raiseOsError(FileCall::kSeek, current.error);
  const FileResult end = fileSystem_.seek(descriptor, 0, Whence::kEnd);
  if (!end.ok()) raiseOsError(FileCall::kSeek, end.error);
  const FileResult back = fileSystem_.seek(descriptor, current.value, Whence::kSet);
  if (!back.ok()) raiseOsError(FileCall::kSeek, back.error);
  return end.value;
}

FileAccess::OpenFileEntry& FileAccess::transferEntry(FileNumber number, std::int32_t position) {
  if (position < 1) raiseRunTimeError(kBadRecordNumber);
  OpenFileEntry* entry = find(number);
  if (entry == nullptr) raiseRunTimeError(kBadFileNameOrNumber);
  if (entry->mode != kFileModeBinary && entry->mode != kFileModeRandom) {
    raiseRunTimeError(kBadFileMode);
  }
  entry->position = position - 1;
  return *entry;
}

void FileAccess::getRecord(FileNumber number, std::int32_t position, std::uint8_t* data,
                           std::uint16_t count) {
  OpenFileEntry& entry = transferEntry(number, position);
  const FileResult got = fileSystem_.read(entry.descriptor, data, count, entry.position);
  if (!got.ok()) raiseOsError(FileCall::kRead, got.error);
  const std::int64_t advanced = entry.position + got.value;
  if (advanced > kMaxPosition) raiseRunTimeError(kBadRecordNumber);
  entry.position = static_cast<std::int32_t>(advanced);
  const auto read = static_cast<std::size_t>(got.value);
  if (read < count) std::memset(data + read, 0, count - read);  // after the end: zero bytes
}

void FileAccess::putRecord(FileNumber number, std::int32_t position, const std::uint8_t* data,
                           std::uint16_t count) {
  OpenFileEntry& entry = transferEntry(number, position);

  // The bytes about to be replaced, so that a short write can be undone;
  // zero bytes stand for the part past the end of the file.
  // Kept off the stack (a transfer may be 64 KiB, a whole run needs only a few):
  // the program is single-threaded and putRecord never runs twice at once.
  static std::uint8_t oldBytes[kMaxTransfer];
  const bool canPutBack = entry.access != OpenAccess::kWrite;
  if (canPutBack) {
    const FileResult old = fileSystem_.read(entry.descriptor, oldBytes, count, entry.position);
    if (!old.ok()) raiseOsError(FileCall::kRead, old.error);
    const auto read = static_cast<std::size_t>(old.value);
    if (read < count) std::memset(oldBytes + read, 0, count - read);
  }
  const std::uint8_t* putBack = canPutBack ? oldBytes : nullptr;

  const FileResult written = fileSystem_.write(entry.descriptor, data, count, entry.position);
  if (!written.ok()) {
    const OsErrorRule& rule = classifyOsError(FileCall::kWrite, written.error);
    if (rule.outcome == OsOutcome::kShortWrite) failShortWrite(entry, putBack, 0);
    raiseRunTimeError(rule.number);
  }
  if (written.value < count)
    failShortWrite(entry, putBack, static_cast<std::size_t>(written.value));

  // The record is with the storage device before putRecord returns.
  const int flushed = fileSystem_.flush(entry.descriptor);
  if (flushed != 0) {
    const OsErrorRule& rule = classifyOsError(FileCall::kFlush, flushed);
    if (rule.outcome == OsOutcome::kShortWrite) failShortWrite(entry, putBack, count);
    if (rule.outcome != OsOutcome::kSucceed) raiseRunTimeError(rule.number);
  }

  const std::int64_t advanced = entry.position + written.value;
  if (advanced > kMaxPosition) raiseRunTimeError(kBadRecordNumber);
  entry.position = static_cast<std::int32_t>(advanced);
}

void FileAccess::failShortWrite(OpenFileEntry& entry, const std::uint8_t* oldBytes,
                                std::size_t written) {
  const int descriptor = entry.descriptor;
  if (oldBytes != nullptr && written > 0) {
    // Best effort: whether the old bytes go back or not, the answer is 61.
    const FileResult restored = fileSystem_.write(descriptor, oldBytes, written, entry.position);
    if (restored.ok()) (void)fileSystem_.flush(descriptor);  // as above
  }
  inUse_.erase(static_cast<Slot>(&entry - entries_));
  (void)fileSystem_.close(descriptor);  // released either way; 61 is the error to report
  raiseRunTimeError(kDiskFull);
}

void FileAccess::closeEntry(OpenFileEntry& entry) {
  // Linux has released the descriptor even when close fails: never close it again.
  const int descriptor = entry.descriptor;
  inUse_.erase(static_cast<Slot>(&entry - entries_));
  const int status = fileSystem_.close(descriptor);
  if (status != 0) raiseOsError(FileCall::kClose, status);
}

void FileAccess::closeFile(std::span<const FileNumber> numbers) {
  if (numbers.empty()) {
    closeAllFiles();
    return;
  }
  for (FileNumber number : numbers) {
    if (OpenFileEntry* entry = find(number)) closeEntry(*entry);
  }
}

void FileAccess::closeAllFiles() {
  for (Slot slot = inUse_.lowestInUse(); slot < kMaxFileNumber; slot = inUse_.lowestInUse()) {
    closeEntry(entries_[slot]);
  }
}

bool FileAccess::isOpen(FileNumber number) const { return find(number) != nullptr; }

std::optional<std::int32_t> FileAccess::keptPosition(FileNumber number) const {
  const OpenFileEntry* entry = find(number);
  if (entry == nullptr) return std::nullopt;
  return entry->position;
}

}  // namespace mervantic
