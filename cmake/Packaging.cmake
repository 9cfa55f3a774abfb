# The Debian package of Pairpad, built by CPack (see scripts/package).
#
#   cpack -G DEB   ->   pairpad_<version>_<arch>.deb
#
# Its Depends field comes from the shared libraries the binary links against
# (dpkg-shlibdeps), plus the Qt platform plugins, without which no window shows.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pairpad)
set(CPACK_PACKAGE_VERSION ${PAIRPAD_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pairpad developers")
set(CPACK_PACKAGE_CONTACT "The Pairpad developers <pairpad@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text editor showing two plain-text files side by side")
set(CPACK_PACKAGE_DESCRIPTION [[
Pairpad is a small editor for plain text that shows two files side by
side, one in each pane. A synchronising scroll bar between the panes
moves both of them to the same relative place in their files, so that
two versions of a text can be read together.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME pairpad)
# The Debian revision after the version: the newest entry's of debian/changelog,
# which must be an entry of this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/changelog newest_entry LIMIT_COUNT 1)
if(newest_entry MATCHES "^pairpad \\(${PAIRPAD_VERSION}-([0-9]+)\\) ")
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
else()
  message(WARNING "resources/debian/changelog has no entry for ${PAIRPAD_VERSION} on top: ${newest_entry}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Pairpad developers <pairpad@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pairpad.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)

include(CPack)
