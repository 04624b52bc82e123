# The Windows release: Pelorin.exe with its licence and a README for users,
# as a zip and as a per-user installer (NSIS), each with its SHA-256 sum.
#   cd build/windows && cpack -G "ZIP;NSIS"
# The installer needs no administrator rights: it installs under
# %LOCALAPPDATA%\Programs\Pelorin and registers its uninstaller for the
# current user only (resources/windows/NSIS.template.in).

set(PELORIN_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)
# Windows users read these in Notepad: CRLF line ends, and the README (it
# names the window's Chinese buttons) starts with a UTF-8 byte order mark
# so that older Notepads do not take it for the local code page.
set(pelorin_readme_in ${CMAKE_SOURCE_DIR}/resources/windows/README.txt.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pelorin_readme_in})
file(READ ${pelorin_readme_in} pelorin_readme)
string(ASCII 239 187 191 pelorin_bom)
file(CONFIGURE OUTPUT ${PELORIN_PACKAGE_FILES}/README.txt CONTENT "${pelorin_bom}${pelorin_readme}" @ONLY
     NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${PELORIN_PACKAGE_FILES}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS Pelorin RUNTIME DESTINATION .)
install(FILES ${PELORIN_PACKAGE_FILES}/README.txt ${PELORIN_PACKAGE_FILES}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME Pelorin)
set(CPACK_PACKAGE_VENDOR "Karvesta")
# For the installer's version block (NSIS.template.in).
set(CPACK_PELORIN_COPYRIGHT_YEAR "${PELORIN_COPYRIGHT_YEAR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clicks the mouse at one point of the screen, every period")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PELORIN_HOME_URL}")
# All four numbers, as in the version block (the installer's needs four).
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "Pelorin-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Pelorin)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Pelorin)
set(CPACK_RESOURCE_FILE_LICENSE ${PELORIN_PACKAGE_FILES}/LICENSE.txt)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# Our own installer script (the stock one installs for all users and asks
# for administrator rights); CPack looks for it in CMAKE_MODULE_PATH.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_SOURCE_DIR}/resources/windows)
set(CPACK_NSIS_PACKAGE_NAME "Pelorin")
set(CPACK_NSIS_DISPLAY_NAME "Pelorin")
set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/resources/pelorin.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/resources/pelorin.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME Pelorin.exe)
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_URL_INFO_ABOUT "${PELORIN_HOME_URL}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_EXECUTABLE makensis)

include(CPack)
