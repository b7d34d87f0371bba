# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by CPack: `cpack -G DEB` in a build folder (scripts/package does it
# all). It holds everything `cmake --install` puts under /usr, and the Debian package's own
# changelog and copyright (the install component "debian").

set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelvaro developers")
set(CPACK_PACKAGE_CONTACT "The Kelvaro developers <developers@kelvaro.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kelvaro.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "volume controller with named volume levels")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The program's own install rules and the Debian documents, nothing else.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_STRIP_FILES ON)
# Values reach CPackConfig.cmake as they are written here (the description has quotes).
set(CPACK_VERBATIM_VARIABLES ON)
# Folders the package creates are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME kelvaro)
# 1.0.0.1 is the program's version, -1 the first package of it: the changelog in
# res/debian/changelog carries the same.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
# The long description; CPack puts the summary above it and indents it, an empty line becomes
# " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kelvaro is a small volume controller for the Linux desktop. Its one window,
\"Main Volume Controller\", holds a slider and a number box for the master
volume of the speakers (0 to 65535) and a Mute box.

Volume levels can be saved under names of your choice (profiles), recalled
from a list and deleted. The profiles and the window's position are kept in
a small INI settings file.

Kelvaro controls the default output of PulseAudio or of PipeWire's PulseAudio
service, and the sound card's ALSA mixer where no sound server runs.")
# The libraries the program links come from dpkg-shlibdeps; libqt6gui6 among them holds the
# X11 platform plugin (libqxcb) on Debian 12. What the program loads at run time comes here:
# the freedesktop sound theme for the feedback sound, a font with the glyphs of the error
# texts (without it they show as empty boxes), and the two libraries Kelvaro opens only when it
# needs them, which dpkg-shlibdeps therefore cannot see: ALSA's (no sound server) and
# libcanberra (the first sound).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "sound-theme-freedesktop, fonts-ipafont-gothic, libasound2 (>= 1.0.27), libcanberra0 (>= 0.2)")
# libcanberra's PulseAudio output plays the feedback sound through the sound server; the
# Wayland platform plugin lets Kelvaro start in a session without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra-pulse, qt6-wayland")

include(CPack)
