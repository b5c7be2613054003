/*
 * Turns a process's stat line into its state and start time. readProcessStat fetches the line and
 * hands it to parseProcessStat, which walks the fields in order; a vanished process and a
 * malformed line both come back as nothing.
 */
#include "tests/support/process_stat.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "tests/support/program_runner.h"

namespace mervantic::testing {

std::optional<ProcessStat> parseProcessStat(std::string_view line) {
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string_view::npos) return std::nullopt;
  // After the name: " STATE PPID ...", one blank before each field from 3 on.
  std::string_view rest = line.substr(nameEnd + 1);
  ProcessStat stat;
  for (int field = 3; field <= 22; ++field) {
    // Each pass starts at the blank before its field. A line of 21 fields has nothing left at
    // field 22 and fails here.
    if (rest.size() < 2 || rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    // Without a newline the last field gives npos, which min turns into the remaining length.
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (value.empty()) return std::nullopt;
    if (field == 3) {
      if (value.size() != 1) return std::nullopt;
      stat.state = value[0];
    } else if (field == 22) {
      const auto [at, error] =
          std::from_chars(value.data(), value.data() + value.size(), stat.startTime);
      if (error != std::errc{} || at != value.data() + value.size()) return std::nullopt;
    }
    rest.remove_prefix(end);
  }
  return stat;
}

std::optional<ProcessStat> readProcessStat(pid_t pid) {
  std::string line;
  try {
    line = readFile("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::runtime_error&) {
    return std::nullopt;  // no such process (any more)
  }
  return parseProcessStat(line);
}

}  // namespace mervantic::testing
