/*
 * Keeps one handler for the whole program and chooses, at each raise, between it and the throw.
 */
#include "base/run_time_error.h"

namespace mervantic {
namespace {

RaiseHandler raiseHandler = nullptr;

}  // namespace

void setRaiseHandler(RaiseHandler handler) { raiseHandler = handler; }

void raiseRunTimeError(std::uint16_t code) {
  // A handler that returns has declined, so the throw follows.
  if (raiseHandler != nullptr && !UnwindBeforeReport::open()) raiseHandler(code);
  throw RunTimeError(code);
}

}  // namespace mervantic
