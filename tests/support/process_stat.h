#ifndef MERVANTIC_TESTS_SUPPORT_PROCESS_STAT_H
#define MERVANTIC_TESTS_SUPPORT_PROCESS_STAT_H

// The one reader of /proc/PID/stat for the tests. The line is "PID (NAME) STATE ...",
// where NAME may hold any bytes, blanks and ") " included: as proc(5) lays it out, the
// fields after the name are counted from the last ')' of the line, the state being field
// 3 and the start time field 22.

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace mervantic::testing {

struct ProcessStat {
  char state = '?';  ///< field 3: R running, S sleeping, T stopped, Z ended, not yet collected
  /// Field 22: when the process started, in clock ticks after boot. A number given to a
  /// later process comes with a later start time, so the pair tells one process from
  /// another; a process that has ended keeps it until it is collected.
  unsigned long long startTime = 0;
};

/// The line of process `pid` as it stands now; nothing when no process has the number
/// (or the line cannot be read).
std::optional<ProcessStat> readProcessStat(pid_t pid);

/// The fields of one line of /proc/PID/stat; nothing when it is not such a line.
std::optional<ProcessStat> parseProcessStat(std::string_view line);

}  // namespace mervantic::testing

#endif
