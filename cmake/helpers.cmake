# SPDX-License-Identifier: MIT
# The test helpers installed with the module: the pytest plugin where Debian's python3 finds it under
# /usr (lib/python3/dist-packages, pkg-config's pythondir), the Go package under share/vantor-mock and
# the Node.js module where Debian's node finds it under /usr (share/nodejs, pkg-config's nodepath). Each learns where the module and the constants file were installed:
# the Python and Node.js copies by paths relative to themselves, the Go copy by absolute paths (it is
# compiled into the user's program).
set(VANTOR_PYTHON_DIR lib/python3/dist-packages)
set(VANTOR_GO_DIR ${CMAKE_INSTALL_DATADIR}/vantor-mock/go/vantormock)
set(VANTOR_NODE_DIR ${CMAKE_INSTALL_DATADIR}/nodejs/vantor-mock)
set(VANTOR_MODULE_PATH ${CMAKE_INSTALL_LIBDIR}/pkcs11/vantor-mock.so)
set(VANTOR_CONSTANTS_PATH ${CMAKE_INSTALL_DATADIR}/vantor-mock/constants.json)

file(RELATIVE_PATH python_module /root/${VANTOR_PYTHON_DIR}/pytest_vantor_mock /root/${VANTOR_MODULE_PATH})
file(RELATIVE_PATH python_constants /root/${VANTOR_PYTHON_DIR}/pytest_vantor_mock /root/${VANTOR_CONSTANTS_PATH})
file(WRITE ${PROJECT_BINARY_DIR}/helpers/_installed.py
  "# The module and the constants file installed with this package, relative to this directory.\n"
  "MODULE = \"${python_module}\"\nCONSTANTS = \"${python_constants}\"\n")
install(FILES ${PROJECT_SOURCE_DIR}/bindings/python/pytest_vantor_mock/__init__.py ${PROJECT_BINARY_DIR}/helpers/_installed.py
        DESTINATION ${VANTOR_PYTHON_DIR}/pytest_vantor_mock)

file(RELATIVE_PATH node_module /root/${VANTOR_NODE_DIR} /root/${VANTOR_MODULE_PATH})
file(RELATIVE_PATH node_constants /root/${VANTOR_NODE_DIR} /root/${VANTOR_CONSTANTS_PATH})
file(WRITE ${PROJECT_BINARY_DIR}/helpers/installed.json
  "{\"module\": \"${node_module}\", \"constants\": \"${node_constants}\"}\n")
install(FILES ${PROJECT_SOURCE_DIR}/bindings/node/vantor-mock/package.json ${PROJECT_SOURCE_DIR}/bindings/node/vantor-mock/index.js
        ${PROJECT_BINARY_DIR}/helpers/installed.json DESTINATION ${VANTOR_NODE_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/bindings/go/vantormock/go.mod ${PROJECT_SOURCE_DIR}/bindings/go/vantormock/find.go
        ${PROJECT_SOURCE_DIR}/bindings/go/vantormock/control.go ${PROJECT_SOURCE_DIR}/bindings/go/vantormock/journal.go
        DESTINATION ${VANTOR_GO_DIR})
install(CODE "
  file(WRITE \"${PROJECT_BINARY_DIR}/helpers/installed.go\" \"// Written at install time: the module and the constants file installed with this package.
package vantormock

func init() {
	installedModule = \\\"\${CMAKE_INSTALL_PREFIX}/${VANTOR_MODULE_PATH}\\\"
	installedConstants = \\\"\${CMAKE_INSTALL_PREFIX}/${VANTOR_CONSTANTS_PATH}\\\"
}
\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VANTOR_GO_DIR}\" TYPE FILE FILES \"${PROJECT_BINARY_DIR}/helpers/installed.go\")
")
