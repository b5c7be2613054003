#ifndef MERVANTIC_TESTS_SUPPORT_IN_PROCESS_RUN_H
#define MERVANTIC_TESTS_SUPPORT_IN_PROCESS_RUN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/output.h"

namespace mervantic {
class FileSystem;
}

namespace mervantic::testing {

/// A whole run of the program inside the test process, on the program's own
/// code from the console opened to the exit, over a given file system (the
/// fake one, to make any call fail). Standard input and output are redirected:
/// the answer comes from `input`, and everything for standard output is kept.
struct InProcessRun {
  std::string input;
  std::vector<std::string> arguments;
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  ScreenTraits screen;
  /// From this delivery to standard output on (from 1; 0 for none), every one gives
  /// `outputFailure`, as a device that standard output is redirected to and that
  /// has failed gives its critical error.
  std::size_t failingOutputDelivery = 0;
  std::uint16_t outputFailure = 0;
};

struct InProcessResult {
  std::string output;                         ///< standard output, all deliveries joined
  std::string screen;                         ///< the screen, all deliveries joined
  std::vector<std::string> outputDeliveries;  ///< standard output, delivery by delivery
  int exitStatus = -1;
  int restoreCalls = 0;     ///< how often start-up's changes were put back
  bool heldAtExit = false;  ///< the ending signals were still held at the exit
};

InProcessResult runInProcess(const InProcessRun& run, FileSystem& fileSystem);

}  // namespace mervantic::testing

#endif
