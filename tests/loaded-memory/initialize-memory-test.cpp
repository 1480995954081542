// SPDX-License-Identifier: MIT
// C_Initialize running out of memory in the loaded module: each of its allocations is refused in
// turn, in a fresh process that loads the module, through the program's own malloc family (the
// module itself stays as shipped). Whatever failed, nothing the call built is usable, and the next
// C_Initialize yields a clean, logged-out token.
#include "failing-alloc.h"
#include "fixture.h"

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The child's answers: 0 when the refused allocation left the module as it must, DONE when the call
// got through without a refusal, anything else names the check that failed.
constexpr int DONE = 100;

int initialise_with_allocation_refused(long k) {
    // The diagnostic lines of a failed start are not what this test looks at.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    CK_FUNCTION_LIST *module = module_functions();
    if (module == nullptr)
        return 1;

    vantor_test_fail_allocation_number(k);
    CK_RV rv = module->C_Initialize(nullptr);
    long failures = vantor_test_allocation_failures();
    vantor_test_allocations_normal();
    if (failures == 0)
        return rv == CKR_OK && module->C_Finalize(nullptr) == CKR_OK ? DONE : 2;
    if (rv != CKR_HOST_MEMORY)
        return 3;

    // Nothing it built is usable: no session opens, no login is taken, there is nothing to finalise.
    CK_SESSION_HANDLE session = 0;
    if (module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session) !=
        CKR_CRYPTOKI_NOT_INITIALIZED)
        return 4;
    if (module->C_Login(101, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()) == CKR_OK)
        return 5;
    if (module->C_Finalize(nullptr) != CKR_CRYPTOKI_NOT_INITIALIZED)
        return 6;

    // The next start is clean: a public session, a login that works, the whole catalogue.
    if (module->C_Initialize(nullptr) != CKR_OK)
        return 7;
    session = open_session(module);
    CK_SESSION_INFO info;
    if (module->C_GetSessionInfo(session, &info) != CKR_OK || info.state != CKS_RO_PUBLIC_SESSION)
        return 8;
    if (login(module, session) != CKR_OK)
        return 9;
    CK_OBJECT_HANDLE found[8];
    CK_ULONG count = 0;
    if (module->C_FindObjectsInit(session, nullptr, 0) != CKR_OK ||
        module->C_FindObjects(session, found, 8, &count) != CKR_OK || count != 5)
        return 10;
    return module->C_Finalize(nullptr) == CKR_OK ? 0 : 11;
}

TEST(LoadedInitializeMemory, EveryRefusedAllocationLeavesNothingUsable) {
    long refused = 0;
    for (long k = 1;; ++k) {
        ASSERT_LT(k, 10000) << "initialisation never got through";
        int code = in_child([k] { return initialise_with_allocation_refused(k); });
        if (code == DONE)
            break;
        EXPECT_EQ(0, code) << "allocation " << k;
        ++refused;
    }
    // The PIN, the session table and the object store with its catalogue each allocate.
    EXPECT_GE(refused, 3);
}

} // namespace
