#ifndef MERVANTIC_TESTS_SUPPORT_PROGRAM_RUNNER_H
#define MERVANTIC_TESTS_SUPPORT_PROGRAM_RUNNER_H

#include <string>
#include <vector>

namespace mervantic::testing {

/// A temporary directory removed with everything in it when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
/// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);

/// How a run of the built program is set up. Standard input comes from a file
/// holding `input` (or a pipe with `inputThroughPipe`, or `inputDescriptor`),
/// standard output goes to a file, unless the descriptor is to be closed.
struct RunOptions {
  std::vector<std::string> arguments;
  std::string input;
  bool inputThroughPipe = false;
  /// Standard input is this open descriptor of the caller's instead (its file
  /// description shared: what the program reads moves the caller's offset too).
  int inputDescriptor = -1;
  bool closeInput = false;
  bool closeOutput = false;
  bool closeError = false;
  /// The whole environment of the program; PATH and LANG=C.UTF-8 when left empty.
  std::vector<std::string> environment;
  std::string directory;  ///< the program's current directory
  int userId = -1;        ///< run as this user and group (root only), or as the caller
  /// A command, with its arguments, that the program is started through and that runs
  /// it in turn (strace and its options), found on PATH; empty: the program itself.
  std::vector<std::string> launcher;
};

struct RunResult {
  std::string output;       ///< everything written to standard output
  std::string errorOutput;  ///< everything written to standard error
  int exitStatus = -1;      ///< -1 when a signal ended it
  int signal = 0;           ///< the signal that ended it, or 0
};

/// The built program's path (MERVANTIC_BINARY from the test's environment).
std::string programPath();

/// Runs the built program to its end and collects what it wrote.
RunResult runProgram(const RunOptions& options);

/// Shows control bytes readably in failure messages: "\r\n" as <CR><LF> and so on.
std::string visible(const std::string& bytes);

}  // namespace mervantic::testing

#endif
