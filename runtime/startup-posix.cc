#include "runtime/startup-posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if MERVANTIC_HAVE_GETAUXVAL
#include <sys/auxv.h>
#endif
#if MERVANTIC_HAVE_MAKECONTEXT
#include <ucontext.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string_view>

#include "console/screen.h"
#include "console/standard_io-posix.h"
#include "console/terminal-posix.h"
#include "runtime/signals-posix.h"

namespace mervantic {
namespace {

constexpr std::size_t kEchoCapacity = 512;

/// Whether the string `text` begins with `prefix`; reads no further than the
/// first byte that differs (its NUL, if `text` is shorter).
bool startsWith(const char* text, std::string_view prefix) {
  for (const char c : prefix) {
    if (*text++ != c) return false;
  }
  return true;
}

}  // namespace

void ensureStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one.
    int placeholder = open("/dev/null", O_RDWR);
    // Without /dev/null a directory holds the number: reads and writes on it fail,
    // and still no data file can take it.
    if (placeholder < 0) placeholder = open("/", O_RDONLY | O_DIRECTORY);
    if (placeholder < 0) _exit(255);  // no descriptor can be had at all
    if (placeholder != descriptor) {
      // A lower number was free after all; move it into place. Both numbers are
      // valid and below any descriptor limit, and no other thread opens files,
      // so dup2 cannot fail here; the close of a descriptor just opened neither.
      static_cast<void>(dup2(placeholder, descriptor));
      static_cast<void>(close(placeholder));
    }
  }
}

#if MERVANTIC_HAVE_GETAUXVAL
std::uintptr_t stackContentsEndFromAuxiliaryVector() {
  // The kernel puts the program's file name at the very top of the stack, just
  // below a null pointer.
  const auto* fileName = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (fileName == nullptr) return 0;
  return reinterpret_cast<std::uintptr_t>(fileName) + std::strlen(fileName) + 1 + sizeof(void*);
}
#endif

std::uintptr_t stackContentsEndFromStrings(const StartStrings& strings, std::uintptr_t here) {
  std::uintptr_t end = 0;
  for (const char* const* list : {strings.arguments, strings.environment}) {
    for (; list != nullptr && *list != nullptr; ++list) {
      const auto at = reinterpret_cast<std::uintptr_t>(*list);
      if (at > here) end = std::max(end, at + std::strlen(*list) + 1);
    }
  }
  return end == 0 ? 0 : end + kAboveTheStrings;
}

namespace {

/// stackRoom under a limit of `limit` bytes.
std::size_t roomUnder(std::size_t limit, const StartStrings& strings) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#if MERVANTIC_HAVE_GETAUXVAL
  static_cast<void>(strings);
  const std::uintptr_t contentsEnd = stackContentsEndFromAuxiliaryVector();
  const auto page = static_cast<std::size_t>(getauxval(AT_PAGESZ));
#else
  const std::uintptr_t contentsEnd = stackContentsEndFromStrings(strings, here);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 0;
#endif
  if (contentsEnd == 0 || page == 0) return SIZE_MAX;  // no way to tell: assume enough
  return stackRoomWithin(limit, page, contentsEnd, here);
}

}  // namespace

std::size_t stackRoom(const StartStrings& strings) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return roomUnder(static_cast<std::size_t>(limit.rlim_cur), strings);
}

std::size_t stackRoomWithin(std::size_t limit, std::size_t page, std::uintptr_t contentsEnd,
                            std::uintptr_t here) {
  // What the limit counts runs from the page boundary at or above the contents.
  const std::uintptr_t top = (contentsEnd + page - 1) / page * page;
  // The stack grows by whole pages, and a page that would take it past the
  // limit is refused: only whole pages of the limit count.
  const std::size_t usable = limit / page * page;
  const std::size_t used = top > here ? top - here : 0;
  return usable > used ? usable - used : 0;
}

bool stackHasRoomFor(std::size_t needed, const StartStrings& strings) {
  struct rlimit limit;
  // As stackRoom: without a limit (or without word of it) there is room.
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const auto bytes = static_cast<std::size_t>(limit.rlim_cur);
  return limitSurelyLeaves(bytes, needed) || roomUnder(bytes, strings) >= needed;
}

