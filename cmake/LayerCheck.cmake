# The layer check, run by ctest as
#   cmake -DCASES=<cases.cmake> -DWORK=<dir> -DSOURCE_DIR=<tree> -P LayerCheck.cmake
#
# CASES (written at generate time by qddb_layer_test from its table of
# cases) holds the compiler and, per case, a target, SEES or NOT,
# a header, and the target's include directories and definitions. For each
# case a source holding only `#include "<header>"` is compiled as a source of
# that target (syntax only). SEES: it must compile, header and all it
# includes. NOT: it must fail, and because that very header is not found,
# so that a broken flag or an unrelated error cannot pass for the layers
# holding. Every header named must exist in the tree, so that a misspelt
# name cannot pass as a header out of reach.
foreach(var CASES WORK SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "LayerCheck: ${var} is not set")
  endif()
endforeach()
include(${CASES})
file(MAKE_DIRECTORY ${WORK})

set(failures)
foreach(i RANGE 1 ${cases})
  list(GET case${i} 0 target)
  list(GET case${i} 1 expect)
  list(GET case${i} 2 header)
  if(NOT EXISTS ${SOURCE_DIR}/${header})
    list(APPEND failures "case ${i}: ${header} is no header of the tree")
    continue()
  endif()
  set(args ${CXX_STANDARD_FLAG} -fsyntax-only)
  foreach(dir IN LISTS case${i}_includes)
    list(APPEND args -I${dir})
  endforeach()
  foreach(def IN LISTS case${i}_defines)
    list(APPEND args -D${def})
  endforeach()
  set(probe ${WORK}/probe${i}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} ${args} ${probe}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The compilers' words for a missing include: gcc "X: No such file",
  # clang "'X' file not found".
  string(REGEX REPLACE "([][.+*?^$()|\\\\])" "\\\\\\1" quoted "${header}")
  set(missing FALSE)
  if(out MATCHES "${quoted}: No such file" OR out MATCHES "'${quoted}' file not found")
    set(missing TRUE)
  endif()
  if(expect STREQUAL "SEES")
    if(result EQUAL 0)
      message(STATUS "LayerCheck: ${target} sees ${header}")
    else()
      list(APPEND failures "${target} should see ${header}, but it does not compile:\n${out}")
    endif()
  elseif(expect STREQUAL "NOT")
    if(NOT result EQUAL 0 AND missing)
      message(STATUS "LayerCheck: ${target} cannot include ${header}")
    elseif(result EQUAL 0)
      list(APPEND failures "${target} can include ${header}, which is in a higher folder")
    else()
      list(APPEND failures "${target} including ${header} failed for another reason than a missing header:\n${out}")
    endif()
  else()
    message(FATAL_ERROR "LayerCheck: case ${i} expects '${expect}', not SEES or NOT")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "LayerCheck:\n  ${text}")
endif()
