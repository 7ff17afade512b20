# The Windows installer (NSIS, Debian's nsis package) and a zip of the same files:
# `cpack -G NSIS` and `cpack -G ZIP` in the windows build folder (see the README).
set(CPACK_PACKAGE_NAME Kestrova)
set(CPACK_PACKAGE_VENDOR Tallowin)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mouse macro recorder with human-like playback")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kestrova)
# Also the name the installer tests look for (include(CPack) leaves CPACK_PACKAGE_FILE_NAME
# set to the source package's name).
set(KESTROVA_PACKAGE_FILE_NAME "Kestrova-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_PACKAGE_FILE_NAME ${KESTROVA_PACKAGE_FILE_NAME})
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_NSIS_DISPLAY_NAME Kestrova)
set(CPACK_NSIS_PACKAGE_NAME Kestrova)
set(CPACK_NSIS_URL_INFO_ABOUT https://kestrova.example)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer (NSIS's amd64 stub and plugins) for the 64-bit program: the default
# 32-bit stub needs 32-bit Windows support, which Debian's 64-bit Wine has not, and would
# see the 32-bit view of the registry and of Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
# The Start-menu entry starts the program without a console window.
set(CPACK_PACKAGE_EXECUTABLES kestrovaw Kestrova)
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\kestrovaw.exe)
include(CPack)
