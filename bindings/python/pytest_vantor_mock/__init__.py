# SPDX-License-Identifier: MIT
"""pytest fixtures for tests against the vantor-mock PKCS#11 module.

Enable with ``-p pytest_vantor_mock`` (or ``pytest_plugins = ["pytest_vantor_mock"]`` in a conftest.py).

- ``vantor_module``: the module's path, from ``--vantor-module``, else ``VANTOR_MOCK_MODULE``, else the
  module installed beside this plugin, else ``pkg-config --variable=module vantor-mock``. A test that
  needs it fails (never skips) when none is found.
- ``vantor_constants``: the mock's constants (constants.json) as a dict.
- ``vantor_token``: a ``PyKCS11.PyKCS11Lib`` with the module loaded and initialised, the token as new
  for every test, under the plan of ``@pytest.mark.vantor_faults(PLAN)`` and the token file of
  ``@pytest.mark.vantor_objects(PATH)``, if any. The module stays loaded for the whole run and is reset
  through its control socket before each test, so code under test may keep it loaded too; only the
  handles go on counting.
- ``vantor_control``: the module's control socket (``send``, ``faults``, ``remove``, ``insert``,
  ``reset``, ``objects``, ``journal``, ``status``).
- ``vantor_journal``: the call journal of the test so far (``records``, ``calls``, ``names``,
  ``find``, ``assert_called``, ``assert_order``).
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile

import pytest

__all__ = ["VantorControl", "VantorControlError", "VantorJournal", "find_module", "find_constants"]

# The paths of the module and the constants file, relative to this package's directory, when the
# package was installed with them (written at install time; absent in the source tree).
try:
    from . import _installed
except ImportError:  # the plugin run from the source tree
    _installed = None

_HERE = os.path.dirname(os.path.abspath(__file__))


class VantorMockNotFound(Exception):
    """The module (or its constants file) is not where any of the places looked names it."""


class VantorControlError(Exception):
    """The control socket answered ``error TEXT``; the exception's text is TEXT."""


def _beside(relative):
    if _installed is None:
        return None
    path = os.path.normpath(os.path.join(_HERE, relative))
    return path if os.path.exists(path) else None


def _pkg_config(variable):
    if shutil.which("pkg-config") is None:
        return None
    answer = subprocess.run(["pkg-config", "--variable=" + variable, "vantor-mock"],
                            capture_output=True, text=True, check=False)
    path = answer.stdout.strip()
    return path if answer.returncode == 0 and path else None


def find_module(option=None):
    """The module's path: OPTION, else VANTOR_MOCK_MODULE, else the module installed beside this
    plugin, else pkg-config's. A path named by OPTION or the variable must exist: it is never passed
    over for another one."""
    for path, source in ((option, "--vantor-module"), (os.environ.get("VANTOR_MOCK_MODULE"), "VANTOR_MOCK_MODULE")):
        if path:
            if not os.path.isfile(path):
                raise VantorMockNotFound(f"{source} names {path}, which is not a file")
            return os.path.abspath(path)
    path = _beside(_installed.MODULE) if _installed else None
    if path is None:
        path = _pkg_config("module")
        if path is not None and not os.path.isfile(path):
            raise VantorMockNotFound(f"pkg-config names the module {path}, which is not a file")
    if path is None:
        raise VantorMockNotFound("no vantor-mock module: pass --vantor-module PATH, set VANTOR_MOCK_MODULE, "
                                 "or install vantor-mock where pkg-config finds it")
    return path


def find_constants():
    """The constants file: VANTOR_MOCK_CONSTANTS or MOCK_CONSTANTS, else the one installed beside this
    plugin, else pkg-config's."""
    for variable in ("VANTOR_MOCK_CONSTANTS", "MOCK_CONSTANTS"):
        path = os.environ.get(variable)
        if path:
            if not os.path.isfile(path):
                raise VantorMockNotFound(f"{variable} names {path}, which is not a file")
            return path
    path = (_beside(_installed.CONSTANTS) if _installed else None) or _pkg_config("constants")
    if path is None or not os.path.isfile(path):
        raise VantorMockNotFound("no constants.json: set VANTOR_MOCK_CONSTANTS, or install vantor-mock "
                                 "where pkg-config finds it")
    return path


