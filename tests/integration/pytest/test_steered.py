# SPDX-License-Identifier: MIT
import PyKCS11
import pytest

from conftest import C, ask, ask_from_another_process

SLOT, PIN = C["MOCK_SLOT_ONE_ID"], C["MOCK_INITIAL_PIN"]


def rw_session(token):
    session = token.openSession(SLOT, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    session.login(PIN)
    return session


@pytest.mark.faults("C_Login=CKR_PIN_LOCKED")
def test_a_locked_pin_is_an_error(token):
    session = token.openSession(SLOT)
    with pytest.raises(PyKCS11.PyKCS11Error) as error:
        session.login(PIN)
    assert error.value.value == PyKCS11.CKR_PIN_LOCKED


def test_the_next_test_logs_in(token):
    rw_session(token)
    assert ask("status") == "ok initialized=yes token=present sessions=1 logged-in=yes faults= objects= journal="


@pytest.mark.faults("C_OpenSession@2=CKR_SESSION_COUNT")
def test_only_the_second_session_is_refused(token):
    token.openSession(SLOT)
    with pytest.raises(PyKCS11.PyKCS11Error) as error:
        token.openSession(SLOT)
    assert error.value.value == PyKCS11.CKR_SESSION_COUNT
    token.openSession(SLOT)


def test_a_token_object_is_made(token):
    session = rw_session(token)
    session.createObject([(PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA), (PyKCS11.CKA_TOKEN, True),
                          (PyKCS11.CKA_LABEL, "left behind")])
    assert len(session.findObjects([(PyKCS11.CKA_LABEL, "left behind")])) == 1


def test_and_is_gone_in_the_next_test(token):
    session = rw_session(token)
    assert session.findObjects([(PyKCS11.CKA_LABEL, "left behind")]) == []
    assert [o.value() for o in session.findObjects()] == [C[name] for name in C["labels"]]


def test_another_process_pulls_the_token_out_during_a_wait(token):
    child = ask_from_another_process("remove")
    # A blocking wait: only a process of its own can act while PyKCS11 is in it. The removal wakes it,
    # or, made before the wait began, leaves the event it then finds.
    assert token.waitForSlotEvent() == SLOT
    assert child.wait() == 0
    assert token.getSlotList(tokenPresent=True) == []
