# Installation beyond the three programs (their install rules sit next to their
# targets): the desktop entry, the icon, the listing's file type, the udev rules, and the
# Debian package built by CPack.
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
# Listings (*.qrun) as a file type, which the desktop entry opens.
install(FILES ${_pkg_dir}/morvane.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages)
# The boards' serial devices for the user at the seat, with no group to join. udev reads
# lib/udev/rules.d under /usr (the package's prefix), not under CMAKE_INSTALL_LIBDIR, which
# names a multiarch folder there.
install(FILES ${_pkg_dir}/70-morvane.rules DESTINATION lib/udev/rules.d)

# Who answers for the package, in the package and in its changelog.
set(MORVANE_MAINTAINER "Morvane developers <morvane@example.org>")
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(MORVANE_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
else()
  set(MORVANE_PACKAGE_VERSION
      ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
endif()

# gzip -9n: the most compression, and no name or time stamp in the file, so a build makes
# the same bytes each time (as Debian asks of documentation).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_doc_out ${CMAKE_BINARY_DIR}/packaging/doc)

# The Debian changelog of this native package.
configure_file(${_pkg_dir}/changelog.in ${_doc_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${_doc_out}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nfk ${_doc_out}/changelog
  DEPENDS ${_doc_out}/changelog
  VERBATIM)

# A manual page per program, made from its --help by help2man while building, so the two
# cannot disagree. Without help2man there are none, and the install layout test says so.
find_program(HELP2MAN_PROGRAM help2man)
set(_manpages)
if(HELP2MAN_PROGRAM)
  set(_what_morvane "program editor and live bench for Quillrune microcontroller boards")
  set(_what_morvane-cli "list ports, send listings and log values of Quillrune boards")
  set(_what_quillrune-sim "simulated Quillrune board behind a pseudo-terminal")
  # morvane-cli's top-level --help only lists its commands: each command's own --help (its
  # options and examples) goes into the page as a section of its own.
  set(_cli_commands ports send log ping stop go set)
  set(_include_morvane-cli ${_doc_out}/morvane-cli-commands.h2m)
  add_custom_command(
    OUTPUT ${_include_morvane-cli}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:morvane-cli> "-DCOMMANDS=${_cli_commands}"
            -DOUTPUT=${_include_morvane-cli} -P ${_pkg_dir}/manpage_commands.cmake
    DEPENDS morvane-cli ${_pkg_dir}/manpage_commands.cmake
    COMMENT "Collecting the help of morvane-cli's commands"
    VERBATIM)
  foreach(_prog morvane morvane-cli quillrune-sim)
    set(_page ${_doc_out}/${_prog}.1)
    set(_include)
    if(DEFINED _include_${_prog})
      set(_include --include=${_include_${_prog}})
    endif()
    add_custom_command(
      OUTPUT ${_page}.gz
      # --help needs no display; a sanitizer build must not fail on what it finds at exit.
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              ${HELP2MAN_PROGRAM} --no-info --section=1
              --version-string=${MORVANE_PACKAGE_VERSION} "--name=${_what_${_prog}}"
              ${_include} --output=${_page} $<TARGET_FILE:${_prog}>
      COMMAND ${GZIP_PROGRAM} -9nf ${_page}
      DEPENDS ${_prog} ${_include_${_prog}}
      COMMENT "Writing the manual page of ${_prog}"
      VERBATIM)
    list(APPEND _manpages ${_page}.gz)
  endforeach()
  install(FILES ${_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man was not found: no manual pages (scripts/install-deps.sh installs it)")
endif()
add_custom_target(morvane-docs ALL DEPENDS ${_doc_out}/changelog.gz ${_manpages})
install(FILES ${_doc_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)

# Installing into a scratch prefix must give exactly the files a user gets:
# catches a test or tool that gains an install rule, and a program, entry or
# icon that loses one or no longer matches the desktop entry's Exec and Icon.
add_test(NAME packaging_install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DPREFIX=${CMAKE_BINARY_DIR}/packaging/install-check
                 -DDATAROOT=${CMAKE_INSTALL_DATAROOTDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR}
                 -P ${_pkg_dir}/check_install.cmake)

# The udev rules: each line's form (and udev's own reading where udevadm can verify), the
# order against systemd's rules, and the README's list of the same devices.
find_program(UDEVADM_PROGRAM udevadm PATHS /usr/bin /bin /usr/sbin /sbin)
add_test(NAME packaging_udev_rules
         COMMAND ${CMAKE_COMMAND} -DRULES=${_pkg_dir}/70-morvane.rules
                 -DREADME=${PROJECT_SOURCE_DIR}/README.md -DUDEVADM=${UDEVADM_PROGRAM}
                 -P ${_pkg_dir}/check_udev.cmake)

# --- Debian package: cd <build> && cpack -G DEB --------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "Morvane developers")
set(CPACK_PACKAGE_CONTACT "${MORVANE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${MORVANE_PACKAGE_VERSION})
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) derives the run-time dependencies from the
# binaries; the Qt platform and JPEG plugins ship in libqt6gui6, which that
# already names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt SQL loads its SQLite driver as a plugin, which that scan cannot see: the experiment file
# needs it. CPack adds the scanned dependencies to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# Debug info stays in the build tree; the package carries stripped programs.
set(CPACK_STRIP_FILES ON)
# Independent of the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# The package as Debian's own checker sees it: cpack into a scratch folder, then lintian;
# an error or a warning fails the test. Without lintian the test is still there and fails
# (scripts/install-deps.sh installs it).
find_program(LINTIAN_PROGRAM lintian)
add_test(NAME packaging_deb_lintian
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                 -DWORK=${CMAKE_BINARY_DIR}/packaging/deb-check -DLINTIAN=${LINTIAN_PROGRAM}
                 -DCPACK=${CMAKE_CPACK_COMMAND} -P ${_pkg_dir}/check_deb.cmake)
set_tests_properties(packaging_deb_lintian PROPERTIES TIMEOUT 600)
