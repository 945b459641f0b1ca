# Installs the build BUILD_DIR into the scratch prefix PREFIX and fails unless
# exactly the user-facing files arrive and the desktop entry names them.
# Run as: cmake -DBUILD_DIR=... -DPREFIX=... -DDATAROOT=share -DMANDIR=share/man
#   -P check_install.cmake

foreach(var BUILD_DIR PREFIX DATAROOT MANDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${err}")
endif()

set(expected
    bin/morvane
    bin/morvane-cli
    bin/quillrune-sim
    ${DATAROOT}/applications/morvane.desktop
    ${DATAROOT}/doc/morvane/changelog.gz
    ${DATAROOT}/doc/morvane/copyright
    ${DATAROOT}/icons/hicolor/64x64/apps/morvane.png
    ${DATAROOT}/icons/hicolor/scalable/apps/morvane.svg
    ${DATAROOT}/mime/packages/morvane.xml
    lib/udev/rules.d/70-morvane.rules
    ${MANDIR}/man1/morvane.1.gz
    ${MANDIR}/man1/morvane-cli.1.gz
    ${MANDIR}/man1/quillrune-sim.1.gz)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  message(FATAL_ERROR "installed files differ\n  unexpected: ${extra}\n  missing: ${missing}")
endif()

# The menu launches Exec from PATH and looks Icon up in the icon theme.
file(STRINGS ${PREFIX}/${DATAROOT}/applications/morvane.desktop entry)
foreach(key Exec Icon)
  set(value "")
  foreach(line IN LISTS entry)
    if(line MATCHES "^${key}=(.*)$")
      set(value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(value STREQUAL "")
    message(FATAL_ERROR "the desktop entry has no ${key}=")
  endif()
  set(${key} ${value})
endforeach()
# A file opened from a file manager reaches the program as its one argument.
if(NOT Exec MATCHES "^([^ ]+) %f$")
  message(FATAL_ERROR "the desktop entry's Exec '${Exec}' is not 'PROGRAM %f'")
endif()
set(program ${CMAKE_MATCH_1})
if(NOT EXISTS ${PREFIX}/bin/${program})
  message(FATAL_ERROR "the desktop entry runs '${program}', which is not installed in bin")
endif()
# The entry opens the file type the package declares, and that type is the listings'.
file(READ ${PREFIX}/${DATAROOT}/mime/packages/morvane.xml mime)
if(NOT mime MATCHES "<mime-type type=\"([^\"]+)\">")
  message(FATAL_ERROR "morvane.xml declares no MIME type")
endif()
set(type ${CMAKE_MATCH_1})
# Read whole: as a CMake list the line would lose its ";".
file(READ ${PREFIX}/${DATAROOT}/applications/morvane.desktop desktop)
if(NOT desktop MATCHES "\nMimeType=${type};\n")
  message(FATAL_ERROR "the desktop entry has no line MimeType=${type}; for morvane.xml's type")
endif()
if(NOT mime MATCHES "<glob pattern=\"\\*\\.qrun\"/>")
  message(FATAL_ERROR "morvane.xml gives ${type} no glob *.qrun")
endif()
foreach(icon scalable/apps/${Icon}.svg 64x64/apps/${Icon}.png)
  if(NOT EXISTS ${PREFIX}/${DATAROOT}/icons/hicolor/${icon})
    message(FATAL_ERROR "the desktop entry's icon '${Icon}' has no file hicolor/${icon}")
  endif()
endforeach()

# A PNG that is not 64x64 would be ignored by the icon theme for that size.
file(READ ${PREFIX}/${DATAROOT}/icons/hicolor/64x64/apps/morvane.png head LIMIT 24 HEX)
if(NOT head MATCHES "^89504e470d0a1a0a0000000d49484452(........)(........)$")
  message(FATAL_ERROR "the 64x64 icon is not a PNG")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "00000040" OR NOT CMAKE_MATCH_2 STREQUAL "00000040")
  message(FATAL_ERROR "the 64x64 icon is ${CMAKE_MATCH_1} by ${CMAKE_MATCH_2} (hex), not 64x64")
endif()

file(REMOVE_RECURSE ${PREFIX})
