# The shipped program, `mervantic`: how it is compiled and linked.
#
# The program is one target built from the program's sources and app/main.cc, in
# every build type, so that its compile and link options (below) are its own: the
# library mervantic_core, which the unit tests, the benchmarks and the fuzzers link,
# is the same sources compiled with C++ exceptions and run-time type information
# (CMakeLists.txt). In sanitizer and fuzzer builds the program is instrumented as
# the library is, and linked dynamically (the sanitizer run-times need that).
#
# Linking (MERVANTIC_STATIC):
#   OFF (the default, and the Debian package): the C library linked dynamically, so
#       that the distribution's security updates reach the program; the C++ run-time
#       and libgcc linked in (-static-libstdc++ -static-libgcc), so that whatever the
#       program may come to take from them costs no shared library's loading (today
#       it takes nothing); a position-independent executable.
#   ON: everything linked in (-static, a fixed-address executable): no dynamic
#       loader and no relocation at start-up, the fastest start.
#
# MERVANTIC_SHARED_LIBSTDCXX (OFF by default; no effect with MERVANTIC_STATIC): the C++
#   run-time and libgcc linked dynamically instead, as distributions prefer (one copy
#   to update). The program takes nothing from them at run time: no exceptions, no
#   run-time type information, no deleting destructors (the seams are never deleted
#   through a pointer to them), and the handler of the library's own checks under
#   -D_GLIBCXX_ASSERTIONS is the program's (app/main.cc). With --as-needed (below)
#   every build therefore needs the C library alone, and none pays for loading the
#   shared C++ run-time: the figures of each build are in bench/README.md.
#
# The build types:
#   Release (the default): the project's tuned flags below, and the hardening of a
#       Debian build: _FORTIFY_SOURCE, the stack protector, RELRO and BIND_NOW, with
#       stack clash protection and, on x86, control-flow protection.
#   None, RelWithDebInfo, Debug, MinSizeRel: only what the build type and the
#       caller's CFLAGS, CXXFLAGS and LDFLAGS say (a packager's dpkg-buildflags, for
#       one); nothing here overrides them. The linking above holds in every type.
#
# A run of mervantic is short (one record read, one answer, one write), so most of
# its instructions are the dynamic loader's and the C run-time's start-up; the tuned
# flags win the rest. -O3 against -O2: its wider inlining takes about 3% of a normal
# run's instructions. Link-time optimisation inlines across the program's files
# (about 2%). Section GC drops the code and data that nothing calls, which keeps the
# executable small.
#
# No C++ exceptions (-fno-exceptions): an error is reported where it is raised, and
# nothing in the program throws, so the exception run-time is not linked in (its
# personality routine, unwinder and their relocations). No run-time type information
# either (-fno-rtti): nothing asks a type, and the type_info objects and the support
# classes behind them are relocations the loader applies at every start.

option(MERVANTIC_STATIC "Link mervantic fully statically (libc included) for the fastest start" OFF)
option(MERVANTIC_SHARED_LIBSTDCXX "Link the C++ run-time of mervantic dynamically (as distributions prefer)" OFF)

if(MERVANTIC_SANITIZE OR MERVANTIC_FUZZERS)
  set(MERVANTIC_INSTRUMENTED ON)
else()
  set(MERVANTIC_INSTRUMENTED OFF)
endif()

add_executable(mervantic app/main.cc ${MERVANTIC_SOURCES})
target_link_libraries(mervantic PRIVATE mervantic_settings mervantic_warnings)
target_compile_options(mervantic PRIVATE -fno-exceptions -fno-rtti)

if(MERVANTIC_INSTRUMENTED)
  if(MERVANTIC_FUZZERS AND NOT MERVANTIC_SANITIZE)
    # The fuzzer build instruments the code without linking the sanitizer
    # run-times into everything; the program needs them too.
    target_link_options(mervantic PRIVATE -fsanitize=address,undefined)
  endif()
  return()
endif()

set(is_release $<CONFIG:Release>)

# The tuned flags: -O3 comes after the build type's own flags and so wins over them;
# it is only ever added to the project's Release type.
target_compile_options(mervantic PRIVATE
  $<${is_release}:-O3 -ffunction-sections -fdata-sections>)
if(MERVANTIC_GNU_LINKER)  # cmake/platform.cmake
  target_link_options(mervantic PRIVATE $<${is_release}:-Wl,--gc-sections -Wl,-O1>)
endif()

include(CheckIPOSupported)
check_ipo_supported(RESULT MERVANTIC_LTO OUTPUT MERVANTIC_LTO_OUTPUT LANGUAGES CXX)
if(MERVANTIC_LTO)
  set_property(TARGET mervantic PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
else()
  message(STATUS "mervantic: no link-time optimisation (${MERVANTIC_LTO_OUTPUT})")
  # The check archives clang's bitcode with CMAKE_CXX_COMPILER_AR, which must be an
  # llvm-ar of clang's own version: CMake falls back to the plain llvm-ar (on Debian
  # 12, version 14) when llvm-ar-N is not installed.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
    execute_process(COMMAND "${CMAKE_CXX_COMPILER_AR}" --version OUTPUT_VARIABLE ar_version
                    ERROR_QUIET)
    if(NOT ar_version MATCHES "LLVM version ${clang_major}\\.")
      message(STATUS "mervantic: clang ${clang_major} needs llvm-ar-${clang_major} for link-time "
              "optimisation, not ${CMAKE_CXX_COMPILER_AR}: install it (Debian: llvm-${clang_major}) "
              "or name it, -DCMAKE_CXX_COMPILER_AR=/usr/bin/llvm-ar-${clang_major}")
    endif()
  endif()
endif()

# Hardening as a Debian build has it. _FORTIFY_SOURCE is undefined first: some
# compilers define it themselves.
target_compile_options(mervantic PRIVATE
  $<${is_release}:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong>)

# And as current toolchains offer it, wherever the compiler has it for the target:
# stack clash protection (a frame of a page or more, or of a size known only at run
# time, is taken a page at a time and each page touched, so that the stack cannot
# jump over the guard page below it), and on x86 the control-flow protection (an
# end-branch instruction where an indirect branch may land, and the program marked
# fit for indirect-branch tracking and a shadow stack, which the linker does only
# when every object linked is so marked).
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "MERVANTIC_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    target_compile_options(mervantic PRIVATE $<${is_release}:${flag}>)
  endif()
endforeach()

if(MERVANTIC_STATIC)
  # -static (not -static-pie): a fixed-address executable that does not relocate
  # itself at start-up either.
  target_link_options(mervantic PRIVATE -static)
else()
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set_property(TARGET mervantic PROPERTY POSITION_INDEPENDENT_CODE ON)
  if(MERVANTIC_STATIC_RUNTIME AND NOT MERVANTIC_SHARED_LIBSTDCXX)
    target_link_options(mervantic PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(MERVANTIC_GNU_LINKER)  # cmake/platform.cmake
    # A shared library is NEEDED only when the program takes something from it: the
    # C library alone, since nothing the program calls is in the C++ run-time.
    target_link_options(mervantic PRIVATE -Wl,--as-needed)
    target_link_options(mervantic PRIVATE $<${is_release}:-Wl,-z,relro -Wl,-z,now>)
  endif()
endif()
