#include "tests/support/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/support/patience.h"
#include "tests/support/process_stat.h"

namespace mervantic::testing {
namespace {

constexpr const char* kSessionName = "mervantic";

// Within single quotes the shell takes everything literally except the quote itself, so that one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Only spaces separate, and a run of them counts as one: "Up  Enter" gives two words.
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string trimmedRight(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string candidate = directories.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    // After the last directory this goes one past the end of the string, which ends the loop.
    start = end + 1;
  }
  return false;
}

// tmux keeps its sockets in a directory named by user id, below TMUX_TMPDIR or /tmp. The path is
// built here so that the socket file can be removed after the server is killed.
std::string socketDirectory() {
  const char* base = std::getenv("TMUX_TMPDIR");
  return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tmux-" +
         std::to_string(getuid());
}

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

/// Runs the command `arguments` (no shell) and gives its standard output; `status` is its
/// exit status, -1 when a signal ended it.
std::string runTool(const std::vector<std::string>& arguments, int& status) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
  }
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(out[0]);
    close(out[1]);
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(error));
  }
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    // The server inherits this environment, and the pane's shell inherits the server's.
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("TMUX");
    unsetenv("TMUX_PANE");
    // The pane's command runs through the server's default shell, which is $SHELL or else
    // the user's login shell; a user such as nobody, who builds packages, has nologin
    // there, and every pane would end at once.
    setenv("SHELL", "/bin/sh", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int waitStatus = 0;
  while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return output;
}

}  // namespace

Keys keys(std::string names) { return {Keys::Kind::kNames, std::move(names)}; }
Keys text(std::string literal) { return {Keys::Kind::kLiteral, std::move(literal)}; }
Keys bytes(std::string hexPairs) { return {Keys::Kind::kHex, std::move(hexPairs)}; }
// The length travels as text in the same field as the other kinds, and send turns it back into a
// number.
Keys pause(int milliseconds) { return {Keys::Kind::kPause, std::to_string(milliseconds)}; }

std::string sampleData() {
  const char* source = std::getenv("MERVANTIC_SOURCE_DIR");
  std::string tree = source != nullptr ? source : "";
  // Not given: the tree the tests were configured from (not __FILE__, which a
  // packager's -ffile-prefix-map makes relative).
  if (tree.empty()) tree = MERVANTIC_TEST_SOURCE_DIR;
  return readFile(tree + "/sample/system.dat");
}

std::chrono::milliseconds TmuxSession::deadline() { return patient(std::chrono::minutes(1)); }

// An empty answer means that the terminal tests can run; TerminalTest shows any other as the
// reason for skipping.
std::string TmuxSession::unavailableReason() {
  if (!onPath("tmux")) return "tmux is not installed";
  const char* binary = std::getenv("MERVANTIC_BINARY");
  if (binary == nullptr || *binary == '\0') return "MERVANTIC_BINARY is not set";
  if (access(binary, X_OK) != 0) return std::string("no program at ") + binary;
  return "";
}

