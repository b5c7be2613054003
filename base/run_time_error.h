#ifndef MERVANTIC_BASE_RUN_TIME_ERROR_H
#define MERVANTIC_BASE_RUN_TIME_ERROR_H

#include <cstdint>

namespace mervantic {

/// The error numbers this program raises, by name.
inline constexpr std::uint16_t kIllegalFunctionCall = 5;
inline constexpr std::uint16_t kOverflow = 6;
inline constexpr std::uint16_t kOutOfMemory = 7;
inline constexpr std::uint16_t kTypeMismatch = 13;
inline constexpr std::uint16_t kBadFileNameOrNumber = 52;
inline constexpr std::uint16_t kFileNotFound = 53;
inline constexpr std::uint16_t kBadFileMode = 54;
inline constexpr std::uint16_t kFileAlreadyOpen = 55;
inline constexpr std::uint16_t kDeviceIoError = 57;
inline constexpr std::uint16_t kDiskFull = 61;
inline constexpr std::uint16_t kInputPastEndOfFile = 62;
inline constexpr std::uint16_t kBadRecordNumber = 63;
inline constexpr std::uint16_t kBadFileName = 64;
inline constexpr std::uint16_t kTooManyFiles = 67;
inline constexpr std::uint16_t kDeviceUnavailable = 68;
inline constexpr std::uint16_t kPermissionDenied = 70;
inline constexpr std::uint16_t kPathFileAccessError = 75;
inline constexpr std::uint16_t kPathNotFound = 76;

/// Named but never raised: nothing here divides, prints, or meets a drive that
/// is not ready or a bad medium. A failing device comes as an errno, which the
/// errno table maps to one of the numbers above; these stay named so that a new
/// row for one of them (say ENOMEDIUM as kDiskNotReady) needs no new name.
inline constexpr std::uint16_t kDivisionByZero = 11;
inline constexpr std::uint16_t kDeviceTimeout = 24;
inline constexpr std::uint16_t kDeviceFault = 25;
inline constexpr std::uint16_t kOutOfPaper = 27;
inline constexpr std::uint16_t kDiskNotReady = 71;
inline constexpr std::uint16_t kDiskMediaError = 72;
inline constexpr std::uint16_t kAdvancedFeatureUnavailable = 73;

/// Conditions of the run-time services (codes from 9000h up); from 9800h up they
/// are start-up refusals, reported without a location and without the key wait.
inline constexpr std::uint16_t kOutOfStackSpace = 0x9007;
inline constexpr std::uint16_t kRequiresDos210 = 0x9800;
inline constexpr std::uint16_t kStartUpOutOfMemory = 0x9802;
/// pendingErrorCode after a break.
inline constexpr std::uint16_t kBreakCode = 0x800D;

/// The one error type of the program. Every operation fails by raising one of
/// these through raiseRunTimeError; nothing returns an error code, and nothing
/// but the program's entry (which reports it and ends the program) catches it.
class RunTimeError {
 public:
  explicit RunTimeError(std::uint16_t code) noexcept : code_(code) {}
  std::uint16_t code() const noexcept { return code_; }

 private:
  std::uint16_t code_;
};

/// Raises the error `code`; never returns. With a raise handler installed
/// (the program's run installs one) and no UnwindBeforeReport scope open, the
/// handler takes the error where it is raised: it reports it and ends the
/// program, and no exception is thrown. Otherwise the error is thrown, to be
/// caught by the program's entry (or a test).
[[noreturn]] void raiseRunTimeError(std::uint16_t code);

/// Takes a raised error; returns only when it declines it, and the error is
/// then thrown.
using RaiseHandler = void (*)(std::uint16_t code);

/// Installs `handler` for every raise from now on; nullptr: every raise throws.
///
/// Why a handler at all: reporting where the error is raised is the same
/// failure path as unwinding to the entry and reporting there (raise, report,
/// finish), but it costs no unwinding. In a statically linked program the
/// first exception alone sorts the unwind tables of the whole executable:
/// about three million instructions, over a hundred times a normal run.
void setRaiseHandler(RaiseHandler handler);

/// A scope whose end must run before an error raised inside it is reported,
/// since it gives back something that the report or the finishing relies on
/// (output gathered and not yet delivered, signals held). Inside one, a raise
/// throws and unwinds as it would with no handler.
class UnwindBeforeReport {
 public:
  UnwindBeforeReport() noexcept { ++depth_; }
  ~UnwindBeforeReport() { --depth_; }
  UnwindBeforeReport(const UnwindBeforeReport&) = delete;
  UnwindBeforeReport& operator=(const UnwindBeforeReport&) = delete;

  static bool open() noexcept { return depth_ != 0; }

 private:
  static inline int depth_ = 0;
};

}  // namespace mervantic

#endif
