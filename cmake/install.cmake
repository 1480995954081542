# SPDX-License-Identifier: MIT
# Installed layout: the loadable modules under ${libdir}/pkcs11, the control socket's client under
# ${bindir}, the static libraries under ${libdir},
# public headers under ${includedir}/vantor-mock, plus a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

set(VANTOR_PKCS11_DIR ${CMAKE_INSTALL_LIBDIR}/pkcs11)

install(TARGETS vantor-mock-module vantor-mock-3-module LIBRARY DESTINATION ${VANTOR_PKCS11_DIR})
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
  PATH_VARS VANTOR_PKCS11_DIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_DATADIR)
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

# The mock's constants as JSON, for consumers in languages that cannot read the C headers.
if(TARGET constants)
  install(FILES ${PROJECT_BINARY_DIR}/constants.json DESTINATION ${CMAKE_INSTALL_DATADIR}/vantor-mock)
endif()

# Documentation under docdir: the users' guide with everything it refers to (the licence, the guide
# for developers, the chart, the example consumers, and the real consumers' programs and golden files
# from the integration suite), so the installed guide reads on its own.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guide's chapters lie beside the README as they do in the source tree, so their links hold in both.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/bench/results/chart.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench/results)
install(FILES ${PROJECT_SOURCE_DIR}/examples/walkthrough.c ${PROJECT_SOURCE_DIR}/examples/interface-3.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/pykcs11-consumer.py DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/consumer/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/consumer/consumer.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/consumer)
# A consumer's repository with the GitHub Actions workflow that tests it against the module.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ci DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
set(VANTOR_INTEGRATION ${PROJECT_SOURCE_DIR}/tests/integration)
install(DIRECTORY ${VANTOR_INTEGRATION}/pykcs11 ${VANTOR_INTEGRATION}/pytest ${VANTOR_INTEGRATION}/go ${VANTOR_INTEGRATION}/java
        ${VANTOR_INTEGRATION}/node DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS
        FILES_MATCHING PATTERN "*.py" PATTERN "*.go" PATTERN "*.java" PATTERN "*.js" PATTERN "package*.json")
install(DIRECTORY ${VANTOR_INTEGRATION}/golden DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.txt")
# The token file the guide shows, with the data it names and the script that made the data.
install(DIRECTORY ${VANTOR_INTEGRATION}/objects DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)

# The manual page vantor-mock(7), filled in with this build's version and PINs now and with the
# installed paths at install time (cmake --install --prefix included).
set(VANTOR_MAN_PREFIX "@VANTOR_MAN_PREFIX@")
set(VANTOR_MAN_LIBDIR "@VANTOR_MAN_LIBDIR@")
set(VANTOR_MAN_DOCDIR "@VANTOR_MAN_DOCDIR@")
set(VANTOR_MAN_DATADIR "@VANTOR_MAN_DATADIR@")
set(VANTOR_MAN_BINDIR "@VANTOR_MAN_BINDIR@")
# The Debian package carries its manual page compressed, as Debian's man expects.
set(VANTOR_MAN_COMPRESS "")
if(VANTOR_DEBIAN_PACKAGE)
  set(VANTOR_MAN_COMPRESS "execute_process(COMMAND gzip -9nfk \"\${page}\" COMMAND_ERROR_IS_FATAL ANY)
  set(page \"\${page}.gz\")")
endif()
# Its reference sections are the guide's reference files (docs/guide/reference), written into the
# page's frame at build time, so that the page and the guide cannot disagree.
configure_file(${PROJECT_SOURCE_DIR}/docs/vantor-mock.7.in ${PROJECT_BINARY_DIR}/vantor-mock.7.frame @ONLY)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB VANTOR_GUIDE_REFERENCE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/guide/reference/*.md)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/vantor-mock.7.in
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/guide-man.py ${PROJECT_BINARY_DIR}/vantor-mock.7.frame
          ${PROJECT_SOURCE_DIR}/docs/guide ${PROJECT_BINARY_DIR}/vantor-mock.7.in
          --pin ${MOCK_DEFAULT_INITIAL_PIN} ${MOCK_INITIAL_PIN} --pin ${MOCK_DEFAULT_NEW_PIN} ${MOCK_NEW_PIN}
  DEPENDS ${PROJECT_BINARY_DIR}/vantor-mock.7.frame ${PROJECT_SOURCE_DIR}/docs/guide-man.py ${VANTOR_GUIDE_REFERENCE}
  COMMENT "Writing the manual page from the guide's reference" VERBATIM)
add_custom_target(manual-page ALL DEPENDS ${PROJECT_BINARY_DIR}/vantor-mock.7.in)
install(CODE "
  set(VANTOR_MAN_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(VANTOR_MAN_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  set(VANTOR_MAN_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  set(VANTOR_MAN_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  set(VANTOR_MAN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  foreach(path VANTOR_MAN_PREFIX VANTOR_MAN_LIBDIR VANTOR_MAN_DOCDIR VANTOR_MAN_DATADIR VANTOR_MAN_BINDIR)
    string(REPLACE \"-\" \"\\\\-\" \${path} \"\${\${path}}\")
  endforeach()
  configure_file(\"${PROJECT_BINARY_DIR}/vantor-mock.7.in\" \"${PROJECT_BINARY_DIR}/man/vantor-mock.7\" @ONLY)
  set(page \"${PROJECT_BINARY_DIR}/man/vantor-mock.7\")
  ${VANTOR_MAN_COMPRESS}
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man7\" TYPE FILE FILES \"\${page}\")
")
