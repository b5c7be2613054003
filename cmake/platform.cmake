# The system calls that not every POSIX system has, each found at configure time;
# where one is missing the code takes the portable form beside it (in the *-posix.cc
# file that makes the call), so that a port is a build:
#
#   MERVANTIC_HAVE_GETDENTS64   the directory read in kernel records (glibc), else
#   MERVANTIC_HAVE_GETDENTS       the same under musl's names (its struct dirent is the
#                                 kernel's 64-bit record), else fdopendir and readdir
#   MERVANTIC_HAVE_MAKECONTEXT  a short stack's run on a stack of its own by a switch of
#                               contexts (glibc; musl declares makecontext, but has
#                               none), else by a thread on that stack
#
# Each is a cache entry: -DMERVANTIC_HAVE_GETDENTS64=0 (and so on) chooses the portable
# form on a system that has the call, which is how tools/architectures.sh builds
# them all on Linux.

include(CheckCXXSourceCompiles)
include(CheckSymbolExists)

set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE -D_FILE_OFFSET_BITS=64)
check_symbol_exists(getdents64 dirent.h MERVANTIC_HAVE_GETDENTS64)
check_cxx_source_compiles([[
  #include <dirent.h>
  #include <cstddef>
  int main() {
    alignas(struct dirent) char records[4096];
    return getdents(0, reinterpret_cast<struct dirent*>(records), sizeof records) +
           static_cast<int>(offsetof(struct dirent, d_reclen) + offsetof(struct dirent, d_name));
  }]] MERVANTIC_HAVE_GETDENTS)
check_symbol_exists(makecontext ucontext.h MERVANTIC_HAVE_MAKECONTEXT)
unset(CMAKE_REQUIRED_DEFINITIONS)

foreach(call GETDENTS64 GETDENTS MAKECONTEXT)
  target_compile_definitions(mervantic_settings INTERFACE
    MERVANTIC_HAVE_${call}=$<BOOL:${MERVANTIC_HAVE_${call}}>)
endforeach()

# Without makecontext a short stack's run goes on a thread of its own
# (runtime/startup-posix.cc): with glibc 2.34 and later, and musl, the threads are
# in the C library and this adds nothing.
find_package(Threads REQUIRED)
target_link_libraries(mervantic_settings INTERFACE Threads::Threads)
