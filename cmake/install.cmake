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
# Each library once: the compiler's implicit list may hold -lm already, and repeats some.
set(at3dec_pc_runtime "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    list(APPEND at3dec_pc_runtime "-l${lib}")
  endif()
endforeach()
list(APPEND at3dec_pc_runtime "-lm")
list(REMOVE_DUPLICATES at3dec_pc_runtime)
list(JOIN at3dec_pc_runtime " " at3dec_pc_runtime)
if(BUILD_SHARED_LIBS)
  # The runtime comes with the shared library; a static link (--static) needs it named.
  set(AT3DEC_PC_LIBS "-L\${libdir} -lat3dec")
  set(AT3DEC_PC_PRIVATE_LIBS " ${at3dec_pc_runtime}")
else()
  # Only the static library exists, so every link needs the runtime: in Libs,
  # and not again in Libs.private (which --static adds to Libs).
  set(AT3DEC_PC_LIBS "-L\${libdir} -lat3dec ${at3dec_pc_runtime}")
  set(AT3DEC_PC_PRIVATE_LIBS "")
endif()
# The file finds its prefix from where it lies, so the tree may be moved after installing.
file(RELATIVE_PATH AT3DEC_PC_PREFIX_FROM_PCFILEDIR
     "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/at3dec.pc.in ${PROJECT_BINARY_DIR}/at3dec.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/at3dec.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
