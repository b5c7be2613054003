#ifndef MERVANTIC_RUNTIME_OS_ERROR_H
#define MERVANTIC_RUNTIME_OS_ERROR_H

#include <cstdint>
#include <span>

namespace mervantic {

/// The file system calls of the file layer, as the errno table tells them apart.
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
/// The rows for "any other errno" (error 0) come last and cover every call.
std::span<const OsErrorRule> osErrorRules();

/// The row that decides what `error` from `call` leads to. The one place where
/// an errno becomes an error number.
const OsErrorRule& classifyOsError(FileCall call, int error);

}  // namespace mervantic

#endif
