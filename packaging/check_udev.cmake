# Checks the udev rules file RULES and the list of its devices in README: every rule gives
# one USB serial device (its USB parent's vendor and product) to the user at the seat, the
# file's name sorts before systemd's 73-seat-late.rules (which turns the tag into access),
# and the README's table names exactly the devices the file does.
# Run as: cmake -DRULES=... -DREADME=... [-DUDEVADM=...] -P check_udev.cmake

foreach(var RULES README)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

get_filename_component(name ${RULES} NAME)
if(NOT name STRLESS "73-seat-late.rules")
  message(FATAL_ERROR "${name} does not sort before 73-seat-late.rules: its tag would come too late")
endif()

# udev's own reading of the file, where this udevadm has it (systemd 253 and later; Debian
# 12's has not): the line check below runs either way.
if(UDEVADM)
  execute_process(COMMAND ${UDEVADM} verify --help RESULT_VARIABLE has_verify OUTPUT_QUIET
                  ERROR_QUIET)
  if(has_verify EQUAL 0)
    execute_process(COMMAND ${UDEVADM} verify ${RULES} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "udevadm verify ${name} failed (${rc}):\n${out}")
    endif()
  endif()
endif()

set(rule_re [[^SUBSYSTEM=="tty", ATTRS\{idVendor\}=="([0-9a-f][0-9a-f][0-9a-f][0-9a-f])", ATTRS\{idProduct\}=="([0-9a-f][0-9a-f][0-9a-f][0-9a-f])", TAG\+="uaccess"$]])
file(STRINGS ${RULES} lines)
set(from_rules)
set(n 0)
foreach(line IN LISTS lines)
  math(EXPR n "${n} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "${rule_re}")
    message(FATAL_ERROR "${name}:${n} is not SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"....\", "
                        "ATTRS{idProduct}==\"....\", TAG+=\"uaccess\":\n  ${line}")
  endif()
  list(APPEND from_rules "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
endforeach()
if(NOT from_rules)
  message(FATAL_ERROR "${name} gives no device")
endif()

# The README's table: the rows between the section's heading and the next heading.
file(STRINGS ${README} readme)
set(in_section OFF)
set(from_readme)
foreach(line IN LISTS readme)
  if(line MATCHES "^#+ ")
    if(line MATCHES "^### Boards without the dialout group")
      set(in_section ON)
    else()
      set(in_section OFF)
    endif()
  elseif(in_section AND line MATCHES "^\\|.*`([0-9a-f][0-9a-f][0-9a-f][0-9a-f]:[0-9a-f][0-9a-f][0-9a-f][0-9a-f])`")
    list(APPEND from_readme ${CMAKE_MATCH_1})
  endif()
endforeach()

if(NOT from_readme)
  message(FATAL_ERROR "the README has no table of vendor:product IDs under "
                      "\"### Boards without the dialout group\"")
endif()
foreach(list from_rules from_readme)
  set(unique ${${list}})
  list(REMOVE_DUPLICATES unique)
  if(NOT "${unique}" STREQUAL "${${list}}")
    message(FATAL_ERROR "a device is named twice in ${list}: ${${list}}")
  endif()
  list(SORT ${list})
endforeach()
if(NOT from_rules STREQUAL from_readme)
  message(FATAL_ERROR "the README lists other devices than ${name}\n"
                      "  ${name}: ${from_rules}\n  README: ${from_readme}")
endif()
