# The Debian package: `cpack -G DEB --config build/CPackConfig.cmake` (or `cd build && cpack -G DEB`) after a build.
# The package's dependencies come from dpkg-shlibdeps (dpkg-dev), read from the installed programs.
set(CPACK_PACKAGE_NAME "sarvento")
set(CPACK_PACKAGE_VENDOR "Sarvento")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "satellites.xml builder and file manager for enigma2 satellite receivers")
set(CPACK_PACKAGE_DESCRIPTION
  "Sarvento keeps a catalogue of satellites with their pages on a satellite-listing
website, scrapes their transponder tables into an enigma2 receiver's satellites.xml,
fetches and uploads that file over FTP, and gives a Telnet console and a small FTP
file manager with a remote text editor. The package holds the window (sarvento)
and the command-line program (sarvento-cli).")
set(CPACK_PACKAGE_CONTACT "${SARVENTO_SUPPORT_EMAIL}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sarvento <${SARVENTO_SUPPORT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SARVENTO_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plug-ins at run time, which dpkg-shlibdeps cannot see: X11's comes with libqt6gui6,
# Wayland's is a package of its own (without it the window runs through XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/\\\\.cache/")
include(CPack)
