#include "base/run_time_error.h"

#include <cstdlib>

namespace mervantic {
namespace {

RaiseHandler* raiseHandler = nullptr;

}  // namespace

RaiseHandler* setRaiseHandler(RaiseHandler* handler) noexcept {
  RaiseHandler* const replaced = raiseHandler;
  raiseHandler = handler;
  return replaced;
}

void ScopeEndingBeforeReport::endOpenScopes() {
  while (innermost_ != nullptr) innermost_->closeScope();
}

void raiseRunTimeError(std::uint16_t code) {
  ScopeEndingBeforeReport::endOpenScopes();
  if (raiseHandler != nullptr) raiseHandler->takeRaisedError(code);
  std::abort();
}

}  // namespace mervantic
