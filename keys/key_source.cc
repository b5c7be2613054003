#include "keys/key_source.h"

namespace mervantic {

Key RedirectedKeySource::readKey() {
  if (ended_) return Key::endOfInput();
  int byte = input_.readByte();
  while (byte == KeyInput::kScreenChanged) byte = input_.readByte();  // nothing shows it
  if (byte < 0) {
    // kEndOfInput, or a timeout that a blocking read cannot give: either way
    // nothing more will be read from this input.
    ended_ = true;
    return Key::endOfInput();
  }
  return Key::fromByte(static_cast<std::uint8_t>(byte));
}

}  // namespace mervantic
