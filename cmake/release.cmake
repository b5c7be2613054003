# The shipped program, `mervantic`: how it is compiled and linked.
#
# In the project's Release type the program is one target built from the program's
# sources and app/main.cc, so that its compile and link options (below) are its own:
# the library mervantic_core, which the unit tests, the benchmarks and the fuzzers
# link, keeps the flags of the build type. In every other type the program is
# app/main.cc linked with mervantic_core: the very objects the tests run, compiled
# once. In sanitizer and fuzzer builds the program links that instrumented library
# too, as the tests do, and is linked dynamically (the sanitizer run-times need
# that).
#
# Linking (MERVANTIC_STATIC):
#   OFF (the default, and the Debian package): the C library linked dynamically, so
#       that the distribution's security updates reach the program; the C++ run-time
#       and libgcc linked in (-static-libstdc++ -static-libgcc), since relocating the
#       shared libstdc++ costs more than a whole normal run; a position-independent
#       executable.
#   ON: everything linked in (-static, a fixed-address executable): no dynamic
#       loader and no relocation at start-up, the fastest start.
#
# MERVANTIC_SHARED_LIBSTDCXX (OFF by default; no effect with MERVANTIC_STATIC): the C++
#   run-time and libgcc linked dynamically as well, as distributions prefer (one copy
#   to update). It costs every run the relocation of the shared libstdc++: about 11
#   times the instructions of a normal run and 1.4 to 1.6 times its wall time.
#
# The build types:
#   Release (the default): the project's tuned flags below, and the hardening of a
#       Debian build: _FORTIFY_SOURCE, the stack protector, RELRO and BIND_NOW.
#   None, RelWithDebInfo, Debug, MinSizeRel: only what the build type and the
#       caller's CFLAGS, CXXFLAGS and LDFLAGS say (a packager's dpkg-buildflags, for
#       one); nothing here overrides them. The linking above holds in every type.
#
# A run of mervantic is short (one record read, one answer, one write), so most of
# its instructions are the start-up and exit of the C and C++ run-times; the tuned
# flags win the rest. -O3 against -O2: its wider inlining takes about 3% of a normal
# run's instructions. Link-time optimisation inlines across the program's files
# (about 2%). Section GC drops the code and data that nothing calls, which keeps the
# executable small.
#
# No C++ exceptions (-fno-exceptions, as mervantic_core): an error is reported where
# it is raised, and nothing in the program throws, so the exception run-time is not
# linked in (its personality routine, unwinder and their relocations). No run-time
# type information in the program's own compile either (-fno-rtti; mervantic_core
# keeps it, since the tests' fakes derive from its seams): nothing asks a type, and
# the type_info objects and the support classes behind them are relocations the
# loader applies at every start.

option(MERVANTIC_STATIC "Link mervantic fully statically (libc included) for the fastest start" OFF)
option(MERVANTIC_SHARED_LIBSTDCXX "Link the C++ run-time of mervantic dynamically (as distributions prefer)" OFF)

if(MERVANTIC_SANITIZE OR MERVANTIC_FUZZERS)
  set(MERVANTIC_INSTRUMENTED ON)
else()
  set(MERVANTIC_INSTRUMENTED OFF)
endif()

if(MERVANTIC_INSTRUMENTED)
  add_executable(mervantic app/main.cc)
  target_link_libraries(mervantic PRIVATE mervantic_core mervantic_settings mervantic_warnings)
  if(MERVANTIC_FUZZERS AND NOT MERVANTIC_SANITIZE)
    # The fuzzer build instruments the library without linking the sanitizer
    # run-times into everything; the program needs them too.
    target_link_options(mervantic PRIVATE -fsanitize=address,undefined)
  endif()
  target_compile_options(mervantic PRIVATE -fno-exceptions)
  return()
endif()

set(is_release $<CONFIG:Release>)

# Release: the program's sources compiled for it; any other type: mervantic_core.
add_executable(mervantic app/main.cc "$<${is_release}:${MERVANTIC_SOURCES}>")
target_link_libraries(mervantic PRIVATE "$<$<NOT:${is_release}>:mervantic_core>"
                      mervantic_settings mervantic_warnings)
target_compile_options(mervantic PRIVATE -fno-exceptions -fno-rtti)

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
endif()

# Hardening as a Debian build has it. _FORTIFY_SOURCE is undefined first: some
# compilers define it themselves.
target_compile_options(mervantic PRIVATE
  $<${is_release}:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong>)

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
  if(MERVANTIC_GNU_LINKER)
    target_link_options(mervantic PRIVATE $<${is_release}:-Wl,-z,relro -Wl,-z,now>)
  endif()
endif()
