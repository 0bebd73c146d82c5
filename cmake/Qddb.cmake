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
if(NOT QDDB_SANITIZE STREQUAL "")
  # A sanitizer build is for finding faults, not for speed: -O1 is what the
  # sanitizers are made for, and line tables are all their reports read.
  # Full optimisation and debug information doubled its build time.
  add_compile_options(-O1 -g1)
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
# *_threads_test.cpp files (those also run under ThreadSanitizer in CI). A
# test program sees what its LIBS give it, like any other target: its own
# folder's target and what that links, and the test support it names.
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
  # A test program's own code only checks: unoptimised, it builds in a third
  # of the time, and the library it tests keeps the build's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # One label per program: gtest_discover_tests flattens a list of labels
  # into separate property words, so a second label would read as a key.
  set(labels unit)
  if(ARG_THREADS)
    set(labels threads)
  endif()
  # The programs a test starts inherit a desktop thumbnail cache of the
  # build's own, never the user's.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}"
                                  ENVIRONMENT "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-xdg-cache")
endfunction()

# Layers
# ------
# Every folder's target has an include root in the build tree, layers/<name>/
# (platform/win32 has layers/platform-win32/), holding one link: the folder
# at its own path (layers/foundation/foundation -> <source>/foundation). The root is a usage
# requirement of the target, so a source sees its own folder and the folders
# of the targets it links, and nothing else of the tree: an include of a
# higher folder ("catalogue/QDDB.h" from foundation/) fails to compile with
# "No such file". A quoted include is also looked up beside the including
# file, which never reaches another folder because every include names its
# path from the top.

# qddb_include_root(<target> <folder>)
# qddb_include_root(<target> FILES <path>...)
# Gives <target> the include root of <folder> (shared by every target of that
# folder), or a root of its own, layers/<target>/, that holds only the files
# named (paths from the top of the tree): a library whose interface is a few
# headers of its folders, or one part of a folder.
function(qddb_include_root target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  if(ARG_FILES)
    set(root ${CMAKE_BINARY_DIR}/layers/${target})
    set(wanted)
    foreach(path ${ARG_FILES})
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path} OR IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${path})
        message(FATAL_ERROR "qddb_include_root(${target}): ${path} is not a file of the tree")
      endif()
      get_filename_component(dir ${root}/${path} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      _qddb_link(${PROJECT_SOURCE_DIR}/${path} ${root}/${path})
      list(APPEND wanted ${root}/${path})
    endforeach()
    # A file taken off the list (or removed from the tree) leaves the root.
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${root}/*)
    foreach(link ${present})
      if(IS_SYMLINK ${link} AND NOT link IN_LIST wanted)
        file(REMOVE ${link})
      endif()
    endforeach()
  else()
    list(LENGTH ARG_UNPARSED_ARGUMENTS n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "qddb_include_root(${target}): give one folder or FILES")
    endif()
    set(folder ${ARG_UNPARSED_ARGUMENTS})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "qddb_include_root(${target}): ${folder} is not a folder of the tree")
    endif()
    string(REPLACE "/" "-" name ${folder})
    set(root ${CMAKE_BINARY_DIR}/layers/${name})
    get_filename_component(dir ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    _qddb_link(${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  set_property(TARGET ${target} PROPERTY QDDB_INCLUDE_ROOT ${root})
endfunction()

# _qddb_link(<original> <link>): <link> is a symbolic link to <original>.
function(_qddb_link original link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL original)
      return()
    endif()
  elseif(EXISTS ${link})
    message(FATAL_ERROR "${link} is in the way of an include root: remove it")
  endif()
  file(CREATE_LINK ${original} ${link} SYMBOLIC)
endfunction()

# qddb_sees(<target> PUBLIC|PRIVATE <peer>...): <target> also sees the
# folders of <peer> targets without linking them. For the folders of one
# layer that include each other (catalogue/, items/ and thumbnails/), where
# links along both directions would be a cycle; a peer may be defined later.
function(qddb_sees target scope)
  foreach(peer ${ARGN})
    target_include_directories(${target} ${scope} $<TARGET_PROPERTY:${peer},QDDB_INCLUDE_ROOT>)
  endforeach()
endfunction()

# qddb_layer_test(<name> {<target> SEES|NOT <header>}...): a unit test that
# compiles, for each case, a source holding only `#include "<header>"` as a
# source of <target> is compiled (its include directories and definitions,
# syntax only). SEES: it must compile; NOT: it must fail because that header
# is not found (cmake/LayerCheck.cmake).
function(qddb_layer_test name)
  set(layer_cases ${ARGN})
  set(cases "set(CXX \"${CMAKE_CXX_COMPILER}\")\n")
  string(APPEND cases "set(CXX_STANDARD_FLAG \"${CMAKE_CXX20_STANDARD_COMPILE_OPTION}\")\n")
  set(n 0)
  while(layer_cases)
    list(POP_FRONT layer_cases target expect header)
    math(EXPR n "${n} + 1")
    string(APPEND cases
      "set(case${n} \"${target};${expect};${header}\")\n"
      "set(case${n}_includes [==[$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>]==])\n"
      "set(case${n}_defines [==[$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>]==])\n")
  endwhile()
  string(APPEND cases "set(cases ${n})\n")
  set(dir ${CMAKE_BINARY_DIR}/layer-tests/${name})
  file(GENERATE OUTPUT ${dir}/cases.cmake CONTENT "${cases}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DCASES=${dir}/cases.cmake -DWORK=${dir}
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake)
  set_tests_properties(${name} PROPERTIES LABELS unit)
endfunction()

# qddb_catalogue_part(<folder> [SEES_PUBLIC peers...] [SEES_PRIVATE peers...]
#                     [PUBLIC libs...] [PRIVATE libs...] [TEST_LIBS libs...])
# One folder of libQDDB_N.so: the OBJECT library QDDB_<folder> of its
# sources, compiled hidden (only what QDDB_API marks leaves the library),
# and the folder's tests. The peers are the other folders of the library it
# includes (SEES_PUBLIC when its headers do); PUBLIC and PRIVATE are the
# lower layers it links. The tests link the objects of every part of the
# library (QDDB_N_PARTS), because what they check is internal to it and
# invisible through libQDDB_N.so.
function(qddb_catalogue_part folder)
  cmake_parse_arguments(ARG "" "" "SEES_PUBLIC;SEES_PRIVATE;PUBLIC;PRIVATE;TEST_LIBS" ${ARGN})
  set(target QDDB_${folder})
  if(NOT target IN_LIST QDDB_N_PARTS)
    message(FATAL_ERROR "${folder} is not in QDDB_N_FOLDERS of the top-level CMakeLists.txt")
  endif()
  qddb_sources(src ${PROJECT_SOURCE_DIR}/${folder})
  add_library(${target} OBJECT ${src})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  qddb_include_root(${target} ${folder})
  qddb_sees(${target} PUBLIC ${ARG_SEES_PUBLIC})
  qddb_sees(${target} PRIVATE ${ARG_SEES_PRIVATE})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  qddb_folder_tests(${folder} ${PROJECT_SOURCE_DIR}/${folder}
                    LIBS ${QDDB_N_PARTS} qdfoundation qdtestsupport ${ARG_TEST_LIBS})
endfunction()

# qddb_header_closure(<out> <header>...): the headers (paths from the top of
# the tree) and every header they include with #include "...", transitively.
# A change to one of them configures again, so the list stays true.
function(qddb_header_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    set(file ${PROJECT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "qddb_header_closure: ${header} does not exist")
    endif()
    list(APPEND seen ${header})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      list(APPEND todo ${included})
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
