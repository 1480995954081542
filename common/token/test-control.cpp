// SPDX-License-Identifier: MIT
// Test control for programs that link the mock directly: mock_module_initialized, mock_module_reset,
// mock_module_take_object and mock_module_add_object (the walker lives with the search).
#include "faults.h"
#include "internal.h"
#include "tokens.h"

using namespace vantor_mock;

namespace vantor_mock {

CK_BBOOL locked_mock_module_initialized(void) REQUIRES(module_mutex) {
    return pkcs11_initialized ? CK_TRUE : CK_FALSE;
}

void locked_mock_module_reset(void) REQUIRES(module_mutex) {
    module_finalize();
    module_reset_objects();
    tokens_reset();
    reset_hotplug();
    // The fault plan stays and numbers the calls from 1 again.
    fault_restart_numbering();
}

void locked_mock_module_take_object(CK_SLOT_ID slot_id, CK_ATTRIBUTE_PTR attrs) REQUIRES(module_mutex) {
    mock_precond_check(slot_id == MOCK_SLOT_ONE_ID);
    mock_precond_check(attrs != NULL);
    // Without a token store nothing is taken: attrs stays the caller's.
    mock_precond_check(the_objects != NULL);

    CK_ULONG handle = issue_handle();
    if (!vantor_dict_set(the_objects, handle_key(handle), attrs)) {
        // The array was handed over, so it must not leak; the handle stays consumed.
        vantor_attrs_free(attrs);
        mock_precond_unreachable();
    }
}

void locked_mock_module_add_object(CK_SLOT_ID slot_id, CK_ATTRIBUTE_PTR attrs) REQUIRES(module_mutex) {
    mock_precond_check(slot_id == MOCK_SLOT_ONE_ID);
    mock_precond_check(attrs != NULL);
    mock_precond_check(the_objects != NULL);

    CK_ATTRIBUTE *copy = vantor_attrs_dup(attrs);
    mock_precond_check(copy != NULL);
    locked_mock_module_take_object(slot_id, copy);
}

} // namespace vantor_mock

CK_BBOOL mock_module_initialized(void) {
    return enter_unnumbered([]() REQUIRES(module_mutex) { return locked_mock_module_initialized(); });
}

void mock_module_reset(void) {
    enter_unnumbered([]() REQUIRES(module_mutex) { locked_mock_module_reset(); });
}

void mock_module_take_object(CK_SLOT_ID slot_id, CK_ATTRIBUTE_PTR attrs) {
    enter_unnumbered([&]() REQUIRES(module_mutex) { locked_mock_module_take_object(slot_id, attrs); });
}

void mock_module_add_object(CK_SLOT_ID slot_id, CK_ATTRIBUTE_PTR attrs) {
    enter_unnumbered([&]() REQUIRES(module_mutex) { locked_mock_module_add_object(slot_id, attrs); });
}
