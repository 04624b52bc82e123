# The Linux edition as installed on Debian: `cmake --install` puts the
# program and its desktop files under the prefix, `cpack -G DEB` makes the
# package. Included by CMakeLists.txt where the GTK edition is built.

include(GNUInstallDirs)
set(PELORIN_APP_ID org.karvesta.Pelorin) # the bus name, the desktop entry, the Wayland app id
# The package's version is CPack's (major.minor.patch unless set before),
# then the packaging's own release.
if(NOT DEFINED CPACK_PACKAGE_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
endif()
set(PELORIN_DEB_RELEASE 1)
set(PELORIN_DEB_VERSION ${CPACK_PACKAGE_VERSION}-${PELORIN_DEB_RELEASE})
set(PELORIN_PKG ${CMAKE_BINARY_DIR}/package)
find_program(GZIP gzip REQUIRED)

# The icon for the desktop's icon theme: the SVG, and PNGs of it (the window
# takes one of them too, through the resource bundle).
set(PELORIN_ICONS)
foreach(size 16 24 32 48 64 128 256 512)
  set(folder ${PELORIN_PKG}/icons/${size}x${size})
  set(png ${folder}/${PELORIN_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png
            --output ${png} ${CMAKE_SOURCE_DIR}/resources/icon.svg
    DEPENDS resources/icon.svg
    VERBATIM)
  list(APPEND PELORIN_ICONS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES resources/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${PELORIN_APP_ID}.svg)

# The manual page and the Debian changelog, compressed without a time stamp.
configure_file(resources/deb/changelog.in ${PELORIN_PKG}/changelog.Debian @ONLY)
# Both name the copyright year of CMakeLists.txt.
configure_file(resources/pelorin.1.in ${PELORIN_PKG}/pelorin.1 @ONLY)
configure_file(resources/deb/copyright.in ${PELORIN_PKG}/copyright @ONLY)
set(PELORIN_MAN_GZ ${PELORIN_PKG}/pelorin.1.gz)
set(PELORIN_CHANGELOG_GZ ${PELORIN_PKG}/changelog.Debian.gz)
add_custom_command(OUTPUT ${PELORIN_MAN_GZ}
  COMMAND ${GZIP} -n -9 -c ${PELORIN_PKG}/pelorin.1 > ${PELORIN_MAN_GZ}
  DEPENDS ${PELORIN_PKG}/pelorin.1)
add_custom_command(OUTPUT ${PELORIN_CHANGELOG_GZ}
  COMMAND ${GZIP} -n -9 -c ${PELORIN_PKG}/changelog.Debian > ${PELORIN_CHANGELOG_GZ}
  DEPENDS ${PELORIN_PKG}/changelog.Debian)
add_custom_target(pelorin_desktop_files ALL DEPENDS ${PELORIN_ICONS} ${PELORIN_MAN_GZ} ${PELORIN_CHANGELOG_GZ})

configure_file(resources/${PELORIN_APP_ID}.metainfo.xml.in ${PELORIN_PKG}/${PELORIN_APP_ID}.metainfo.xml @ONLY)

# `cmake --install` strips the program as cpack does (the build keeps its
# debugging information); `cmake --install --strip` is then the default.
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP TRUE)\nendif()")
install(TARGETS pelorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${PELORIN_GTK_PROGRAM} ${PELORIN_COMMAND_PROGRAM} RUNTIME DESTINATION ${PELORIN_GTK_PROGRAM_DIR})
install(FILES resources/${PELORIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PELORIN_PKG}/${PELORIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PELORIN_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/completion/pelorin DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PELORIN_PKG}/copyright ${PELORIN_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelorin)
install(FILES resources/deb/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME pelorin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorin)
set(CPACK_PACKAGE_VENDOR "Karvesta")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clicks the mouse at one point of the screen, every period")
set(CPACK_PACKAGE_INSTALL_DIRECTORY pelorin)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pelorin developers <pelorin@karvesta.example>")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PELORIN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELORIN_HOME_URL})
# Below the summary, which cpack puts first; a line holding only "." is an
# empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pelorin clicks the mouse for you at one point of the screen, once every
period. Point at the target, press Enter in any program to fix the point,
choose a single or a double click of the left button and a period in
milliseconds, and start; Pelorin clicks there every period until Ctrl+A
is pressed, again in any program.
.
For scripts, pelorin click clicks with no window: at a point given with
--at (or where the pointer is, on X11), with the left, right or middle
button, single or double, every period (drawn around it with --jitter),
a number of times (--count) or for a time (--for), until pelorin --stop,
Ctrl+C, or Ctrl+A where the desktop gives programs keys.
.
The commands pelorin --fix, pelorin --stop and pelorin --start do what
Enter, Ctrl+A and the start button do, from a terminal or a key binding.
Pelorin runs on X11, and as a Wayland client on wlroots desktops (sway,
river, labwc, Hyprland) and on GNOME and KDE Plasma through the desktop
portals.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries are found by dpkg-shlibdeps; the update link opens the home
# page through GTK (GIO's handler for https), which needs no other package.
# The window's texts are Chinese: a font that has them. GNOME and KDE
# Plasma on Wayland let programs click only through the desktop portal
# (reached over D-Bus, so no library pulls it in); X11 and wlroots need
# none. The portal backend is each desktop's own and comes with it (GNOME
# and Plasma install theirs); recommending one would put GNOME's on every
# other desktop, where it does nothing, so the backends are suggested.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-desktop-portal")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-desktop-portal-gnome | xdg-desktop-portal-kde")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
