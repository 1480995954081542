#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's pytest recipe for the control socket: one module loaded for the whole run, reset and
# given its own fault plan before every test through VANTOR_MOCK_CONTROL (tests/integration/pytest).
set -u
. "$VANTOR_INTEGRATION_DIR/lib.sh"
cd "$VANTOR_WORK" || exit 1
cp "$VANTOR_INTEGRATION_DIR/pytest/conftest.py" "$VANTOR_INTEGRATION_DIR/pytest/test_steered.py" .
# The tests start vantor-mock-ctl as a child.
export PATH="$VANTOR_BUILD_DIR:$PATH"
run env MODULE="$VANTOR_MODULE" MOCK_CONSTANTS="$VANTOR_BUILD_DIR/constants.json" "$VANTOR_PYTHON" -m pytest -v -p no:cacheprovider test_steered.py
