# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made with `cpack -G DEB` in the build tree. Its
# dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps), not from a hand-kept list.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ctlinstall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ctlinstall developers <ctlinstall@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "script-driven full-screen text-mode installer")
set(CPACK_PACKAGE_DESCRIPTION "ctlinstall reads the control file install.ctl from the root of a
distribution disk and installs the product it describes: it shows the
control file's screens and menus, asks for each disk by its volume label,
copies and expands the disks' files, and updates win.ini, CONFIG.SYS and
AUTOEXEC.BAT. Disks are directories or FAT floppy images; drive C: is a
directory of the host.

The package also holds progent, which adds an entry to the desktop program
list, proglist to show that list, ctlmkdisk to make floppy images,
ctlpack and ctlunpack to make and expand compressed distribution files,
ctlcheck to check a control file and its disks, and ctlextract to list,
test or extract a product's files without installing it.
install.ctl(5) describes the control-file language.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

# What Debian asks of every package's documentation directory.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
  ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog
          > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README with what it links to, in the same places as in the source
# tree, so that its links work where it is installed.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/control-file.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

include(CPack)
