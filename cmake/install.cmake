# Installed layout: the loadable modules under ${libdir}/pkcs11, the control socket's client under
# ${bindir}, the static libraries under ${libdir},
# public headers under ${includedir}/vantor-mock, plus a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

set(VANTOR_PKCS11_DIR ${CMAKE_INSTALL_LIBDIR}/pkcs11)

install(TARGETS vantor-mock-module LIBRARY DESTINATION ${VANTOR_PKCS11_DIR})
install(TARGETS vantor-mock-ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vantor-mock vantor-support EXPORT VantorMockTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vantor-mock/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantor-mock
        FILES_MATCHING PATTERN "*.h")
get_property(VANTOR_VARIANT_MODULES GLOBAL PROPERTY VANTOR_VARIANT_MODULES)
foreach(variant ${VANTOR_VARIANT_MODULES})
  install(TARGETS ${variant} LIBRARY DESTINATION ${VANTOR_PKCS11_DIR})
endforeach()

install(EXPORT VantorMockTargets NAMESPACE VantorMock:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantorMock)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VantorMockConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantorMockConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantorMock
  PATH_VARS VANTOR_PKCS11_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantorMockConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantorMockConfig.cmake ${PROJECT_BINARY_DIR}/VantorMockConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantorMock)

# The pkg-config file names the prefix it is installed under (cmake --install --prefix included), so
# the paths it gives are plain absolute paths. The prefix is filled in at install time.
set(VANTOR_PC_PREFIX "@VANTOR_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantor-mock.pc.in ${PROJECT_BINARY_DIR}/vantor-mock.pc.in @ONLY)
install(CODE "
  set(VANTOR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/vantor-mock.pc.in\" \"${PROJECT_BINARY_DIR}/pc/vantor-mock.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/pc/vantor-mock.pc\")
")

# Documentation: the users' guide and the examples under docdir, the manual page vantor-mock(7) under
# mandir, filled in with this build's version and PINs.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/walkthrough.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/pykcs11-consumer.py DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/consumer/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/consumer/consumer.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/consumer)
configure_file(${PROJECT_SOURCE_DIR}/docs/vantor-mock.7.in ${PROJECT_BINARY_DIR}/vantor-mock.7 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantor-mock.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
