#ifndef MERVANTIC_CONSOLE_TERMINAL_POSIX_H
#define MERVANTIC_CONSOLE_TERMINAL_POSIX_H

#include <cstddef>

namespace mervantic {

/// The terminal as the program found it and as it leaves it. One object for the
/// run (the terminal is shared with the shell, so this is process-wide state):
/// the settings saved at start-up, whether the program's own editing mode is on,
/// and whether the screen has been written to (so the cursor has to be shown
/// again). Every member a signal handler uses is async-signal-safe.
namespace terminal {

/// When standard input is a terminal: saves its settings and switches it to the
/// editing mode (no canonical input, no echo, no signal or flow-control keys, no
/// CR-to-LF translation, one byte at a time), applied with TCSANOW so nothing
/// typed ahead is thrown away. Returns false when standard input is no terminal.
bool enterEditingMode();

/// Puts the saved settings back exactly (TCSADRAIN). Async-signal-safe; does
/// nothing the second time. The normal ways out have shown the cursor already
/// (closeConsole); a signal that ends or stops the program asks for the cursor
/// too: when the screen has been written to, its default shape and visible.
void restore(bool cursorToo);

/// After a stop: the editing mode again, if it was on before the stop.
/// Async-signal-safe.
void reenterEditingMode();

/// The console layer tells which descriptor shows the screen and how to put the
/// cursor back there: written by restore() once the screen has been touched.
void noteScreen(int descriptor, const char* restoreSequence, std::size_t length);
void noteScreenTouched();

/// Throws away what has been typed and not yet read (standard input only).
void discardTypeAhead();

}  // namespace terminal
}  // namespace mervantic

#endif
