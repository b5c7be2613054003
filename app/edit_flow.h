#ifndef MERVANTIC_APP_EDIT_FLOW_H
#define MERVANTIC_APP_EDIT_FLOW_H

#include <cstdint>

#include "app/system_record.h"
#include "console/line_editor.h"
#include "runtime/file_access.h"

namespace mervantic {

class CommandTail;
class Console;
class KeySource;
class ProcessControl;
class Termination;

/// The program's own dialogue, from the banner to the confirmed total: one pass
/// from top to bottom, every path ending the program. A step that fails raises
/// an error, which the run's Termination reports where it is raised.
class EditFlow {
 public:
  /// What the flow works with, made and owned by the program.
  struct Services {
    Console& console;
    KeySource& keys;
    BreakHandler& breaks;
    FileAccess& files;
    Termination& termination;
    ProcessControl& process;
    const CommandTail& tail;
  };

  explicit EditFlow(const Services& services) : services_(services) {}

  /// Runs the dialogue; never returns.
  [[noreturn]] void runEditFlow();

  /// Each call of the flow that can fail, by its place in the report. A print
  /// fails only when standard output is a device that reports a critical error.
  enum CallSite : std::uint16_t {
    kAtStart = 0x0010,  ///< the empty line before the banner
    kAtBanner = 0x001A,
    kAtOpenFile = 0x0046,
    kAtFileLength = 0x0052,
    kAtRefusalLineEnd = 0x005E,
    kAtRefusal = 0x0068,
    kAtRefusalEnd = 0x0071,
    kAtGetRecord = 0x0089,
    kAtOldTotalLineEnd = 0x0092,
    kAtOldTotalLabel = 0x009B,
    kAtOldTotal = 0x00A7,
    kAtReadInputLine = 0x00B4,
    kAtTextToDouble = 0x00C3,
    kAtDoubleToInt32 = 0x00CB,
    kAtPutRecord = 0x00E5,
    kAtGetRecordAgain = 0x00FD,
    kAtConfirmLineEnd = 0x0106,
    kAtConfirmLabel = 0x010F,
    kAtConfirmedTotal = 0x011D,
    kAtCloseFile = 0x012E,
    kAtEnd = 0x0133,
    kAtCredits1 = 0x0172,  ///< the first of the six credit lines, each 9 further on
    kAtCreditsEnd = 0x01A2,
  };

 private:
  [[noreturn]] void showCredits();
  /// Names the call about to be made, for the report of an error it raises.
  void at(CallSite site);

  Services services_;
  SystemRecord systemRecord_;
  FileNumber dataFileNumber_ = 0;
  InputLine newTotalText_;
};

}  // namespace mervantic

#endif
