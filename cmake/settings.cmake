# What every target is compiled and linked with, in one place. Each target links
# these privately, so that a setting reaches only the targets that ask for it:
#
#   mervantic_settings       every target: the include directory (the tree's root),
#                            _GNU_SOURCE and _FILE_OFFSET_BITS=64 (a 64-bit off_t on
#                            32-bit targets too, whatever flags a packager passes),
#                            clang's DWARF version, and the sanitizer
#                            (MERVANTIC_SANITIZE) and fuzzer coverage (MERVANTIC_FUZZERS)
#                            flags
#   mervantic_warnings       the program's code (mervantic_core and mervantic)
#   mervantic_test_warnings  the test code (tests/support, the test executables)
#
# The benchmarks take mervantic_settings alone. MERVANTIC_WERROR turns both sets of
# warnings into errors. The release build's own flags are in cmake/release.cmake.

add_library(mervantic_settings INTERFACE)
target_include_directories(mervantic_settings INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(mervantic_settings INTERFACE _GNU_SOURCE _FILE_OFFSET_BITS=64)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # DWARF 4: the debuggers and valgrind of Debian 12 read it fully.
  target_compile_options(mervantic_settings INTERFACE -gdwarf-4)
endif()

if(MERVANTIC_SANITIZE)
  target_compile_options(mervantic_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(mervantic_settings INTERFACE -fsanitize=address,undefined)
endif()

if(MERVANTIC_FUZZERS)
  # Coverage for the fuzzers over the whole library; the fuzz targets add the
  # fuzzer's main, and the program the sanitizer run-times (cmake/release.cmake).
  target_compile_options(mervantic_settings INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()

add_library(mervantic_warnings INTERFACE)
target_compile_options(mervantic_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)

# Tests keep the common warnings; the conversion and shadow checks are for the program.
add_library(mervantic_test_warnings INTERFACE)
target_compile_options(mervantic_test_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wimplicit-fallthrough -Wno-dangling-else)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O3 (the Release type) warns of overlapping copies inside the standard
  # library's string concatenation that cannot happen.
  target_compile_options(mervantic_test_warnings INTERFACE -Wno-restrict)
endif()

if(MERVANTIC_WERROR)
  target_compile_options(mervantic_warnings INTERFACE -Werror)
  target_compile_options(mervantic_test_warnings INTERFACE -Werror)
endif()

# What the system has of the calls and linker options not every one has.
include(${CMAKE_CURRENT_LIST_DIR}/platform.cmake)
