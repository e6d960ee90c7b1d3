# Compiles record_text_refusals.cpp as it is (must succeed) and with each refusal defined
# (must fail with its diagnostic). Arguments: -DCXX=compiler -DSOURCE_DIR=project root.
set(flags -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I${SOURCE_DIR}/src)
set(file ${SOURCE_DIR}/tests/abi/record_text_refusals.cpp)

execute_process(COMMAND ${CXX} ${flags} ${file} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "record_text_refusals.cpp does not compile as it is:\n${errors}")
endif()

# Refusal and a pattern of its diagnostic that GCC and clang both print.
set(refusals
  "STRING_AS_WORDING|TFixedWording"
  "TEMPORARY_AS_WORDING|TFixedWording"
  "VIEW_AS_WORDING|constant expression"
  "POINTER_AS_WORDING|constant expression"
  "LOCAL_ARRAY_AS_WORDING|constant expression"
  "TEXT_OUTSIDE_RECORD|private"
  "HOLDER_OUTSIDE_RECORD|private"
  "TEXT_COPY|deleted"
  "WRITE_ORDER|texts out of the parser's order")
foreach(entry ${refusals})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 pattern)
  execute_process(COMMAND ${CXX} ${flags} -DKORVEX_REFUSE_${name} ${file} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0)
    message(FATAL_ERROR "KORVEX_REFUSE_${name} compiles; it must not")
  endif()
  if(NOT errors MATCHES "${pattern}")
    message(FATAL_ERROR "KORVEX_REFUSE_${name} fails, but not with \"${pattern}\":\n${errors}")
  endif()
  message(STATUS "refused: ${name}")
endforeach()
