# How the shipped program is built: for a fast start.
#
# A run of mervantic is short (one record read, one answer, one write), so most of
# its instructions are the start-up and exit of the C and C++ run-time. A static
# executable skips the dynamic loader and the relocation of the C++ run-time
# altogether: a normal run of the dynamically linked program takes about 1.7
# million instructions, of the static one about 24 thousand. Link-time optimisation
# inlines across the program's files (about 2% of a run's instructions). Section
# GC drops the code and data that nothing calls, which keeps the executable small.
#
# The program is linked against its own copy of the library, compiled with these
# flags, so that the unit tests, the benchmarks and the fuzzers keep theirs. In
# sanitizer and fuzzer builds the program stays linked against the instrumented
# library and is linked dynamically (the sanitizer run-times need that).
#
# C++ exceptions stay on: the one error type of the program travels as one.

option(MERVANTIC_STATIC "Link mervantic statically (libc and the C++ run-time included)" ON)

# -O3 unless the build asked for no optimisation at all (a Debug build is for the
# debugger); it comes after the build type's flags, so it also wins over the -O2
# of a RelWithDebInfo build. -O3 pays here: its wider inlining takes about 750 of
# the 25 thousand instructions of a normal run (about 3%) against -O2.
set(MERVANTIC_RELEASE_COMPILE_OPTIONS -ffunction-sections -fdata-sections
    $<$<NOT:$<CONFIG:Debug>>:-O3>)
set(MERVANTIC_RELEASE_LINK_OPTIONS -Wl,--gc-sections -Wl,-O1)

if(MERVANTIC_SANITIZE OR MERVANTIC_FUZZERS)
  # Instrumented builds: keep the program linked as the tests are.
  set(MERVANTIC_RELEASE_INSTRUMENTED ON)
else()
  set(MERVANTIC_RELEASE_INSTRUMENTED OFF)
endif()

if(NOT MERVANTIC_RELEASE_INSTRUMENTED)
  # The program's own copy of the library, compiled for the release.
  add_library(mervantic_release_core STATIC EXCLUDE_FROM_ALL ${MERVANTIC_SOURCES})
  target_include_directories(mervantic_release_core PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(mervantic_release_core PUBLIC _GNU_SOURCE)
  target_compile_options(mervantic_release_core PRIVATE
                         ${MERVANTIC_WARNINGS} ${MERVANTIC_RELEASE_COMPILE_OPTIONS})
  # Replaces the link to mervantic_core made beside the target's definition.
  set_property(TARGET mervantic PROPERTY LINK_LIBRARIES mervantic_release_core)

  include(CheckIPOSupported)
  check_ipo_supported(RESULT MERVANTIC_RELEASE_LTO OUTPUT MERVANTIC_RELEASE_LTO_OUTPUT LANGUAGES CXX)
  if(MERVANTIC_RELEASE_LTO)
    set_property(TARGET mervantic mervantic_release_core PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "mervantic: no link-time optimisation (${MERVANTIC_RELEASE_LTO_OUTPUT})")
  endif()
endif()

target_compile_options(mervantic PRIVATE ${MERVANTIC_RELEASE_COMPILE_OPTIONS})
target_link_options(mervantic PRIVATE ${MERVANTIC_RELEASE_LINK_OPTIONS})
if(MERVANTIC_FUZZERS AND NOT MERVANTIC_SANITIZE)
  # The fuzzer build instruments the library without linking the sanitizer
  # run-times into everything; the program needs them too.
  target_link_options(mervantic PRIVATE -fsanitize=address,undefined)
endif()

if(MERVANTIC_STATIC AND NOT MERVANTIC_RELEASE_INSTRUMENTED)
  # -static (not -static-pie): a fixed-address executable that does not relocate
  # itself at start-up either.
  target_link_options(mervantic PRIVATE -static)
endif()
