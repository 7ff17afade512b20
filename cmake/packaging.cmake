# The Debian package: `cpack -G DEB` in a build folder (see the README).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VENDOR Tallowin)
set(CPACK_PACKAGE_CONTACT "Kestrova maintainers <maintainers@kestrova.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mouse macro recorder with human-like playback")
set(CPACK_PACKAGE_DESCRIPTION
    "Records pointer moves and clicks and replays them with human-like variation; driven from a local web page, global hotkeys and a tray icon.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kestrova.example)
# Shared libraries are found by dpkg-shlibdeps; what is started or read at run time is not.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, ca-certificates")
include(CPack)
