#include "base/run_time_error.h"

namespace mervantic {
namespace {

RaiseHandler* raiseHandler = nullptr;

}  // namespace

RaiseHandler* setRaiseHandler(RaiseHandler* handler) noexcept {
  RaiseHandler* const replaced = raiseHandler;
  raiseHandler = handler;
  return replaced;
}

void raiseRunTimeError(std::uint16_t code) {
  if (raiseHandler != nullptr) raiseHandler->takeRaisedError(code);
  __builtin_trap();  // a handler never returns; without one nothing can report
}

}  // namespace mervantic
