# SPDX-License-Identifier: MIT
import os

import PyKCS11
import pytest

from key_labels import private_key_labels


def labels(vantor_module, vantor_constants):
    return private_key_labels(vantor_module, vantor_constants["MOCK_SLOT_ONE_ID"], vantor_constants["MOCK_INITIAL_PIN"])


def test_both_private_keys(vantor_token, vantor_module, vantor_constants):
    keys = ["MOCK_PRIVATE_KEY_CAPITALIZE", "MOCK_PRIVATE_KEY_PREFIX"]
    assert labels(vantor_module, vantor_constants) == [vantor_constants["labels"][key] for key in keys]


def test_it_logs_out_and_closes_its_session(vantor_token, vantor_journal, vantor_module, vantor_constants):
    labels(vantor_module, vantor_constants)
    vantor_journal.assert_order("C_OpenSession", "C_Login", "C_FindObjectsFinal", "C_Logout", "C_CloseSession")


@pytest.mark.vantor_faults("C_Login=CKR_PIN_LOCKED")
def test_a_locked_pin_is_reported_and_the_session_closed(vantor_token, vantor_journal, vantor_module, vantor_constants):
    with pytest.raises(PyKCS11.PyKCS11Error, match="CKR_PIN_LOCKED"):
        labels(vantor_module, vantor_constants)
    vantor_journal.assert_called("C_CloseSession", rv="CKR_OK", times=1)


def test_the_mode_of_this_run(vantor_token, vantor_constants):
    # Conformance mode (VANTOR_MOCK_CONFORMANCE=1) shows in the token's flags: it adds CKF_RNG.
    flags = vantor_token.getTokenInfo(vantor_constants["MOCK_SLOT_ONE_ID"]).flags
    assert bool(flags & PyKCS11.CKF_RNG) == (os.environ.get("VANTOR_MOCK_CONFORMANCE") == "1")
