# The system calls and linker options that not every POSIX system has, each found
# at configure time; where one is missing the code takes the portable form beside it
# (in the *-posix.cc file that makes the call), so that a port is a build:
#
#   MERVANTIC_HAVE_GETDENTS64   the directory read in kernel records (glibc), else
#   MERVANTIC_HAVE_GETDENTS       the same under musl's names (its struct dirent is the
#                                 kernel's 64-bit record), else fdopendir and readdir
#   MERVANTIC_HAVE_GETAUXVAL    the top of the stack from the auxiliary vector (the
#                               program's file name, which the kernel puts there), else
#                               from the strings the program was started with
#   MERVANTIC_HAVE_PIPE2        a pipe opened non-blocking and close-on-exec at once,
#                               else pipe and fcntl
#   MERVANTIC_HAVE_FDATASYNC    the data flushed without the file's times, else fsync
#   MERVANTIC_HAVE_MAKECONTEXT  a short stack's run on a stack of its own by a switch of
#                               contexts (glibc; musl declares makecontext, but has
#                               none), else by a thread on that stack
#   MERVANTIC_GNU_LINKER        the GNU linker's options of cmake/release.cmake
#                               (--gc-sections, -O1, --as-needed, -z relro, -z now),
#                               else none
#   MERVANTIC_STATIC_RUNTIME    the C++ run-time linked in (-static-libstdc++
#                               -static-libgcc), else as the compiler links it
#
# Each is a cache entry: -DMERVANTIC_HAVE_PIPE2=0 (and so on) chooses the portable
# form on a system that has the call, which is how tools/architectures.sh builds
# them all on Linux.

include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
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
check_symbol_exists(getauxval sys/auxv.h MERVANTIC_HAVE_GETAUXVAL)
check_symbol_exists(pipe2 unistd.h MERVANTIC_HAVE_PIPE2)
check_symbol_exists(fdatasync unistd.h MERVANTIC_HAVE_FDATASYNC)
check_symbol_exists(makecontext ucontext.h MERVANTIC_HAVE_MAKECONTEXT)
unset(CMAKE_REQUIRED_DEFINITIONS)

foreach(call GETDENTS64 GETDENTS GETAUXVAL PIPE2 FDATASYNC MAKECONTEXT)
  target_compile_definitions(mervantic_settings INTERFACE
    MERVANTIC_HAVE_${call}=$<BOOL:${MERVANTIC_HAVE_${call}}>)
endforeach()

check_linker_flag(CXX "LINKER:--gc-sections,-O1,--as-needed,-z,relro,-z,now" MERVANTIC_GNU_LINKER)
check_linker_flag(CXX "-static-libstdc++;-static-libgcc" MERVANTIC_STATIC_RUNTIME)

# Without makecontext a short stack's run goes on a thread of its own
# (runtime/startup-posix.cc): with glibc 2.34 and later, and musl, the threads are
# in the C library and this adds nothing.
find_package(Threads REQUIRED)
target_link_libraries(mervantic_settings INTERFACE Threads::Threads)
