# Installation and the Debian package.
#
#   cmake --install BUILD [--prefix PREFIX]   PREFIX/bin/mervantic, PREFIX/share/man/man1/mervantic.1
#   (cd BUILD && cpack -G DEB)                mervantic_VERSION_ARCH.deb, installing under /usr
#
# The package also holds usr/share/doc/mervantic/copyright and changelog.gz, has the
# manual page gzipped, and strips the program as Debian's own packages are stripped
# (cmake/package-files.cmake does that in CPack's staging directory).

include(GNUInstallDirs)

install(TARGETS mervantic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/mervantic.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mervantic)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Mervantic developers <dev@mervantic.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows and changes the total kept in system.dat")
set(CPACK_PACKAGE_DESCRIPTION
    "Mervantic is a small console utility that shows and changes one counter, the\n"
    "system total: a signed 32-bit number stored at byte offset 3 of the file\n"
    "system.dat in the current directory. It prints the old total, reads a new\n"
    "value on one edited input line (decimal, with exponents, or hexadecimal and\n"
    "octal), writes it back, reads the file again and confirms the value that now\n"
    "stands in it. Every other byte of the file is left as it was.\n"
    "\n"
    "It works on a terminal, with a small line editor, and with standard input\n"
    "and output redirected.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Under /usr for the Debian package (cmake/cpack-options.cmake, read by CPack for each
# package it makes, so that the source package keeps its files at its top).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)
# The executable is stripped by cmake/package-files.cmake, not by CPack's plain strip.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-files.cmake)
# Read by cmake/package-files.cmake.
set(CPACK_MERVANTIC_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_MERVANTIC_STRIP ${CMAKE_STRIP})

set(CPACK_DEBIAN_PACKAGE_NAME mervantic)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mervantic developers <dev@mervantic.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies are those dpkg-shlibdeps finds (the C library; none for the fully
# static executable).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# `cpack --config CPackSourceConfig.cmake`: a snapshot of the working tree as it is,
# uncommitted files included, as mervantic-VERSION-Source.tar.gz; the build trees
# (build*/ as .gitignore has them) are left out. cmake/package-files.cmake, CPack's
# pre-build script, acts on the Debian package only: run on the source package it
# found no program there and failed the run. The release tarball is not
# this one: tools/release.sh makes it, from the committed tree, reproducibly.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.cache/" "^${PROJECT_SOURCE_DIR}/build[^/]*/"
    "^${PROJECT_BINARY_DIR}/" "/compile_commands\\.json$" "\\.swp$" "~$")

include(CPack)
