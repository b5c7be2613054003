/* The floor of the whole-run benchmark (bench/whole_run.sh).
 *
 * The least a program can do for the normal run of mervantic with both standard
 * handles redirected: the system calls that every such run must make, in the
 * program's order, with the same bytes written, and nothing else. Built the way
 * the program is (static, -O2, section GC), it measures what the C run-time and
 * the kernel cost for that run.
 *
 *   the start-up every run needs: fcntl F_GETFD of 0, 1 and 2 (no data file on
 *   a standard descriptor); SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ ignored; the
 *   ending signals held while their handlers go in (SIGTERM, SIGHUP, SIGTSTP,
 *   SIGCONT), then released; isatty of 1 and 0. Handlers for the other
 *   signals that end a process are not counted: they put a terminal back, and
 *   with both handles redirected there is none to put back.
 *   write "\r\n", "Mervantic v1.00\r\n"
 *   the data file: the exact spelling SYSTEM.DAT is opened first, since an
 *   exact match wins by rule and needs no listing. Built with
 *   -DFLOOR_EXACT_NAME, it is there and that open is all; otherwise the file
 *   is spelled system.dat (as sample/system.dat is): the open fails with
 *   ENOENT, and the current directory must be listed to find the spelling to
 *   open (open ".", getdents64 to the end, close)
 *   open it read-write; fstat (the length of a regular file, the offset
 *   untouched); pread 408 bytes at 0
 *   write "\r\n", "Old system total:", " 1234 \r\n", "New system total: "
 *   read the answer one byte at a time up to and including CR; write it
 *   with the ending signals held: pread the 408 bytes about to be overwritten;
 *   pwrite 408 at 0; fdatasync; then released; pread 408 at 0
 *   write "\r\n", "New total confirmed at:", " 1500 \r\n"; close; exit 0
 *
 * Only plain decimal answers are read (an optional sign and digits): the floor
 * has no number grammar, no line editor and no error report. Any failure ends
 * it with status 1.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRecordSize = 408, kTotalOffset = 3 };

static void put(const char* text, size_t length) {
  if (write(1, text, length) != (ssize_t)length) _exit(1);
}

static void putText(const char* text) { put(text, strlen(text)); }

/* A sign column, the digits, a blank and the line end, in one write. */
static void putNumberLine(int32_t value) {
  char buffer[16];
  char* p = buffer + sizeof buffer;
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  *--p = '\n';
  *--p = '\r';
  *--p = ' ';
  do {
    *--p = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--p = value < 0 ? '-' : ' ';
  put(p, (size_t)(buffer + sizeof buffer - p));
}

static int32_t totalOf(const unsigned char* record) {
  const unsigned char* b = record + kTotalOffset;
  return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 |
                   (uint32_t)b[3] << 24);
}

static void readRecord(int fd, unsigned char* record) {
  if (pread(fd, record, kRecordSize, 0) != kRecordSize) _exit(1);
}

static void onEndingSignal(int signal) { _exit(128 + signal); }

/* The signals held while the handlers go in and around the record's write. */
static void endingSignals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGHUP);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGTSTP);
}

static void startUp(void) {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) < 0) _exit(1);
  }
  struct sigaction ignore = {0};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, NULL);
  sigaction(SIGQUIT, &ignore, NULL);
  sigaction(SIGPIPE, &ignore, NULL);
  sigaction(SIGXFSZ, &ignore, NULL);
  sigset_t ending;
  endingSignals(&ending);
  sigprocmask(SIG_BLOCK, &ending, NULL);
  struct sigaction handle = {0};
  handle.sa_handler = onEndingSignal;
  handle.sa_flags = SA_RESTART;
  const int handled[] = {SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
  for (int i = 0; i < 4; ++i) sigaction(handled[i], &handle, NULL);
  sigprocmask(SIG_UNBLOCK, &ending, NULL);
  if (isatty(1) || isatty(0)) _exit(1);
}

/* The open of the data file, with the listing when the name must be matched. */
static int openDataFile(void) {
  int exact = open("SYSTEM.DAT", O_RDWR | O_CLOEXEC);
#ifdef FLOOR_EXACT_NAME
  return exact;
#else
  if (exact >= 0) _exit(1);
  int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) _exit(1);
  char buffer[4096];
  while (getdents64(directory, buffer, sizeof buffer) > 0) {
  }
  close(directory);
  return open("system.dat", O_RDWR | O_CLOEXEC);
#endif
}

int main(void) {
  static unsigned char record[kRecordSize];
  static unsigned char overwritten[kRecordSize];
  char line[256];
  size_t length = 0;

  startUp();
  put("\r\n", 2);
  putText("Mervantic v1.00\r\n");

  int fd = openDataFile();
  if (fd < 0) _exit(1);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < kRecordSize) _exit(1);
  readRecord(fd, record);

  put("\r\n", 2);
  putText("Old system total:");
  putNumberLine(totalOf(record));
  putText("New system total: ");

  for (;;) {
    char c;
    if (read(0, &c, 1) != 1) _exit(1);
    if (c == '\r') break;
    if (length < sizeof line) line[length++] = c;
  }
  put(line, length);

  size_t i = 0;
  int negative = 0;
  int64_t value = 0;
  if (i < length && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  for (; i < length && line[i] >= '0' && line[i] <= '9' && value <= INT32_MAX; ++i)
    value = value * 10 + (line[i] - '0');
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) _exit(1);
  uint32_t bits = (uint32_t)value;
  for (int k = 0; k < 4; ++k) record[kTotalOffset + k] = (unsigned char)(bits >> (8 * k));

  sigset_t ending;
  endingSignals(&ending);
  sigprocmask(SIG_BLOCK, &ending, NULL);
  if (pread(fd, overwritten, kRecordSize, 0) != kRecordSize) _exit(1);
  if (pwrite(fd, record, kRecordSize, 0) != kRecordSize) _exit(1);
  if (fdatasync(fd) != 0) _exit(1);
  sigprocmask(SIG_UNBLOCK, &ending, NULL);
  readRecord(fd, record);

  put("\r\n", 2);
  putText("New total confirmed at:");
  putNumberLine(totalOf(record));
  if (close(fd) != 0) _exit(1);
  return 0;
}
