# cmake --install: the header, the library, the programs and their manual
# pages, a CMake package (find_package(at3dec) gives at3dec::at3dec) and a
# pkg-config file.
include(CMakePackageConfigHelpers)

set(AT3DEC_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/at3dec")

install(TARGETS at3dec EXPORT at3dec-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS at3dec_program at3conv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/at3dec.1 man/at3conv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES include/at3dec/at3dec.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/at3dec)

install(EXPORT at3dec-targets
  NAMESPACE at3dec::
  DESTINATION ${AT3DEC_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/at3dec-config.cmake.in
  ${PROJECT_BINARY_DIR}/at3dec-config.cmake
  INSTALL_DESTINATION ${AT3DEC_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/at3dec-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/at3dec-config.cmake
  ${PROJECT_BINARY_DIR}/at3dec-config-version.cmake
  DESTINATION ${AT3DEC_INSTALL_CMAKEDIR})

# A static library brings the C++ runtime it needs; a C host's link would lack it.
set(AT3DEC_PC_PRIVATE_LIBS "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    string(APPEND AT3DEC_PC_PRIVATE_LIBS " -l${lib}")
  endif()
endforeach()
string(APPEND AT3DEC_PC_PRIVATE_LIBS " -lm")
if(BUILD_SHARED_LIBS)
  set(AT3DEC_PC_LIBS "-L\${libdir} -lat3dec")
else()
  set(AT3DEC_PC_LIBS "-L\${libdir} -lat3dec${AT3DEC_PC_PRIVATE_LIBS}")
endif()
# The file finds its prefix from where it lies, so the tree may be moved after installing.
file(RELATIVE_PATH AT3DEC_PC_PREFIX_FROM_PCFILEDIR
     "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/at3dec.pc.in ${PROJECT_BINARY_DIR}/at3dec.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/at3dec.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