namespace {

// Static, so that none of it takes any of the little room there is.
alignas(16) unsigned char stackOfItsOwn[kStackOfItsOwn];

#if MERVANTIC_HAVE_MAKECONTEXT
ucontext_t contextOfItsOwn;
#else
void (*functionOfItsOwn)() = nullptr;
sigset_t maskAtStart;

void* startOnStackOfItsOwn(void*) {
  // The signal mask the process started with: from here every signal is this
  // thread's, since the first one blocks them all.
  static_cast<void>(pthread_sigmask(SIG_SETMASK, &maskAtStart, nullptr));
  functionOfItsOwn();
  _exit(255);  // not reached: the function ends the process
}
#endif

}  // namespace

void runOnStackOfItsOwn(void (*function)()) {
#if MERVANTIC_HAVE_MAKECONTEXT
  if (getcontext(&contextOfItsOwn) == 0) {
    contextOfItsOwn.uc_stack.ss_sp = stackOfItsOwn;
    contextOfItsOwn.uc_stack.ss_size = sizeof stackOfItsOwn;
    contextOfItsOwn.uc_link = nullptr;  // never used: the function does not return
    makecontext(&contextOfItsOwn, function, 0);
    static_cast<void>(setcontext(&contextOfItsOwn));  // comes back only when it fails
  }
#else
  functionOfItsOwn = function;
  sigset_t all;
  sigfillset(&all);
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_sigmask(SIG_SETMASK, &all, &maskAtStart) == 0) {
    if (pthread_attr_init(&attributes) == 0 &&
        pthread_attr_setstack(&attributes, stackOfItsOwn, sizeof stackOfItsOwn) == 0 &&
        pthread_create(&thread, &attributes, startOnStackOfItsOwn, nullptr) == 0) {
      // This thread only waits, every signal blocked, until the run ends the process.
      for (;;) pause();
    }
    static_cast<void>(pthread_sigmask(SIG_SETMASK, &maskAtStart, nullptr));
  }
#endif
  function();
  _exit(255);  // not reached: the function ends the process
}

StartUpEnvironment readStartUpEnvironment(const char* const* environment) {
  StartUpEnvironment found;
  if (environment == nullptr) return found;
  struct Wanted {
    std::string_view prefix;
    const char* StartUpEnvironment::*slot;
  };
  static constexpr Wanted kWanted[] = {
      {"NO87=", &StartUpEnvironment::no87},    {"TERM=", &StartUpEnvironment::term},
      {"LC_ALL=", &StartUpEnvironment::lcAll}, {"LC_CTYPE=", &StartUpEnvironment::lcCtype},
      {"LANG=", &StartUpEnvironment::lang},
  };
  for (const char* const* entry = environment; *entry != nullptr; ++entry) {
    const char* text = *entry;
    // Only names that start with N, T or L can be wanted: most entries end here.
    if (text[0] != 'N' && text[0] != 'T' && text[0] != 'L') continue;
    for (const Wanted& wanted : kWanted) {
      if (startsWith(text, wanted.prefix)) {
        // The first entry of a name counts, as getenv would have it.
        if (found.*wanted.slot == nullptr) found.*wanted.slot = text + wanted.prefix.size();
        break;
      }
    }
  }
  return found;
}

void echoNo87(const StartUpEnvironment& environment, bool outputIsConsole,
              const ScreenTraits& traits) {
  const char* value = environment.no87;
  if (value == nullptr) return;
  while (*value == ' ') ++value;
  if (*value == '\0') return;
  const std::string_view text(value);

  // The line in one write where it fits; a longer one goes out a buffer at a time.
  static char line[kEchoCapacity];  // off the stack, which start-up keeps small
  std::size_t length = 0;
  const auto append = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      if (length == sizeof line) {
        writeFully(STDOUT_FILENO, std::string_view(line, length));
        length = 0;
      }
      const std::size_t count = std::min(bytes.size(), sizeof line - length);
      std::memcpy(line + length, bytes.data(), count);
      length += count;
      bytes.remove_prefix(count);
    }
  };
  if (outputIsConsole) {
    for (const char c : text) append(terminalGlyph(static_cast<std::uint8_t>(c), traits));
  } else {
    append(text);
  }
  append("\r\n");
  writeFully(STDOUT_FILENO, std::string_view(line, length));
}

ScreenTraits screenTraits(const StartUpEnvironment& environment) {
  return screenTraitsFor(environment.term, environment.lcAll, environment.lcCtype,
                         environment.lang);
}

}  // namespace mervantic
