# Configures floors/ afresh with one library (LIBRARY) and its DEPS (DEPS,
# comma-separated) and checks that the configuration was refused when
# REFUSED is yes, with a message naming both libraries, and went through
# when it is no.
file(REMOVE_RECURSE ${WORK_DIR})
string(REPLACE "," ";" dep_list "${DEPS}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/floors -B ${WORK_DIR}
          -DQV_SOURCE_ROOT=${QV_SOURCE_ROOT} -DCASE_LIBRARY=${LIBRARY} "-DCASE_DEPS=${dep_list}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(REFUSED STREQUAL "yes")
  if(result EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} with DEPS ${DEPS} configured, but must be refused:\n${all}")
  endif()
  # The refusal names the library, and the library it must not name (the
  # last of the DEPS in every refused case).
  list(GET dep_list -1 culprit)
  if(NOT all MATCHES "${LIBRARY}" OR (NOT all MATCHES "${culprit}" AND NOT all MATCHES "QV_APP_FLOORS"))
    message(FATAL_ERROR "the refusal does not name ${LIBRARY} and ${culprit}:\n${all}")
  endif()
  message(STATUS "refused as it must be:\n${all}")
else()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} with DEPS ${DEPS} was refused:\n${all}")
  endif()
endif()
