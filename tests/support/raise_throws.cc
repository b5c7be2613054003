// Compiled into every executable that links the test support (an INTERFACE
// source, since a static library's unreferenced object would be left out):
// from before main, every raise throws RunTimeError (see raised_error.h).
#include "tests/support/raised_error.h"

namespace mervantic {
namespace {

const bool throwingHandlerInstalled = (setRaiseHandler(&testRaiseHandler()), true);

}  // namespace

ThrowingRaiseHandler& testRaiseHandler() {
  static ThrowingRaiseHandler handler;
  return handler;
}

}  // namespace mervantic
