# SPDX-License-Identifier: MIT
# The README's pytest fixture without its logout, for any module: PKCS11_LIBRARY names it, PKCS11_PIN
# the user PIN, and the first slot with a token is used. Each test gets a fresh session and logs in;
# a token that keeps the user logged in after the last session closed refuses the second login.
import os

import PyKCS11
import pytest

MODULE = os.environ["PKCS11_LIBRARY"]
PIN = os.environ["PKCS11_PIN"]


@pytest.fixture(scope="session")
def pkcs11():
    lib = PyKCS11.PyKCS11Lib()
    lib.load(MODULE)
    return lib


@pytest.fixture
def session(pkcs11):
    slot = pkcs11.getSlotList(tokenPresent=True)[0]
    session = pkcs11.openSession(slot, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
    session.login(PIN)
    yield session
    session.closeSession()


def test_the_session_is_the_users(session):
    assert session.getSessionInfo().state == PyKCS11.CKS_RW_USER_FUNCTIONS


def test_random_data_comes_back(session):
    assert len(session.generateRandom(8)) == 8


def test_a_session_object_can_be_made(session):
    data = session.createObject([(PyKCS11.CKA_CLASS, PyKCS11.CKO_DATA), (PyKCS11.CKA_LABEL, "fixture")])
    session.destroyObject(data)