TmuxSession::TmuxSession(TerminalRun run) : run_(std::move(run)), columns_(run_.columns) {
  const std::string& dir = directory_.path();
  socket_ = dir.substr(dir.rfind('/') + 1);
  if (run_.withSampleData) writeFile(path("system.dat"), sampleData());

  std::string command = "sh -c 'echo $$ > pid; exec \"$@\"' sh";
  for (const std::string& word : run_.launcher) command += " " + quote(word);
  command += " " + quote(programPath());
  for (const std::string& argument : run_.arguments) command += " " + quote(argument);
  if (run_.redirectOutput) command += " > stdout";
  std::string script = "cd " + quote(dir) + " || exit 1\n";
  if (run_.interactiveShell) {
    script += "unset LC_ALL LC_CTYPE\nexport LANG=" + quote(run_.lang) + "\n";
    script += "export PS1='$ ' HISTFILE=/dev/null\n";
    script += "exec bash --norc --noprofile -i\n";
    writeFile(path("run.sh"), script);
    try {
      startServer(kColumns);
    } catch (...) {
      endServer();
      throw;
    }
    return;
  }
  for (const std::string& name : run_.ignoredSignals) script += "trap '' " + name + "\n";
  if (run_.jobControl) {
    // The shell's job reports go nowhere; the program keeps the pane as standard error.
    script += "set -m\nexec 3>&2 2>/dev/null\n";
    command += " 2>&3";
  }
  script += "unset LC_ALL LC_CTYPE\nexport LANG=" + quote(run_.lang) + "\n";
  for (const std::string& entry : run_.environment) script += "export " + quote(entry) + "\n";
  if (run_.term == "(unset)") {
    script += "unset TERM\n";
  } else if (!run_.term.empty()) {
    script += "export TERM=" + quote(run_.term) + "\n";
  }
  if (!run_.sttyFirst.empty()) script += "stty " + run_.sttyFirst + "\n";
  for (int line = 1; line <= run_.linesBefore; ++line) {
    script += "echo line" + std::to_string(line) + "\n";
  }
  script +=
      "read go < gate\n"
      "stty -g > stty.before\n" +
      command +
      "\n"
      "status=$?\n"
      "while [ $status -eq 148 ]; do " +
      std::string(run_.shellLinesWhenStopped ? "printf '\\n[1]+  Stopped\\n'; " : "") +
      "read go < resume; " + std::string(run_.shellLinesWhenStopped ? "echo fg; " : "") +
      "fg > /dev/null; status=$?; done\n"
      "stty -g > stty.after\n"
      "echo $status > status.new && mv status.new status\n"
      "exec sleep 600\n";
  writeFile(path("run.sh"), script);
  if (mkfifo(path("gate").c_str(), 0600) != 0 || mkfifo(path("resume").c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo failed");
  }

  try {
    startServer(columns_);
    gate_ = openFifo("gate");
    if (!run_.typeAhead.empty()) {
      send(run_.typeAhead);
      tmux({"display-message", "-p", "-t", kSessionName, "x"});  // one more server round
      sleepFor(std::chrono::milliseconds(100));
    }
    static const char kGo[] = "go\n";
    if (write(gate_, kGo, sizeof kGo - 1) != static_cast<ssize_t>(sizeof kGo - 1)) {
      throw std::runtime_error("cannot open the gate");
    }
    close(gate_);
    gate_ = -1;
  } catch (...) {
    if (gate_ >= 0) close(gate_);
    gate_ = -1;
    endServer();
    throw;
  }
}

TmuxSession::~TmuxSession() {
  if (gate_ >= 0) close(gate_);
  endServer();
}

void TmuxSession::startServer(int columns) {
  // The server leaves its starter (it makes itself a daemon), and so would go to init
  // for collecting, with the pane's processes after it; init may take seconds to collect
  // them, and a run of quick tests would pile up hundreds, all counting against the
  // user's process limit. As a child subreaper this process takes them in instead, and
  // endServer waits for each.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    throw std::runtime_error(std::string("PR_SET_CHILD_SUBREAPER failed: ") + std::strerror(errno));
  }
  tmux({"new-session", "-d", "-s", kSessionName, "-x", std::to_string(columns), "-y",
        std::to_string(kRows), "sh " + quote(path("run.sh")), ";", "set-option", "-g",
        "window-size", "manual", ";", "set-option", "-g", "remain-on-exit", "on"});
  const std::vector<std::string> pids =
      splitWords(tmux({"display-message", "-p", "-t", kSessionName, "#{pid} #{pane_pid}"}));
  if (pids.size() == 2) {
    server_ = std::stoi(pids[0]);
    pane_ = std::stoi(pids[1]);
  }
  // Recording starts before the program runs, so that every byte it sends is kept.
  tmux({"pipe-pane", "-o", "-t", kSessionName,
        "echo $$ > " + quote(path("recorder.pid")) + "; exec cat >> " + quote(path("record"))});
}

void TmuxSession::endServer() noexcept {
  // What to wait for, each with its start time, taken while all still run: the server
  // first (once it is collected, those of its processes still alive, the pane's and the
  // recorder, are this process's children), then the pane's shell, the recorder and the
  // program, which comes here only once the pane's shell is gone.
  std::vector<pid_t> processes = {server_, pane_};
  for (const char* file : {"recorder.pid", "pid"}) {
    try {
      const std::string pid = trimmedRight(optionalFile(file));
      if (!pid.empty()) processes.push_back(std::stoi(pid));
    } catch (const std::exception&) {
      // Unreadable: nothing more to wait for.
    }
  }
  std::vector<std::optional<ProcessStat>> started;
  for (const pid_t pid : processes) started.push_back(readProcessStat(pid));
  int ignored = 0;
  try {
    runTool({"tmux", "-L", socket_, "kill-server"}, ignored);
  } catch (const std::exception&) {
    // No process for the client: the server is ended by force below.
  }
  unlink((socketDirectory() + "/" + socket_).c_str());
  for (std::size_t i = 0; i < processes.size(); ++i) {
    if (processes[i] > 0 && started[i]) collect(processes[i], *started[i]);
  }
  // Whatever else came to this process and has ended already.
  int status = 0;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
}

