# SPDX-License-Identifier: MIT
"""The pytest plugin run by pytest: each inner suite runs in a process of its own (pytester), with the
module from VANTOR_MOCK_MODULE and the constants from VANTOR_MOCK_CONSTANTS."""
import json
import os

import pytest

from pytest_vantor_mock import VantorJournal

pytest_plugins = ["pytester"]

MODULE = os.environ["VANTOR_MOCK_MODULE"]
C = json.load(open(os.environ["VANTOR_MOCK_CONSTANTS"]))
OBJECTS = os.path.join(os.environ["VANTOR_INTEGRATION_DIR"], "objects", "objects.txt")

# Shared by the inner suites: the slot, the PIN and a session logged in.
HELPERS = """
import PyKCS11
import pytest

def login(token, constants):
    session = token.openSession(constants["MOCK_SLOT_ONE_ID"], PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    session.login(constants["MOCK_INITIAL_PIN"])
    return session

LABEL = (PyKCS11.CKA_LABEL, "left behind")
"""


def run(pytester, source, *args):
    pytester.makepyfile(test_inner=HELPERS + source)
    return pytester.runpytest_subprocess("-p", "pytest_vantor_mock", "-p", "no:cacheprovider", *args)


def test_each_test_gets_the_token_as_new(pytester):
    result = run(pytester, """
def test_makes_an_object_and_stays_logged_in(vantor_token, vantor_constants):
    session = login(vantor_token, vantor_constants)
    session.createObject([(PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA), (PyKCS11.CKA_TOKEN, True), LABEL])

def test_the_next_finds_none_and_logs_in_again(vantor_token, vantor_constants):
    session = login(vantor_token, vantor_constants)
    assert session.findObjects([LABEL]) == []
""")
    result.assert_outcomes(passed=2)


def test_a_fault_plan_holds_for_its_test_alone(pytester):
    result = run(pytester, """
@pytest.mark.vantor_faults("C_Login=CKR_PIN_LOCKED")
def test_locked(vantor_token, vantor_constants):
    with pytest.raises(PyKCS11.PyKCS11Error) as error:
        login(vantor_token, vantor_constants)
    assert error.value.value == PyKCS11.CKR_PIN_LOCKED

@pytest.mark.vantor_faults("C_Initialize=CKR_DEVICE_ERROR; C_OpenSession@2=CKR_SESSION_COUNT")
def test_calls_are_counted_from_the_test(vantor_token, vantor_constants):
    login(vantor_token, vantor_constants)
    with pytest.raises(PyKCS11.PyKCS11Error):
        vantor_token.openSession(vantor_constants["MOCK_SLOT_ONE_ID"])

def test_no_plan_after_them(vantor_token, vantor_constants, vantor_control):
    login(vantor_token, vantor_constants)
    assert vantor_control.status()["faults"] == ""
""")
    result.assert_outcomes(passed=3)


def test_a_plan_the_module_refuses_fails_the_test(pytester):
    result = run(pytester, """
@pytest.mark.vantor_faults("C_Login=CKR_NO_SUCH_CODE")
def test_refused(vantor_token):
    pass
""")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*pytest_vantor_mock:*CKR_NO_SUCH_CODE*"])


def test_a_token_file_for_one_test(pytester):
    pytester.path.joinpath("data").mkdir()
    for name in os.listdir(os.path.dirname(OBJECTS)):
        pytester.path.joinpath("data", name).write_bytes(open(os.path.join(os.path.dirname(OBJECTS), name), "rb").read())
    result = run(pytester, """
CERT = [(PyKCS11.CKA_CLASS, PyKCS11.CKO_CERTIFICATE)]

@pytest.mark.vantor_objects("data/objects.txt")
def test_the_file_s_certificate(vantor_token, vantor_constants):
    assert len(login(vantor_token, vantor_constants).findObjects(CERT)) == 1

def test_gone_in_the_next(vantor_token, vantor_constants):
    assert login(vantor_token, vantor_constants).findObjects(CERT) == []
""")
    result.assert_outcomes(passed=2)


def test_the_control_socket(pytester):
    result = run(pytester, """
from pytest_vantor_mock import VantorControlError

def test_steering(vantor_token, vantor_control, vantor_constants):
    session = login(vantor_token, vantor_constants)
    assert vantor_control.send("ping") == "ok"
    assert vantor_control.status() == {"initialized": "yes", "token": "present", "sessions": "1",
                                       "logged-in": "yes", "faults": "", "objects": "",
                                       "journal": ""}
    vantor_control.remove()
    assert vantor_control.status()["token"] == "absent"
    assert vantor_control.status()["sessions"] == "0"
    vantor_control.insert()
    vantor_control.faults("C_GetInfo=CKR_DEVICE_ERROR")
    with pytest.raises(PyKCS11.PyKCS11Error):
        vantor_token.getInfo()
    assert vantor_control.status()["faults"] == "C_GetInfo=CKR_DEVICE_ERROR"
    with pytest.raises(VantorControlError, match="no-such"):
        vantor_control.objects("/no-such/objects.txt")
    assert vantor_control.send("frobnicate").startswith("error unknown command")
    vantor_control.reset()
    assert vantor_control.status()["initialized"] == "no"

def test_the_token_is_back(vantor_token, vantor_constants):
    login(vantor_token, vantor_constants)
""")
    result.assert_outcomes(passed=2)


