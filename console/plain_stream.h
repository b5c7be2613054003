#ifndef MERVANTIC_CONSOLE_PLAIN_STREAM_H
#define MERVANTIC_CONSOLE_PLAIN_STREAM_H

#include <cstdint>
#include <string_view>

#include "console/output.h"
#include "keys/key_source.h"

namespace mervantic {

/// The direct path of a redirected run.
///
/// The entry condition: both standard handles redirected, no echo and no
/// action prefix in force. Then the character rules write every plain stream
/// byte (32 to 254) as it is, one column each, and nothing is shown while a
/// line is typed; so a print, a text and a typed line of plain bytes each go
/// in one step, with none of the general path's per-byte steps and Batches.
/// Each side adds what its own steps need: the output side (the Console's own
/// printItemDirect and writeTextDirect, in plain_stream.cc) that nothing is
/// gathered (no Batch open) and that the text fits one delivery; the line
/// side (below) that every key is one byte of the input as it is (the key
/// source gives ByteRuns). Both sides keep to the rules the general path
/// follows (the fit rule's test, the stream column after a run), by calling
/// the same ones.
///
/// Where the condition fails each operation gives false (or no line) having
/// done nothing, and the caller takes its general path, which gives the same:
/// plain_stream_test.cc holds each operation to its general path, deliveries,
/// columns and state alike.
class PlainStream {
 public:
  /// What readLine took: `count` characters went into the line; `entered`
  /// when Enter came after them (taken too), else `next` is the first key
  /// that is no plain line character, read but not yet processed.
  struct Line {
    std::uint16_t count = 0;
    bool entered = false;
    Key next;
  };

  /// True when the line editor may read its line here: both handles
  /// redirected and the keys the input's bytes as they are.
  static bool readsLine(const Console& console, KeySource& keys) {
    return !console.outputIsConsole() && !console.inputIsConsole() && keys.byteRuns() != nullptr;
  }

  /// The line's direct path, where readsLine holds: the plain line characters
  /// (32 to 253: what the editor would collect as themselves and the stream
  /// writes as they are) put into `line` as they come, at most `most`, up to
  /// Enter or the first other key. The bytes in hand are taken a run at a
  /// time, the rest a key at a time.
  static Line readLine(KeySource& keys, char* line, std::uint16_t most);
};

}  // namespace mervantic

#endif