void TmuxSession::collect(pid_t pid, const ProcessStat& started) noexcept {
  std::chrono::milliseconds patience{10000};
  try {
    patience = patient(patience);
  } catch (const std::exception&) {
    // A factor that is no number: the test itself says so; the plain deadline here.
  }
  const auto end = std::chrono::steady_clock::now() + patience;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return;  // collected
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Not this process's child, or not yet: while its parent lives, that parent
      // collects it, and once that parent is gone it comes here. Gone, or the number
      // given to a later process: collected elsewhere.
      const std::optional<ProcessStat> now = readProcessStat(pid);
      if (!now || now->startTime != started.startTime) return;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    sleepFor(std::chrono::milliseconds(2));
  }
  // Signalled only while it is this process's child, not yet waited for (waitpid says
  // which): then the number is still its own.
  if (waitpid(pid, &status, WNOHANG) != 0) return;
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The caller owns the descriptor and must close it. Each attempt fails at once while nobody reads
// the FIFO, and waitUntil tries again.
int TmuxSession::openFifo(const std::string& name) const {
  // Opening a FIFO for writing without blocking succeeds once the wrapper waits on it.
  int descriptor = -1;
  const bool opened = waitUntil([&] {
    descriptor = open(path(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return descriptor >= 0;
  });
  if (!opened) throw std::runtime_error("the wrapper never reached " + name + ":\n" + screenText());
  return descriptor;
}

// The text goes literally, so a word such as "Up" in `line` is typed and not taken as a key name.
void TmuxSession::typeLine(const std::string& line) { send({text(line), keys("Enter")}); }

void TmuxSession::startFromShell() {
  if (!waitForText("$ ")) throw std::runtime_error("no shell prompt:\n" + screenText());
  typeLine("stty -g > stty.before; sh -c 'echo $$ > pid; exec \"$@\"' sh " + quote(programPath()));
}

void TmuxSession::finishFromShell() {
  // The status is saved first, because stty would replace $?.
  typeLine("s=$?; stty -g > stty.after; echo $s > status.new && mv status.new status");
}

void TmuxSession::resumeStoppedProgram() {
  const int descriptor = openFifo("resume");
  static const char kGo[] = "go\n";
  const bool written =
      write(descriptor, kGo, sizeof kGo - 1) == static_cast<ssize_t>(sizeof kGo - 1);
  close(descriptor);
  if (!written) throw std::runtime_error("cannot resume the program");
}

bool TmuxSession::waitUntilStopped() const {
  const int pid = programPid();
  return waitUntil([&] {
    const std::optional<ProcessStat> stat = readProcessStat(pid);
    return stat && stat->state == 'T';
  });
}

std::string TmuxSession::tmux(std::vector<std::string> arguments) const {
  // These come before the tmux command: -u for UTF-8, -L for this session's own server, and
  // /dev/null as configuration so that the user's settings have no effect.
  arguments.insert(arguments.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
  int status = 0;
  std::string output = runTool(arguments, status);
  if (status != 0) {
    std::string line;
    for (const std::string& word : arguments) line += " " + word;
    throw std::runtime_error("failed:" + line);
  }
  return output;
}

void TmuxSession::resize(int columns) {
  tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(columns), "-y",
        std::to_string(kRows)});
  // Reached only if tmux accepted the size, since tmux() throws on failure.
  columns_ = columns;
}

void TmuxSession::send(const Keys& step) {
  switch (step.kind) {
    case Keys::Kind::kNames: {
      std::vector<std::string> arguments = {"send-keys", "-t", kSessionName};
      for (const std::string& name : splitWords(step.value)) arguments.push_back(name);
      tmux(arguments);
      break;
    }
    case Keys::Kind::kLiteral:
      // -l sends the text as it is, and -- keeps text that begins with a dash from being read as
      // an option.
      tmux({"send-keys", "-t", kSessionName, "-l", "--", step.value});
      break;
    case Keys::Kind::kHex: {
      std::vector<std::string> arguments = {"send-keys", "-t", kSessionName, "-H"};
      for (const std::string& pair : splitWords(step.value)) arguments.push_back(pair);
      tmux(arguments);
      break;
    }
    case Keys::Kind::kPause:
      sleepFor(std::chrono::milliseconds(std::stoi(step.value)));
      break;
  }
}

void TmuxSession::send(const std::vector<Keys>& steps) {
  // Each step's tmux command has ended before the next begins, which keeps the keys in order.
  for (const Keys& step : steps) send(step);
}

std::vector<std::string> TmuxSession::screen(bool withEscapes) const {
  // -N keeps the spaces at the end of each row, which tmux would otherwise drop.
  std::vector<std::string> arguments = {"capture-pane", "-p", "-N", "-t", kSessionName};
  if (withEscapes) arguments.push_back("-e");
  const std::string captured = tmux(arguments);
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < captured.size()) {
    std::size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    rows.push_back(captured.substr(start, end - start));
    start = end + 1;
  }
  // Makes the count exactly kRows, so a valid row index is always in range even when the capture
  // is shorter.
  rows.resize(kRows);
  return rows;
}

