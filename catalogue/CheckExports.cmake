# The export check of libQDDB_N.so, run by ctest as
#   cmake -DNM=<nm> -DLIBRARY=<libQDDB_N.so> -DSOURCE_DIR=<tree> -P CheckExports.cmake
#
# Every QDDB_ function that the library's sources define (an `extern "C"
# QDDB_API` definition) must be declared in catalogue/QDDB.h and be a
# defined dynamic symbol of the library under its plain name; no QDDB_ name
# may leave the library in a mangled (C++) form, and no QDDB_ symbol may be
# exported that QDDB.h does not declare. Functions declared but not yet
# defined are listed, not failed: their subsystems define them.
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST) in script mode
foreach(var NM LIBRARY SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckExports: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result ERROR_VARIABLE nm_error)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "CheckExports: ${NM} failed on ${LIBRARY}: ${nm_error}")
endif()

# Declared: the names in QDDB.h.
file(READ ${SOURCE_DIR}/catalogue/QDDB.h header)
string(REGEX MATCHALL "QDDB_API[^;(]*[ \t*&]QDDB_[A-Za-z0-9]+\\(" decls "${header}")
set(declared)
foreach(d IN LISTS decls)
  string(REGEX MATCH "QDDB_[A-Za-z0-9]+\\($" name "${d}")
  string(REPLACE "(" "" name "${name}")
  list(APPEND declared ${name})
endforeach()
list(REMOVE_DUPLICATES declared)

# Defined: the extern "C" definitions in the library's sources (tests excluded).
set(defined)
foreach(dir catalogue items fileops thumbnails search backup interchange)
  file(GLOB sources ${SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(src IN LISTS sources)
    file(READ ${src} text)
    string(REGEX MATCHALL "extern \"C\" QDDB_API[^;{(]*[ \t*&]QDDB_[A-Za-z0-9]+\\(" defs "${text}")
    foreach(d IN LISTS defs)
      string(REGEX MATCH "QDDB_[A-Za-z0-9]+\\($" name "${d}")
      string(REPLACE "(" "" name "${name}")
      list(APPEND defined ${name})
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES defined)

# The dynamic symbols of the library that carry a QDDB_ name.
string(REPLACE "\n" ";" lines "${symbols}")
set(exported)
set(failures)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.*)$")
    set(kind ${CMAKE_MATCH_1})
    set(sym ${CMAKE_MATCH_2})
    if(sym MATCHES "^QDDB_[A-Za-z0-9]+$")
      if(kind STREQUAL "T")
        list(APPEND exported ${sym})
      endif()
    elseif(sym MATCHES "^_Z.*QDDB_")
      list(APPEND failures "mangled export ${sym}")
    endif()
  endif()
endforeach()

list(LENGTH declared n_declared)
if(NOT n_declared EQUAL 42)
  list(APPEND failures "QDDB.h declares ${n_declared} QDDB_ functions, not 42")
endif()
if(NOT defined)
  list(APPEND failures "no QDDB_ definition found under ${SOURCE_DIR}")
endif()
foreach(name IN LISTS defined)
  if(NOT name IN_LIST declared)
    list(APPEND failures "${name} is defined but not declared in catalogue/QDDB.h")
  endif()
  if(NOT name IN_LIST exported)
    list(APPEND failures "${name} is defined but not exported under its plain name")
  endif()
endforeach()
foreach(name IN LISTS exported)
  if(NOT name IN_LIST declared)
    list(APPEND failures "${name} is exported but not declared in catalogue/QDDB.h")
  endif()
endforeach()

set(pending)
foreach(name IN LISTS declared)
  if(NOT name IN_LIST defined)
    list(APPEND pending ${name})
  endif()
endforeach()
list(LENGTH defined n_defined)
message(STATUS "CheckExports: ${n_defined} defined and exported: ${defined}")
if(pending)
  message(STATUS "CheckExports: declared, defined by later work: ${pending}")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "CheckExports:\n  ${text}")
endif()
