# Runs a program with the GL driver taken away (LIBGL_DRIVERS_PATH names an
# empty folder, so Mesa's loader finds no driver) and checks that it fails
# the way it should: with status EXPECTED_STATUS, not a crash, and with
# every regular expression of EXPECTED (a ;-list) in what it wrote.
#   cmake -DPROGRAM=<file> -DARGS=<;-list> -DWORK_DIR=<dir> -DEXPECTED_STATUS=<n>
#         -DEXPECTED=<;-list> -P without-gl-driver.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/no-driver" "${WORK_DIR}/tmp")
# Its own temporary folder: files the program makes there cannot meet those
# of another run of it.
set(ENV{TMPDIR} "${WORK_DIR}/tmp")
set(ENV{LIBGL_DRIVERS_PATH} "${WORK_DIR}/no-driver")
# The status is the program's own: the leak check of a sanitizer build (which
# finds the font library's configuration at every exit of a program that
# draws text) would end it with 1 whatever it returned.
if(DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
else()
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                TIMEOUT 300)
set(all "${out}${err}")
if(NOT status STREQUAL "${EXPECTED_STATUS}")
  message(FATAL_ERROR "${PROGRAM} ended with '${status}', not ${EXPECTED_STATUS}, without a GL driver:\n${all}")
endif()
foreach(pattern ${EXPECTED})
  if(NOT all MATCHES "${pattern}")
    message(FATAL_ERROR "${PROGRAM} did not say '${pattern}' without a GL driver:\n${all}")
  endif()
endforeach()
message(STATUS "${PROGRAM} failed as it should without a GL driver (status ${status})")
