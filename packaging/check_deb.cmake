# Builds the Debian package of the build BUILD_DIR into the scratch folder WORK and checks it
# with lintian (LINTIAN): any error or warning fails, and so does a missing lintian.
# Run as: cmake -DBUILD_DIR=... -DWORK=... -DLINTIAN=... -DCPACK=... -P check_deb.cmake

foreach(var BUILD_DIR WORK CPACK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is missing: install it (scripts/install-deps.sh does)")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs ${WORK}/*.deb)
list(LENGTH debs count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack failed (${rc}), packages: ${debs}\n${out}\n${err}")
endif()

# Plugins the shared-library scan cannot see are named by hand: Qt SQL's SQLite driver.
execute_process(COMMAND dpkg-deb -f ${debs} Depends
                RESULT_VARIABLE rc OUTPUT_VARIABLE depends ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT depends MATCHES "(^|, )libqt6sql6-sqlite([,\n ]|$)")
  message(FATAL_ERROR "the package does not depend on libqt6sql6-sqlite: ${depends}${err}")
endif()

# Tags are printed with their kind (E: error, W: warning, I: information); the test fails on
# the first two, which is what lintian --fail-on counts too.
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian on ${debs}:\n${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings (${rc})")
endif()

file(REMOVE_RECURSE ${WORK})
