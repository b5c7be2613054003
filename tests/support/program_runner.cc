/*
 * Runs the built program as a child process and gathers what it wrote, with the file helpers this
 * takes. runProgram lays out standard input, output and error as files in a ScopedTempDir, forks,
 * rearranges the descriptors in the child and replaces it with the program, then waits and reads
 * the files back. The directory lives until runProgram returns, so the results are copied out
 * before its destructor removes the tree.
 */
#include "tests/support/program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mervantic::testing {
namespace {

// Works depth first, since rmdir takes only an empty directory. lstat keeps it from following
// symbolic links: a link is unlinked itself and its target stays.
void removeTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    chmod(path.c_str(), 0700);  // a test may have made it unwritable
    for (const std::string& name : listDirectory(path)) removeTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mervantic-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer with
  // its own terminator.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

ScopedTempDir::~ScopedTempDir() { removeTree(path_); }

std::string readFile(const std::string& path) {
  std::string bytes;
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw std::runtime_error("cannot read " + path);
  char buffer[65536];
  ssize_t got;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(got));
  close(descriptor);
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot write " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    // One write may take fewer bytes than asked, so the loop goes on from where the last one
    // ended.
    const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written <= 0) throw std::runtime_error("short write to " + path);
    done += size_t(written);
  }
  close(descriptor);
}

bool fileExists(const std::string& path) {
  struct stat info;
  // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
  // existing.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> listDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* directory = opendir(path.c_str());
  // A directory that cannot be opened gives an empty list, the same as an empty one.
  if (directory == nullptr) return names;
  while (dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

std::string programPath() {
  const char* path = std::getenv("MERVANTIC_BINARY");
  if (path == nullptr || *path == '\0') throw std::runtime_error("MERVANTIC_BINARY is not set");
  return path;
}

// Failures before the fork throw. In the child they become exit statuses instead: 126 for the
// directory or the standard files, 125 for the change of user, 127 when the exec fails.
RunResult runProgram(const RunOptions& options) {
  ScopedTempDir scratch;
  const std::string inputPath = scratch.file("stdin");
  const std::string outputPath = scratch.file("stdout");
  const std::string errorPath = scratch.file("stderr");
  writeFile(inputPath, options.input);

  std::vector<std::string> environment = options.environment;
  if (environment.empty()) environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  std::vector<char*> envp;
  // envp, like argv below, points into the strings of its vector, which must not change from here
  // until the exec.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = programPath();
  if (options.userId >= 0) {
    // The build tree may lie where that user cannot go (a checkout under /root or a
    // 0700 home): run a copy from the scratch directory, which the user may enter.
    const std::string copy = scratch.file("mervantic");
    writeFile(copy, readFile(program));
    // mkdtemp made the directory with mode 0700; 0711 lets the other user reach the copy by name
    // without listing the directory.
    if (chmod(copy.c_str(), 0755) != 0 || chmod(scratch.path().c_str(), 0711) != 0) {
      throw std::runtime_error("cannot make " + copy + " runnable for another user");
    }
    program = copy;
  }
  std::vector<std::string> arguments = options.launcher;
  arguments.push_back(program);
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int inputPipe[2] = {-1, -1};
  if (options.inputThroughPipe && pipe(inputPipe) != 0) throw std::runtime_error("pipe failed");

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    int input = options.inputDescriptor >= 0 ? options.inputDescriptor
                : options.inputThroughPipe   ? inputPipe[0]
                                             : open(inputPath.c_str(), O_RDONLY);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || error < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(error, 2);
    // Nothing else stays open in the program: it must see only what a shell gives it.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    if (options.userId >= 0) {
      const auto id = static_cast<uid_t>(options.userId);
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(125);
    }
    // The descriptors are closed only now, after the output files were created, so the parent
    // still finds a file to read for a closed stream.
    if (options.closeInput) close(0);
    if (options.closeOutput) close(1);
    if (options.closeError) close(2);
    // A launcher without a slash is looked up on the test process's own PATH, not on the one in
    // envp.
    execvpe(argv[0], argv.data(), envp.data());  // the program's path has a '/': not looked up
    // Saved at once, because building the message may change errno.
    const int failure = errno;
    if (options.userId >= 0) {
      const std::string why = std::string("cannot run ") + argv[0] + " as user " +
                              std::to_string(options.userId) + ": " + std::strerror(failure);
      if (write(STDERR_FILENO, why.data(), why.size()) < 0) _exit(127);
    }
    _exit(127);
  }
  if (options.inputThroughPipe) {
    close(inputPipe[0]);
    size_t done = 0;
    while (done < options.input.size()) {
      const ssize_t written =
          write(inputPipe[1], options.input.data() + done, options.input.size() - done);
      if (written <= 0) break;  // the program stopped reading
      done += size_t(written);
    }
    // The child closed its own copy of this end before the exec, so closing it here gives the
    // program its end of input.
    close(inputPipe[1]);
  }
  int status = 0;
  // A signal handled by the test process can interrupt the wait, which is then simply repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  result.output = readFile(outputPath);
  result.errorOutput = readFile(errorPath);
  // The program could exit with 127 by itself, so the child's message at the start of standard
  // error must be there too.
  if (options.userId >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127 &&
      result.errorOutput.rfind("cannot run ", 0) == 0) {
    // Not the program's doing: a test that reads this as the program's silence would
    // pass or fail for the wrong reason.
    throw std::runtime_error(result.errorOutput +
                             " (TMPDIR must be a directory that user may enter)");
  }
  // With a launcher, this status or signal is the launcher's, since it is the process that was
  // forked.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string visible(const std::string& bytes) {
  std::string shown;
  // Taken as unsigned, a byte such as 0xE9 is 233 and comes out as <E9>; a signed char would be
  // negative.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "<CR>";
    } else if (c == '\n') {
      // The real line break is kept after the mark, so the shown text has the same lines as the
      // bytes.
      shown += "<LF>\n";
    } else if (c < 32 || c >= 127) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", c);
      shown += code;
    } else {
      shown += char(c);
    }
  }
  return shown;
}

}  // namespace mervantic::testing