std::string TmuxSession::row(int index) const {
  return trimmedRight(screen().at(static_cast<std::size_t>(index)));
}

std::string TmuxSession::screenText() const {
  std::string shown;
  int index = 0;
  for (const std::string& line : screen()) {
    // The bars show where a row ends, trailing spaces included: row 3 starts as "03|".
    shown += (index < 10 ? "0" : "") + std::to_string(index) + "|" + line + "|\n";
    ++index;
  }
  const PaneCursor at = cursor();
  shown += "cursor " + std::to_string(at.x) + "," + std::to_string(at.y) +
           (at.visible ? " shown" : " hidden");
  return shown;
}

PaneCursor TmuxSession::cursor() const {
  const std::string line =
      tmux({"display-message", "-p", "-t", kSessionName, "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  const std::vector<std::string> fields = splitWords(trimmedRight(line));
  PaneCursor at;
  if (fields.size() == 3) {
    at.x = std::stoi(fields[0]);
    at.y = std::stoi(fields[1]);
    at.visible = fields[2] == "1";
  }
  return at;
}

// The condition is tested before the clock, so it runs at least once, even with a deadline of 0.
// Time spent inside it counts, and a slow condition can overrun the deadline.
bool TmuxSession::waitUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    sleepFor(std::chrono::milliseconds(10));
  }
}

bool TmuxSession::waitForRow(int index, const std::string& expected) const {
  // row() drops trailing spaces, so an `expected` that ends in one never matches.
  return waitUntil([&] { return row(index) == expected; });
}

