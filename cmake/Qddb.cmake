# Build options and the helpers every folder uses.

set(QDDB_SANITIZE "" CACHE STRING "Sanitizer build: address (with undefined) or thread")
set(QDDB_WARNINGS -Wall -Wextra)

if(QDDB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QDDB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT QDDB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QDDB_SANITIZE must be empty, address or thread")
endif()

add_compile_options(${QDDB_WARNINGS})

# qddb_sources(<out-var> <dir>): the sources of a folder, tests excluded.
function(qddb_sources out dir)
  file(GLOB src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER src EXCLUDE REGEX "_test\\.cpp$")
  set(${out} ${src} PARENT_SCOPE)
endfunction()

# qddb_folder_tests(<name> <dir> LIBS ...): one test program for the
# *_test.cpp files of a folder, and a second one, labelled "threads", for its
# *_threads_test.cpp files (those also run under ThreadSanitizer in CI).
function(qddb_folder_tests name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(plain ${all})
  list(FILTER plain EXCLUDE REGEX "_threads_test\\.cpp$")
  set(threads ${all})
  list(FILTER threads INCLUDE REGEX "_threads_test\\.cpp$")
  if(plain)
    qddb_add_test(${name}_tests SOURCES ${plain} LIBS ${ARG_LIBS})
  endif()
  if(threads)
    qddb_add_test(${name}_threads_tests SOURCES ${threads} LIBS ${ARG_LIBS} THREADS)
  endif()
endfunction()

# qddb_add_test(<name> SOURCES ... LIBS ... [THREADS])
function(qddb_add_test name)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_link_libraries(${name} PRIVATE qdtestsupport)
  # One label per program: gtest_discover_tests flattens a list of labels
  # into separate property words, so a second label would read as a key.
  set(labels unit)
  if(ARG_THREADS)
    set(labels threads)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}")
endfunction()
