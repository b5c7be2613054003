# Run by CPack in its staging directory, before the package is made from it:
# the documentation a Debian package carries, the manual page gzipped and the
# program stripped the way Debian strips its executables.

# Only the Debian package: CPack runs this for the source package too
# (CPackSourceConfig.cmake), whose tree holds the sources and no program.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT EXISTS ${root}/bin/mervantic)
  message(FATAL_ERROR "no bin/mervantic under ${root}")
endif()

find_program(gzip gzip REQUIRED)

# gzip -9n: no name and no time stamp inside, so the same input gives the same bytes.
function(gzip_to source target)
  execute_process(COMMAND ${gzip} -9nc ${source} OUTPUT_FILE ${target}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD ${target} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(doc ${root}/share/doc/mervantic)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_MERVANTIC_SOURCE_DIR}/packaging/copyright ${doc}/copyright)
file(CHMOD ${doc}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_to(${CPACK_MERVANTIC_SOURCE_DIR}/packaging/changelog ${doc}/changelog.gz)

set(man ${root}/share/man/man1)
gzip_to(${man}/mervantic.1 ${man}/mervantic.1.gz)
file(REMOVE ${man}/mervantic.1)

set(overrides ${root}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_MERVANTIC_SOURCE_DIR}/packaging/lintian-overrides ${overrides}/mervantic)
file(CHMOD ${overrides}/mervantic PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

execute_process(COMMAND ${CPACK_MERVANTIC_STRIP} --remove-section=.comment --remove-section=.note
                        ${root}/bin/mervantic
                COMMAND_ERROR_IS_FATAL ANY)