bool TmuxSession::waitForText(const std::string& fragment) const {
  return waitUntil([&] {
    for (const std::string& line : screen()) {
      if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
  });
}

bool TmuxSession::waitForPrompt() const {
  // The text can be on the screen before the program asks for input, so both conditions are
  // needed.
  return waitForText("New system total: ") && waitUntilReading();
}

bool TmuxSession::waitForKeyWait() const {
  return waitForText("Hit any key to return to system") && waitUntilReading();
}

bool TmuxSession::waitUntilReading() const {
  const int pid = programPid();
  if (pid <= 0) return false;
  const std::string file = "/proc/" + std::to_string(pid) + "/syscall";
  if (access(file.c_str(), R_OK) != 0) {
    sleepFor(std::chrono::milliseconds(300));  // no way to look: give it time
    return running();
  }
  return waitUntil([&] {
    std::string state;
    try {
      state = readFile(file);
    } catch (const std::exception&) {
      return false;
    }
    // The first field is the number of the system call the process is blocked in, or the word
    // "running". The numbers below are those of x86-64 Linux.
    const std::vector<std::string> fields = splitWords(state);
    if (fields.empty()) return false;
    // read, poll, select, pselect6, ppoll: waiting for a byte (the pause of the key wait
    // is a sleep, never one of these).
    const std::string& call = fields[0];
    return call == "0" || call == "7" || call == "23" || call == "270" || call == "271";
  });
}

bool TmuxSession::waitForCursor(int x, int y) const {
  return waitUntil([&] {
    const PaneCursor at = cursor();
    return at.x == x && at.y == y;
  });
}

bool TmuxSession::waitForExit() const {
  return waitUntil([this] { return !running(); });
}

// `status` is the last file the wrapper writes, so once it exists stty.after can be read as well.
bool TmuxSession::running() const { return !fileExists(path("status")); }

// Gives -1 while the program runs. The value is the shell's, so an end by a signal shows as 128
// plus its number: 143 for SIGTERM.
int TmuxSession::exitStatus() const {
  const std::string status = optionalFile("status");
  return status.empty() ? -1 : std::stoi(status);
}

std::string TmuxSession::sttyBefore() const { return trimmedRight(optionalFile("stty.before")); }
std::string TmuxSession::sttyAfter() const { return trimmedRight(optionalFile("stty.after")); }

termios TmuxSession::paneModes() const {
  const std::string tty =
      trimmedRight(tmux({"display-message", "-p", "-t", kSessionName, "#{pane_tty}"}));
  // O_NOCTTY keeps the pane's terminal from becoming the test process's controlling terminal.
  const int descriptor = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) throw std::runtime_error("cannot open " + tty);
  termios modes{};
  const int got = tcgetattr(descriptor, &modes);
  close(descriptor);
  if (got != 0) throw std::runtime_error("tcgetattr failed on " + tty);
  return modes;
}

std::string TmuxSession::record() const {
  if (running()) return optionalFile("record");
  // The program has ended: wait until tmux has passed on the last of its output.
  std::string bytes = optionalFile("record");
  int unchanged = 0;
  waitUntil(
      [&] {
        sleepFor(std::chrono::milliseconds(20));
        std::string now = optionalFile("record");
        // Counts equal readings in a row and starts again when the record grows. Three of them
        // count as settled, and after two seconds the latest reading is taken as it is.
        unchanged = now == bytes ? unchanged + 1 : 0;
        bytes = std::move(now);
        return unchanged >= 3;
      },
      std::chrono::milliseconds(2000));
  return bytes;
}

bool TmuxSession::waitForRecord(const std::function<bool(const std::string&)>& condition) const {
  return waitUntil([&] { return condition(optionalFile("record")); });
}

int TmuxSession::programPid() const { return pidFrom("pid"); }

int TmuxSession::recorderPid() const { return pidFrom("recorder.pid"); }

int TmuxSession::pidFrom(const std::string& name) const {
  std::string pid;
  waitUntil([&] {
    pid = trimmedRight(optionalFile(name));
    return !pid.empty();
  });
  return pid.empty() ? -1 : std::stoi(pid);
}

void TmuxSession::signalProgram(int signalNumber) const {
  const int pid = programPid();
  if (pid <= 0) throw std::runtime_error("cannot signal: no program started");
  // The program is the pane's child, not this process's: once the pane's shell has
  // reaped it, its number may be any other process's. A process descriptor holds the
  // one process it was opened on; it is signalled only while that is still the program
  // (its executable the program's, the run not over).
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) throw std::runtime_error("cannot signal: the program has ended");
  char wanted[PATH_MAX];
  const bool resolved = realpath(programPath().c_str(), wanted) != nullptr;
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  const bool isProgram =
      resolved && waitUntil([&] {
        // Until the pane's sh has executed the program, the number is the sh's.
        char actual[PATH_MAX];
        const ssize_t length = readlink(exe.c_str(), actual, sizeof actual - 1);
        return length > 0 && std::string(actual, static_cast<std::size_t>(length)) == wanted;
      });
  const bool sent = isProgram && running() &&
                    syscall(SYS_pidfd_send_signal, handle, signalNumber, nullptr, 0) == 0;
  close(handle);
  if (!sent) throw std::runtime_error("cannot signal: the program is no longer running");
}

std::string TmuxSession::dataFile() const { return readFile(path("system.dat")); }

std::string TmuxSession::output() const { return optionalFile("stdout"); }

// A file that is absent, or goes between the check and the read, gives the same empty string as an
// empty one, so pollers can simply ask again.
std::string TmuxSession::optionalFile(const std::string& name) const {
  const std::string file = path(name);
  if (!fileExists(file)) return "";
  try {
    return readFile(file);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace mervantic::testing
