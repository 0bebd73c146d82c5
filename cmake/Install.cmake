# Installation: the product directory and what another program needs to
# link the library.
#
# The installed tree keeps the build's one-directory layout, because the
# system finds its parts beside each other: renderer modules and the
# catalogue template beside libQDDB_N.so, resources/lang beside
# libQDCommon.so, the empty catalogue and Resource/Lock.bmp beside the host.
#   <prefix>/                 qdhost, the libraries, the modules, qd70.mdb,
#                             QD70.mdb, Thumbnail.mdb, resources/, Resource/
#   <prefix>/bin/qdhost       a link to ../qdhost, for PATH
#   <prefix>/include/qddb/    the public headers, in the tree's layout
#   <prefix>/lib/cmake/QDDB/  QDDBConfig.cmake (find_package(QDDB))
#   <prefix>/lib/pkgconfig/   qddb.pc
#   <prefix>/share/man/man1/  qdhost.1
# The default prefix is /opt/quilldesk: a product directory, not /usr/local.
include(CMakePackageConfigHelpers)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/quilldesk CACHE PATH "Install prefix: the product directory" FORCE)
endif()

set(qddb_libs QDDB_N qdplatform QDCommon Imgo)
install(TARGETS ${qddb_libs} LIBRARY DESTINATION . COMPONENT runtime)
install(TARGETS qdhost RUNTIME DESTINATION . COMPONENT runtime)
# The graphical driver qdhost loads for --ui gtk, and its catalogue window
# (qdhost view), beside it.
install(TARGETS qdgtkui qdview LIBRARY DESTINATION . COMPONENT runtime)
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../qdhost \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/qdhost\" SYMBOLIC)"
  COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/host/qdhost.1 DESTINATION share/man/man1 COMPONENT runtime)

# Templates: the empty catalogue under both names the system asks for (a
# Windows path ignores case, but two installed files keep a case-sensitive
# tree and a copy on a Windows share both right), and the thumbnail cache.
set(bin ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
install(FILES ${bin}/qd70.mdb ${bin}/Thumbnail.mdb DESTINATION . COMPONENT runtime)
install(FILES ${bin}/qd70.mdb DESTINATION . RENAME QD70.mdb COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/lang DESTINATION resources COMPONENT runtime
        FILES_MATCHING PATTERN "*.ini")

# Public headers, in the tree's own layout (QDDB.h includes
# "platform/mfc/Afx.h"): the headers each installed library gives a program
# (its QDDB_PUBLIC_HEADERS: the exported header and the exported classes'
# headers, the utility and imaging contracts, the path map) and every header
# they include, found by following their #include "..." lines. Nothing else
# of a folder is installed: not its internal headers, not Syscalls.inc, not
# a test fixture.
set(qddb_include include/qddb)
set(public_roots)
foreach(t ${qddb_libs})
  get_target_property(headers ${t} QDDB_PUBLIC_HEADERS)
  list(APPEND public_roots ${headers})
endforeach()
qddb_header_closure(public_headers ${public_roots})
foreach(h ${public_headers})
  get_filename_component(dir ${h} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${h} DESTINATION ${qddb_include}/${dir} COMPONENT dev)
endforeach()

# The CMake package and the pkg-config file.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QDDBConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QDDBConfig.cmake
                              INSTALL_DESTINATION lib/cmake/QDDB)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QDDBConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QDDBConfig.cmake ${CMAKE_BINARY_DIR}/QDDBConfigVersion.cmake
        DESTINATION lib/cmake/QDDB COMPONENT dev)
configure_file(${PROJECT_SOURCE_DIR}/cmake/qddb.pc.in ${CMAKE_BINARY_DIR}/qddb.pc.install @ONLY)
install(CODE "
  file(READ \"${CMAKE_BINARY_DIR}/qddb.pc.install\" pc)
  string(REPLACE \"%PREFIX%\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/pkgconfig/qddb.pc\" \"\${pc}\")"
  COMPONENT dev)