class VantorControl:
    """A client of the module's control socket: one connection per command, so another client (a
    vantor-mock-ctl in a shell) is never kept waiting."""

    def __init__(self, path):
        self.path = path

    def send(self, line):
        """Sends one command line and returns the answer line as it came (``ok ...`` or ``error ...``)."""
        if "\n" in line:
            raise ValueError("a command is one line")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as control:
            control.connect(self.path)
            control.sendall(line.encode() + b"\n")
            answer = control.makefile("rb").readline().decode()
        if not answer.endswith("\n"):
            raise VantorControlError(f"the socket closed without an answer to {line!r}")
        return answer.rstrip("\n")

    def _command(self, *words):
        answer = self.send(" ".join(str(word) for word in words if word is not None))
        if answer == "ok":
            return ""
        if answer.startswith("ok "):
            return answer[3:]
        raise VantorControlError(answer[6:] if answer.startswith("error ") else answer)

    def faults(self, plan=None):
        """Installs a fault plan, numbering calls from 1; None (or "") removes the plan."""
        return self._command("faults", plan or None)

    def remove(self, slot=None):
        """Pulls the token out (of SLOT when given)."""
        return self._command("remove", slot)

    def insert(self, slot=None):
        """Puts the token back (into SLOT when given)."""
        return self._command("insert", slot)

    def reset(self):
        """Every session closed, the token as new, the module not initialised until its next C_Initialize."""
        return self._command("reset")

    def objects(self, path=None):
        """Loads a token file's objects after the catalogue; None takes them away."""
        return self._command("objects", os.fspath(path) if path else None)

    def journal(self, path=None):
        """Writes the call journal into PATH from now on; None stops it."""
        return self._command("journal", os.fspath(path) if path else None)

    def status(self):
        """The module's state as a dict of strings: initialized, token, sessions, logged-in, faults, objects,
        journal."""
        text = self._command("status")
        # journal= comes last and may hold blanks; the fault plan holds none.
        head, _, journal = text.partition(" journal=")
        fields = dict(word.split("=", 1) for word in head.split(" "))
        fields["journal"] = journal
        return fields


class VantorJournal:
    """A call journal (JSON Lines) read back as dicts. Lines without "fn" (events) are records but not
    calls."""

    def __init__(self, path):
        self.path = os.fspath(path)

    def records(self):
        """Every line written so far, as a list of dicts."""
        try:
            with open(self.path, encoding="utf-8") as journal:
                return [json.loads(line) for line in journal if line.strip()]
        except FileNotFoundError:
            return []

    def calls(self, fn=None):
        """The calls (records with "fn"), or only those of FN."""
        return [r for r in self.records() if "fn" in r and (fn is None or r["fn"] == fn)]

    def names(self):
        """The function names of the calls, in the order they returned."""
        return [r["fn"] for r in self.calls()]

    def find(self, fn, rv=None, **args):
        """The calls of FN that answered RV (when given) and whose "args" hold each ARGS item."""
        return [c for c in self.calls(fn) if (rv is None or c.get("rv") == rv)
                and all(key in c.get("args", {}) and c["args"][key] == value for key, value in args.items())]

    def assert_called(self, fn, rv=None, times=None, **args):
        """Asserts that FN was called (TIMES times, when given) with ARGS and answered RV; returns the calls."""
        found = self.find(fn, rv, **args)
        wanted = f"{fn}({', '.join(f'{k}={v!r}' for k, v in args.items())})" + (f" -> {rv}" if rv else "")
        if times is None:
            assert found, f"no call {wanted}; the calls were {self.names()}"
        else:
            assert len(found) == times, f"{len(found)} calls {wanted}, expected {times}; the calls were {self.names()}"
        return found

    def assert_order(self, *fns):
        """Asserts that the calls FNS came in this order (others may come between them)."""
        names = self.names()
        at = 0
        for fn in fns:
            try:
                at = names.index(fn, at) + 1
            except ValueError:
                raise AssertionError(f"{fn} does not follow {' '.join(fns[:fns.index(fn)]) or 'the start'} "
                                     f"in the calls {names}") from None


def pytest_addoption(parser):
    group = parser.getgroup("vantor-mock")
    group.addoption("--vantor-module", metavar="PATH", help="the vantor-mock module the fixtures load")


def pytest_configure(config):
    config.addinivalue_line("markers", "vantor_faults(plan): the fault plan the module follows during the test")
    config.addinivalue_line("markers", "vantor_objects(path): the token file whose objects the token holds "
                                       "during the test (relative to the test's file)")


