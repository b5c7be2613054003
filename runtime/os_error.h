#ifndef MERVANTIC_RUNTIME_OS_ERROR_H
#define MERVANTIC_RUNTIME_OS_ERROR_H

#include <cstdint>
#include <span>

namespace mervantic {

/// The file system calls of the file layer, as the errno table tells them apart,
/// and the console's writes to standard output on a device.
enum class FileCall : std::uint8_t {
  kOpen,       ///< openFile's first open
  kCreate,     ///< openFile's create of a missing file
  kOpenAgain,  ///< openFile's open when the create found the name taken
  kSeek,       ///< fileLength's status of the file and its seeks
  kRead,       ///< getRecord's read, and putRecord's read of the bytes it replaces
  kWrite,      ///< putRecord's write, and its putting back after a short write
  kFlush,      ///< putRecord's flush after a complete write
  kClose,      ///< closeFile, closeAllFiles
  kList,       ///< a directory listing of the name's resolution, when the file is missing
  /// A write of the console's to standard output when that is a character device but
  /// no terminal (a printer, a serial line): only a critical error of the device counts.
  kDeviceOutput,
};

constexpr std::uint16_t fileCallBit(FileCall call) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(call));
}

/// What a failed call leads to.
enum class OsOutcome : std::uint8_t {
  kRaise,       ///< raise the rule's error number
  kCreateFile,  ///< open: no such file in an existing directory; create it
  kOpenAgain,   ///< create: an entry of that name is there now; open it
  kShortWrite,  ///< write or flush: no room; put the old bytes back, close, raise 61
  kSucceed,     ///< flush: the descriptor holds nothing that could be flushed
  kIgnore,      ///< device output: a failed write like any other stream's, output goes on
};

/// One row of the errno table: for the calls in `calls` (fileCallBit values
/// joined), the errno `error` (0: any errno that no earlier row names) leads to
/// `outcome`, with `number` the error to raise for kRaise and kShortWrite.
struct OsErrorRule {
  std::uint16_t calls;
  int error;
  OsOutcome outcome;
  std::uint16_t number;
};

/// Every row, in the order they are tried; the first that fits decides.
/// Every call has a row for "any other errno" (error 0): the file layer's come
/// last, covering all its calls.
std::span<const OsErrorRule> osErrorRules();

/// The row that decides what `error` from `call` leads to. The one place where
/// an errno becomes an error number.
const OsErrorRule& classifyOsError(FileCall call, int error);

/// The error that a failed write to standard output raises when standard output is
/// a character device but no terminal (FileCall::kDeviceOutput): 57 for a critical
/// error of the device, 0 for any other failure, which is ignored.
std::uint16_t deviceOutputError(int error);

}  // namespace mervantic

#endif
