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

/// The one error type of the program, as a test sees it: test support's raise
/// handler throws one of these (the program itself, built without exceptions,
/// never throws).
class RunTimeError {
 public:
  explicit RunTimeError(std::uint16_t code) noexcept : code_(code) {}
  std::uint16_t code() const noexcept { return code_; }

 private:
  std::uint16_t code_;
};

/// Takes every raised error: reports it and ends the program (the run's
/// Termination). The one way out of an error.
class RaiseHandler {
 public:
  RaiseHandler(const RaiseHandler&) = delete;
  RaiseHandler& operator=(const RaiseHandler&) = delete;

  [[noreturn]] virtual void takeRaisedError(std::uint16_t code) = 0;

 protected:
  RaiseHandler() = default;
  ~RaiseHandler() = default;
};

/// Installs `handler` for every raise from now on and gives the one it replaces
/// (nullptr: none).
RaiseHandler* setRaiseHandler(RaiseHandler* handler) noexcept;

/// Raises the error `code`; never returns: the raise handler takes the error
/// where it is raised. In a run that is the run's Termination, which ends what
/// open scopes still hold (output gathered in a Batch, the ending signals held)
/// before its report. With no handler installed (no run under way) the process
/// ends at once, by a trap.
[[noreturn]] void raiseRunTimeError(std::uint16_t code);

}  // namespace mervantic

#endif