def _fail(message):
    pytest.fail(f"pytest_vantor_mock: {message}", pytrace=False)


@pytest.fixture(scope="session")
def vantor_module(request):
    """The module's path; the test fails when it cannot be found."""
    try:
        return find_module(request.config.getoption("--vantor-module"))
    except VantorMockNotFound as error:
        message = str(error)
    _fail(message)


@pytest.fixture(scope="session")
def vantor_constants():
    """The mock's constants (constants.json) as a dict."""
    try:
        path = find_constants()
    except VantorMockNotFound as error:
        _fail(str(error))
    with open(path, encoding="utf-8") as constants:
        return json.load(constants)


class _Loaded:
    """The module loaded once for the run, with its control socket in a private directory."""

    def __init__(self, module):
        import PyKCS11

        self.directory = tempfile.mkdtemp(prefix="vantor-mock-")
        if len(self.directory) > 80:  # a socket's address holds 107 bytes: a long TMPDIR gives way to /tmp
            os.rmdir(self.directory)
            self.directory = tempfile.mkdtemp(prefix="vantor-mock-", dir="/tmp")
        self.socket = os.path.join(self.directory, "control.sock")
        # The module reads its settings at its first call after the load; the variable is taken away
        # again right after, so that consumers the tests start in other processes serve no socket.
        before = os.environ.get("VANTOR_MOCK_CONTROL")
        os.environ["VANTOR_MOCK_CONTROL"] = self.socket
        try:
            self.lib = PyKCS11.PyKCS11Lib()
            self.lib.load(module)
        finally:
            if before is None:
                del os.environ["VANTOR_MOCK_CONTROL"]
            else:
                os.environ["VANTOR_MOCK_CONTROL"] = before
        self.control = VantorControl(self.socket)
        # What the run's environment gave the module: the state every test starts from.
        self.plan = os.environ.get("VANTOR_MOCK_FAULTS") or None
        self.objects = os.environ.get("VANTOR_MOCK_OBJECTS") or None
        self.journal = os.environ.get("VANTOR_MOCK_JOURNAL") or None

    def served(self):
        """The control socket, served again if code under test finalised the module (C_Finalize takes
        the socket away; the next C_Initialize serves it)."""
        if not os.path.exists(self.socket):
            self.lib.lib.C_Initialize()
        return self.control

    def close(self):
        self.lib.lib.Unload()
        shutil.rmtree(self.directory, ignore_errors=True)


@pytest.fixture(scope="session")
def _vantor_loaded(vantor_module):
    message = None
    try:
        loaded = _Loaded(vantor_module)
    except Exception as error:  # PyKCS11 missing, or a module that does not load
        message = f"cannot load {vantor_module}: {error}"
    if message:
        _fail(message)
    yield loaded
    loaded.close()


@pytest.fixture
def vantor_control(_vantor_loaded):
    """The control socket of the module that vantor_token loads."""
    return _vantor_loaded.served()


@pytest.fixture
def vantor_token(_vantor_loaded, request):
    """The loaded module as new for this test, under its vantor_faults plan and vantor_objects file."""
    control = _vantor_loaded.served()
    plan = _vantor_loaded.plan
    mark = request.node.get_closest_marker("vantor_faults")
    if mark:
        plan = mark.args[0]
    objects = _vantor_loaded.objects
    mark = request.node.get_closest_marker("vantor_objects")
    if mark:
        objects = os.path.join(os.path.dirname(str(request.node.path)), os.fspath(mark.args[0]))
    message = None
    try:
        # The reset keeps the plan: the test before's plan is gone before the module starts again.
        control.reset()
        control.faults()
        rv = _vantor_loaded.lib.lib.C_Initialize()
        if rv != 0:
            message = f"C_Initialize answered 0x{rv:x}"
        else:
            control.objects(objects)
            control.faults(plan)
    except VantorControlError as error:
        message = str(error)
    except OSError as error:
        message = (f"the module's control socket {control.path} cannot be reached ({error}): was the module "
                   "loaded into this process before the plugin loaded it?")
    if message:
        _fail(message)
    return _vantor_loaded.lib


@pytest.fixture
def vantor_journal(vantor_token, _vantor_loaded, tmp_path):
    """The test's call journal, from the first call the test makes."""
    journal = VantorJournal(tmp_path / "vantor-journal.jsonl")
    _vantor_loaded.control.journal(journal.path)
    yield journal
    _vantor_loaded.served().journal(_vantor_loaded.journal)
