// Object search: the snapshot search and the object walker.
// Not built yet: every entry point answers CKR_FUNCTION_NOT_SUPPORTED.
#include "internal.h"

CK_RV mock_C_FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) { return CKR_FUNCTION_NOT_SUPPORTED; }

CK_RV mock_C_FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR, CK_ULONG, CK_ULONG_PTR) { return CKR_FUNCTION_NOT_SUPPORTED; }

CK_RV mock_C_FindObjectsFinal(CK_SESSION_HANDLE) { return CKR_FUNCTION_NOT_SUPPORTED; }

void mock_module_enumerate_objects(CK_SESSION_HANDLE, mock_module_visitor, void *) {}
