# SPDX-License-Identifier: MIT
# `cpack --preset package` (after configuring and building the preset package): the Debian package
# vantor-mock_VERSION_ARCH.deb of an install under /usr, where GNUInstallDirs puts the modules in the
# multiarch pkcs11 folder. Its Depends come from dpkg-shlibdeps over the modules and vantor-mock-ctl;
# the test helpers' interpreters are only suggested.
if(VANTOR_DEBIAN_PACKAGE)
  # Debian's machine-readable copyright file and the changelog of a native package, compressed as Debian wants.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/debian/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(debian-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Debian strips the compiler's notes from what it ships: the C runtime's start files bring a .comment.
  install(CODE "
    file(GLOB shipped \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VANTOR_PKCS11_DIR}/*.so\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vantor-mock-ctl\")
    foreach(file \${shipped})
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  ")
  # The lintian tags that stay, each explained in the file.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME vantor-mock)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor-mock)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vantor-mock developers")
set(CPACK_PACKAGE_CONTACT "The vantor-mock developers <maintainers@users.noreply.c-seed-271845ec.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mock PKCS#11 module for testing consumers")
set(CPACK_PACKAGE_DESCRIPTION "A mock PKCS#11 v2.40 token for the tests of PKCS#11 consumers: the
loadable module with its variants, steered through fault plans, a token
file, a call journal and a control socket, with the static libraries, the
headers, pkg-config and CMake files, vantor-mock-ctl, the manual page, the
constants file, the examples and test helpers for pytest, Go and Node.js.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The modules load libcrypto 3 when a token of one's own first needs it, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0)")
# Removing the package takes the pytest plugin's compiled copies, which python3 writes, with it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, python3-pykcs11, python3-pytest, pkg-config")
# The Node.js module under /usr/share/nodejs, named as Debian names Node.js modules.
set(CPACK_DEBIAN_PACKAGE_PROVIDES "node-vantor-mock (= ${PROJECT_VERSION})")
set(CPACK_STRIP_FILES ON)
include(CPack)