def test_the_journal_of_a_test(pytester):
    result = run(pytester, """
def test_journal(vantor_token, vantor_journal, vantor_constants):
    assert vantor_journal.records() == []
    session = login(vantor_token, vantor_constants)
    session.logout()
    session.closeSession()
    assert vantor_journal.names() == ["C_OpenSession", "C_Login", "C_Logout", "C_CloseSession"]
    vantor_journal.assert_order("C_OpenSession", "C_CloseSession")
    login_call, = vantor_journal.assert_called("C_Login", rv="CKR_OK", times=1, user_type="CKU_USER")
    assert login_call["args"]["pin_len"] == len(vantor_constants["MOCK_INITIAL_PIN"])
    with pytest.raises(AssertionError, match="C_Login does not follow C_Logout"):
        vantor_journal.assert_order("C_Logout", "C_Login")
    with pytest.raises(AssertionError, match="no call C_Login"):
        vantor_journal.assert_called("C_Login", user_type="CKU_SO")

def test_the_next_journal_starts_empty(vantor_token, vantor_journal):
    vantor_token.getInfo()
    assert vantor_journal.names() == ["C_GetInfo"]
""")
    result.assert_outcomes(passed=2)


def test_code_under_test_may_hold_the_module_too(pytester):
    result = run(pytester, """
import gc
import os

def test_a_second_library_object(vantor_token, vantor_module, vantor_control, vantor_constants):
    mine = PyKCS11.PyKCS11Lib()
    mine.load(vantor_module)          # the same module, already loaded and initialised
    login(mine, vantor_constants)
    assert vantor_control.status()["logged-in"] == "yes"
    assert "VANTOR_MOCK_CONTROL" not in os.environ
    del mine                          # C_Finalize: the module takes its socket away
    gc.collect()
    assert not os.path.exists(vantor_control.path)

def test_the_next_test_gets_the_socket_back(vantor_token, vantor_journal, vantor_control, vantor_constants):
    login(vantor_token, vantor_constants)
    assert vantor_control.status()["sessions"] == "1"
    assert vantor_journal.names() == ["C_OpenSession", "C_Login"]
""")
    result.assert_outcomes(passed=2)


@pytest.mark.parametrize("how", ["option", "variable"])
def test_the_module_named_by_the_option_or_the_variable(pytester, monkeypatch, how):
    monkeypatch.delenv("VANTOR_MOCK_MODULE")
    link = pytester.path / "linked-mock.so"
    link.symlink_to(MODULE)
    args = []
    if how == "option":
        # The option wins over the variable.
        monkeypatch.setenv("VANTOR_MOCK_MODULE", str(pytester.path / "no-such.so"))
        args = ["--vantor-module", str(link)]
    else:
        monkeypatch.setenv("VANTOR_MOCK_MODULE", str(link))
    result = run(pytester, f"""
def test_path(vantor_module, vantor_token):
    assert vantor_module == {str(link)!r}
    vantor_token.getInfo()
""", *args)
    result.assert_outcomes(passed=1)


@pytest.mark.parametrize("setting, message", [
    ("variable", "VANTOR_MOCK_MODULE names */no-such.so, which is not a file"),
    ("nothing", "no vantor-mock module: pass --vantor-module PATH*"),
], ids=["variable", "nothing"])
def test_a_missing_module_fails_the_run(pytester, monkeypatch, setting, message):
    monkeypatch.delenv("VANTOR_MOCK_MODULE")
    if setting == "variable":
        monkeypatch.setenv("VANTOR_MOCK_MODULE", str(pytester.path / "no-such.so"))
    # No pkg-config file to fall back on.
    monkeypatch.setenv("PKG_CONFIG_LIBDIR", str(pytester.path))
    monkeypatch.delenv("PKG_CONFIG_PATH", raising=False)
    result = run(pytester, """
def test_needs_it(vantor_token):
    pass
""")
    result.assert_outcomes(errors=1)
    assert result.ret != 0
    result.stdout.fnmatch_lines([f"*pytest_vantor_mock: {message}*"])
    result.stdout.no_fnmatch_line("*skipped*")


def test_the_journal_reader_passes_over_events(tmp_path):
    path = tmp_path / "journal.jsonl"
    path.write_text('{"seq":1,"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}}\n'
                    '{"event":"token-removed","slot_id":52}\n'
                    '{"seq":2,"fn":"C_GetSlotList","args":{"token_present":true,"slot_list":null},"rv":"CKR_OK"}\n')
    journal = VantorJournal(path)
    assert len(journal.records()) == 3
    assert journal.names() == ["C_Initialize", "C_GetSlotList"]
    assert journal.find("C_GetSlotList", token_present=True)[0]["seq"] == 2
    assert journal.find("C_GetSlotList", token_present=False) == []
    assert VantorJournal(tmp_path / "none.jsonl").records() == []


def test_a_module_loaded_before_the_plugin_is_reported(pytester):
    result = run(pytester, """
import ctypes
import os

# The module's first call happens here, before the plugin names its control socket.
ctypes.CDLL(os.environ["VANTOR_MOCK_MODULE"]).C_GetFunctionList(ctypes.byref(ctypes.c_void_p()))

def test_needs_the_socket(vantor_token):
    pass
""")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*control socket * cannot be reached*loaded into this process before the plugin*"])
