# Builds text_type_case${CASE}. Case 0 must build; any other case must fail, and with a compiler
# error on the line that follows "#elif TEXT_CASE == ${CASE}" in ${SOURCE}, so that a case
# failing for another reason (a warning, a typo) does not pass.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target text_type_case${CASE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(CASE EQUAL 0)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the control case does not build:\n${out}")
  endif()
  return()
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "case ${CASE} built, but it hands UTF-8 where Text belongs")
endif()
file(READ ${SOURCE} source)
string(FIND "${source}" "\n#elif TEXT_CASE == ${CASE}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no \"#elif TEXT_CASE == ${CASE}\" in ${SOURCE}")
endif()
string(SUBSTRING "${source}" 0 ${at} before)
string(REGEX MATCHALL "\n" breaks "${before}")
list(LENGTH breaks line)
# The text before ends on line breaks+1, the #elif is the next line, the case the one after.
math(EXPR line "${line} + 3")
if(NOT out MATCHES "text_type_check\\.cpp:${line}:[0-9]+: error")
  message(FATAL_ERROR "case ${CASE} failed, but not with an error on line ${line}:\n${out}")
endif()
