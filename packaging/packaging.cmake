# Installation beyond the three programs (their install rules sit next to their
# targets): the desktop entry, the icon, and the Debian package built by CPack.
# Nothing else is installed: tests, benchmarks, static libraries and the
# drawing tools stay in the build tree.

include(GNUInstallDirs)

set(_pkg_dir ${CMAKE_CURRENT_LIST_DIR})

# The 64x64 PNG is rendered from the SVG at build time, so the two cannot
# disagree. The renderer reads only the SVG subset the icon uses (QtSvg is not
# a dependency of ours).
add_executable(morvane-drawicon ${_pkg_dir}/drawicon.cpp)
target_link_libraries(morvane-drawicon PRIVATE Qt6::Gui)
set_target_properties(morvane-drawicon PROPERTIES AUTOMOC OFF)

set(_icon_png ${CMAKE_BINARY_DIR}/packaging/morvane.png)
add_custom_command(
  OUTPUT ${_icon_png}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND morvane-drawicon ${_pkg_dir}/morvane.svg ${_icon_png} 64
  DEPENDS morvane-drawicon ${_pkg_dir}/morvane.svg
  COMMENT "Rendering the 64x64 application icon"
  VERBATIM)
add_custom_target(morvane-icon ALL DEPENDS ${_icon_png})

install(FILES ${_pkg_dir}/morvane.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${_pkg_dir}/morvane.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${_icon_png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/64x64/apps)
# The licence, where Debian looks for it.
install(FILES ${_pkg_dir}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)

# Installing into a scratch prefix must give exactly the files a user gets:
# catches a test or tool that gains an install rule, and a program, entry or
# icon that loses one or no longer matches the desktop entry's Exec and Icon.
add_test(NAME packaging_install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DPREFIX=${CMAKE_BINARY_DIR}/packaging/install-check
                 -DDATAROOT=${CMAKE_INSTALL_DATAROOTDIR}
                 -P ${_pkg_dir}/check_install.cmake)

# --- Debian package: cd <build> && cpack -G DEB --------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "Morvane developers")
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "program editor and live bench for Quillrune microcontroller boards")
# Wrapped by hand: the control file keeps these lines as they are.
set(CPACK_PACKAGE_DESCRIPTION
    "Morvane talks to small microcontroller boards (Pico, Nano, Tiny, CH32)
that run the Quillrune firmware, over one USB serial port at 1,000,000 baud.

The program editor builds a board program from 58 instruction buttons,
resolves its labels on every edit, saves and reopens listings and sends
them to the board to run or to store in EEPROM. The bench sets and polls
the board's variables, pins, ADC and PWM, sends waveform tables and plots
live data. morvane-cli lists ports, sends listings and logs streams from
a terminal or a script.

The package also holds quillrune-sim, a simulated board behind a
pseudo-terminal, for use without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Morvane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) derives the run-time dependencies from the
# binaries; the Qt platform and JPEG plugins ship in libqt6gui6, which that
# already names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug info stays in the build tree; the package carries stripped programs.
set(CPACK_STRIP_FILES ON)
# Independent of the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
