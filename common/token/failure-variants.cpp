// SPDX-License-Identifier: MIT
// Loose failure variants: single entry points that fail in one fixed way, for programs that hand them
// to the code under test in place of the main table's function.
#include "internal.h"
#include "vantor-mock/debug.h"
#include "vantor-mock/mock.h"

namespace vantor_mock {

CK_RV locked_mock_C_Initialize__fails(CK_VOID_PTR) {
    return CKR_FUNCTION_FAILED;
}

CK_RV locked_mock_X_Initialize__fails(CK_VOID_PTR init_args) REQUIRES(module_mutex) {
    return locked_mock_C_Initialize__fails(init_args);
}

CK_RV locked_mock_C_GetSlotList__fail_first(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR) {
    return CKR_VENDOR_DEFINED;
}

CK_RV locked_mock_C_GetSlotList__fail_late(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list,
                                           CK_ULONG_PTR count) {
    if (slot_list != nullptr)
        return CKR_VENDOR_DEFINED;
    return locked_mock_C_GetSlotList(token_present, nullptr, count);
}

CK_RV locked_mock_C_GetTokenInfo__not_initialized(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info) {
    CK_RV rv = locked_mock_C_GetTokenInfo(slot_id, info);
    if (rv == CKR_OK)
        info->flags &= ~static_cast<CK_FLAGS>(CKF_TOKEN_INITIALIZED);
    return rv;
}

CK_RV locked_mock_C_OpenSession__fails(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY,
                                       CK_SESSION_HANDLE_PTR session) {
    mock_precond_check(session, CKR_ARGUMENTS_BAD);
    return CKR_DEVICE_ERROR;
}

CK_RV locked_mock_C_GetAttributeValue__fail_first(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                                                  CK_ULONG) {
    return CKR_FUNCTION_REJECTED;
}

CK_RV locked_mock_C_GetAttributeValue__fail_late(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                                 CK_ATTRIBUTE_PTR template_, CK_ULONG count) {
    // A missing template is left to the main function to judge; there is nothing to scan.
    if (template_ != nullptr) {
        for (CK_ULONG i = 0; i < count; ++i) {
            if (template_[i].pValue != nullptr)
                return CKR_FUNCTION_FAILED;
        }
    }
    return locked_mock_C_GetAttributeValue(session, object, template_, count);
}

CK_RV locked_mock_C_FindObjectsInit__fails(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) {
    return CKR_DEVICE_MEMORY;
}

CK_RV locked_mock_C_FindObjects__fails(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR, CK_ULONG,
                                       CK_ULONG_PTR count) {
    mock_precond_check(count, CKR_ARGUMENTS_BAD);
    return CKR_DEVICE_REMOVED;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "failure-variants.gen.cpp"
