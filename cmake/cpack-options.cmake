# Read by CPack for each package it makes (CPACK_PROJECT_CONFIG_FILE): the Debian
# package installs under /usr; the source package keeps the tree at its top.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
