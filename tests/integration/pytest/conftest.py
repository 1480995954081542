# SPDX-License-Identifier: MIT
import json
import os
import socket
import subprocess
import tempfile

import PyKCS11
import pytest

MODULE = os.environ["MODULE"]
C = json.load(open(os.environ["MOCK_CONSTANTS"]))
# The control socket of the one module the run loads: named before the module is loaded.
SOCKET = os.path.join(tempfile.mkdtemp(), "mock.sock")
os.environ["VANTOR_MOCK_CONTROL"] = SOCKET


def ask(line):
    """Sends one command to the module's control socket and returns the answer line."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as control:
        control.connect(SOCKET)
        control.sendall(line.encode() + b"\n")
        return control.makefile("rb").readline().decode().rstrip("\n")


def ask_from_another_process(*command):
    """Sends one command through vantor-mock-ctl in a child process, which goes on while this process
    waits in a slow call: PyKCS11 keeps Python's interpreter lock during every call, so no thread of
    this process could send it then."""
    return subprocess.Popen(["vantor-mock-ctl", SOCKET, *command], stdout=subprocess.PIPE, text=True)


def pytest_configure(config):
    config.addinivalue_line("markers", "faults(plan): the fault plan the module follows during the test")


@pytest.fixture(scope="session")
def pkcs11():
    lib = PyKCS11.PyKCS11Lib()
    lib.load(MODULE)
    return lib


@pytest.fixture
def token(pkcs11, request):
    """The module as new for every test, under the plan of the test's faults mark or none."""
    assert ask("reset") == "ok"
    pkcs11.lib.C_Initialize()
    mark = request.node.get_closest_marker("faults")
    assert ask("faults " + mark.args[0] if mark else "faults") == "ok"
    return pkcs11
