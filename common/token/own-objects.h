// SPDX-License-Identifier: MIT
// What the object and key calls of tokens of one's own share: the session's rules for a new object,
// and storing the objects that work done outside the module lock made. Only files of the mock include
// this header.
#ifndef VANTOR_MOCK_OWN_OBJECTS_H
#define VANTOR_MOCK_OWN_OBJECTS_H

#include "internal.h"

namespace vantor_mock {

// CKR_USER_NOT_LOGGED_IN for a private object while the user is not logged in, CKR_SESSION_READ_ONLY
// for a token object in a read-only session, else CKR_OK.
CK_RV own_new_object_allowed(const Session *session, const CK_ATTRIBUTE *attrs) REQUIRES_SHARED(module_mutex);

// Takes the module lock (a walker's visitor has it already) and stores the n new objects in the
// session, writing each handle only once all are stored. CKR_SESSION_CLOSED when the session closed
// while the work ran, the codes of own_new_object_allowed and of the store; a failure leaves no object
// and consumes no handle. The arrays are the store's on success and freed on failure.
CK_RV own_store_made(CK_SESSION_HANDLE session, CK_ATTRIBUTE *const *made, CK_OBJECT_HANDLE *const *handles,
                     size_t n);

// The key of an object for libcrypto, answered only as whether it is one: CKR_OK,
// CKR_ATTRIBUTE_VALUE_INVALID for material libcrypto cannot use, CKR_HOST_MEMORY. Runs without the
// module lock, once libcrypto has started.
CK_RV own_material_usable(const CK_ATTRIBUTE *attrs);

} // namespace vantor_mock

#endif
