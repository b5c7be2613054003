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
/// Each side adds what its own steps need: the output side that nothing is
/// gathered (no Batch open) and that the text fits one delivery; the line
/// side that every key is one byte of the input as it is (the key source
/// gives ByteRuns).
///
/// Where the condition fails each operation gives false (or no line) having
/// done nothing, and the caller takes its general path, which gives the same:
/// plain_stream_test.cc holds each operation to its general path, deliveries,
/// columns and state alike.
class PlainStream {
 public:
  /// A print operation's direct path: the fit rule, `text` and, with
  /// `lineEnd`, the line end, in one delivery. Standard output redirected, no
  /// echo, the prefix mode off, no Batch open, a text of at most 124 plain
  /// stream bytes. `knownPlain`: the caller made `text` of plain stream bytes
  /// only (a number's text), so it is not tested.
  static bool printItem(Console& console, std::string_view text, bool lineEnd,
                        bool knownPlain = false);

  /// writeConsoleText's direct path: `text` written as it is, in one delivery,
  /// its columns counted. Standard output redirected, no echo, no 255 held back
  /// (a text of plain stream bytes holds none, so the prefix mode changes
  /// nothing), no Batch open, a text that fits the output buffer.
  static bool writeText(Console& console, std::string_view text);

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
