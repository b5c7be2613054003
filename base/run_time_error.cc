#include "base/run_time_error.h"

namespace mervantic {

void raiseRunTimeError(std::uint16_t code) { throw RunTimeError(code); }

}  // namespace mervantic
