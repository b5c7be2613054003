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

/// Puts the saved settings back exactly (TCSADRAIN), for good: a later
/// SIGCONT leaves the terminal alone. Async-signal-safe; the settings are put
/// back until one call has done it (the cursor, when asked for, each time), so a
/// signal handler that interrupts a call here still puts them back. The normal ways out have shown
/// the cursor already (closeConsole); a signal that ends the program asks for the cursor too: when
/// the screen has been written to, the row of what it shows ended (noteRowEnding), then the
/// cursor's default shape and visible.
void restore(bool cursorToo);

/// Before the process stops (SIGTSTP): the cursor and the saved settings back,
/// as restore(true) does, but the run goes on afterwards. Async-signal-safe.
void suspend();

/// After any stop (SIGCONT), while the run goes on: the editing mode set again,
/// whatever the program believes about it (the shell may have changed the
/// settings meanwhile, and a stop by SIGSTOP is never seen), and the cursor's
/// last state (hidden or shown, and its shape) written again. Async-signal-safe.
void resume();

/// The console layer tells which descriptor shows the screen and how to put the
/// cursor back there: written by restore() once the screen has been touched.
void noteScreen(int descriptor, const char* restoreSequence, std::size_t length);
void noteScreenTouched();
/// The bytes that give the cursor its present state again (resume() writes
/// them), kept in a copy of their own. Not for signal handlers.
void noteCursorState(const char* sequence, std::size_t length);
/// The bytes that end the echo's row on the screen (none: length 0), kept in a copy
/// of their own; restore(true) writes them before the cursor's restore. Not for
/// signal handlers.
void noteRowEnding(const char* sequence, std::size_t length);

/// Throws away what has been typed and not yet read (standard input only).
void discardTypeAhead();

/// Word for the line editor that the screen wants showing again (a resize, a
/// continue after a stop): a byte in a pipe that the key input watches beside
/// standard input. The pipe exists once the editing mode has been entered.
/// Async-signal-safe; words that come together are taken as one.
void noteScreenChange();
/// The pipe's reading end, or -1 when there is none.
int screenChangeDescriptor();
/// Empties the pipe; true when any word was waiting.
bool takeScreenChange();

}  // namespace terminal
}  // namespace mervantic

#endif
