#include "runtime/termination.h"

#include "console/output.h"
#include "runtime/file_access.h"
#include "runtime/process_control.h"

namespace mervantic {

Termination::Termination(Console& console, FileAccess& files, KeyboardControl& keyboard,
                         ProcessControl& process)
    : console_(console), files_(files), keyboard_(keyboard), process_(process) {}

void Termination::takeRaisedError(std::uint16_t code) { reportFatalError(code); }

void Termination::endOpenScopes() {
  console_.endBatches();
  process_.releaseEndingSignals();
}

void Termination::endProgram(int status) {
  endOpenScopes();
  pendingErrorCode_ = 0;
  exitStatus_ = status;
  finishProgram();
}

void Termination::finishProgram() {
  // A close that fails raises its error, which is reported like any other and
  // finishes again from here: that close has removed its file already, so the
  // files left to close become fewer each time and this comes to an end. The
  // status is that of the last report.
  files_.closeAllFiles();
  if (pendingErrorCode_ != 0 && pendingErrorCode_ < kRequiresDos210 && keyWaitAllowed_ &&
      console_.inputIsConsole() && console_.outputIsConsole()) {
    keyWait();
  }
  console_.closeConsole();
  process_.restoreStartUpState();
  process_.exitProcess(exitStatus_);
}

void Termination::reportBreak() {
  endOpenScopes();
  keyboard_.discardTypedKeys();
  pendingErrorCode_ = kBreakCode;
  exitStatus_ = kStatusBreak;
  console_.writeDirectText("*Break*");
  finishProgram();
}

void Termination::reportFatalError(std::uint16_t code) {
  endOpenScopes();
  pendingErrorCode_ = code;
  exitStatus_ = exitStatusForReport(code);
  writeReport(code);
  finishProgram();
}

void Termination::reportFloatingPointFailure(FloatingPointFailure failure) {
  endOpenScopes();
  console_.writeDirectLineEnd();
  console_.writeDirectText("run-time error ");
  console_.writeDirectText(floatingPointFailureCode(failure));
  console_.writeDirectLineEnd();
  console_.writeDirectText(floatingPointFailureText(failure));
  console_.writeDirectLineEnd();
  keyWaitAllowed_ = false;
  exitStatus_ = kStatusUnprintable;
  finishProgram();
}

void Termination::writeReport(std::uint16_t code) {
  char line[kReportLineCapacity];
  const std::size_t length = formatReportLine(code, location_, line);
  console_.writeDirectLineEnd();
  console_.writeDirectText({line, length});
  console_.writeDirectLineEnd();
}

void Termination::keyWait() {
  console_.writeDirectLineEnd();
  console_.writeDirectText("Hit any key to return to system");
  process_.pauseBeforeKeyWait();
  // Follows the pause, so that a key typed before or during it does not end the wait.
  keyboard_.discardTypedKeys();
  keyboard_.waitForKey();
  console_.writeDirectLineEnd();
}

}  // namespace mervantic
