// Every entry point of every table, every loose variant and every test-control function waits for
// the module-wide lock: while this thread holds it, a call of each on its own thread must not return.
#include "capture.h"
#include "internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Calls fn with every argument zero or null: an argument check answers, or an empty module does.
template <typename... Args> CK_RV call_with_zeros(CK_RV (*fn)(Args...)) {
    return fn(Args{}...);
}

template <typename... Args>
CK_RV call_with_zeros(CK_RV (*fn)(XFunctionList *, Args...), XFunctionList *self) {
    return fn(self, Args{}...);
}

// The entries shared by CK_FUNCTION_LIST and XFunctionList, in the standard's order.
// clang-format off
#define VANTOR_SHARED_ENTRIES(X)                                                                                    \
    X(C_Initialize) X(C_Finalize) X(C_GetInfo) X(C_GetSlotList) X(C_GetSlotInfo) X(C_GetTokenInfo)                  \
    X(C_GetMechanismList) X(C_GetMechanismInfo) X(C_InitToken) X(C_InitPIN) X(C_SetPIN) X(C_OpenSession)            \
    X(C_CloseSession) X(C_CloseAllSessions) X(C_GetSessionInfo) X(C_GetOperationState)                              \
    X(C_SetOperationState) X(C_Login) X(C_Logout) X(C_CreateObject) X(C_CopyObject) X(C_DestroyObject)              \
    X(C_GetObjectSize) X(C_GetAttributeValue) X(C_SetAttributeValue) X(C_FindObjectsInit)                           \
    X(C_FindObjects) X(C_FindObjectsFinal) X(C_EncryptInit) X(C_Encrypt) X(C_EncryptUpdate)                         \
    X(C_EncryptFinal) X(C_DecryptInit) X(C_Decrypt) X(C_DecryptUpdate) X(C_DecryptFinal) X(C_DigestInit)            \
    X(C_Digest) X(C_DigestUpdate) X(C_DigestKey) X(C_DigestFinal) X(C_SignInit) X(C_Sign)                           \
    X(C_SignUpdate) X(C_SignFinal) X(C_SignRecoverInit) X(C_SignRecover) X(C_VerifyInit) X(C_Verify)                \
    X(C_VerifyUpdate) X(C_VerifyFinal) X(C_VerifyRecoverInit) X(C_VerifyRecover)                                    \
    X(C_DigestEncryptUpdate) X(C_DecryptDigestUpdate) X(C_SignEncryptUpdate) X(C_DecryptVerifyUpdate)               \
    X(C_GenerateKey) X(C_GenerateKeyPair) X(C_WrapKey) X(C_UnwrapKey) X(C_DeriveKey) X(C_SeedRandom)                \
    X(C_GenerateRandom) X(C_WaitForSlotEvent)
// clang-format on

struct Call {
    std::string name;
    std::function<void()> run;
};

void add_table(std::vector<Call> &calls, const std::string &table, CK_FUNCTION_LIST *list) {
#define VANTOR_LIST_ENTRY(entry)                                                                             \
    calls.push_back({table + "." #entry, [list] { call_with_zeros(list->entry); }});
    VANTOR_SHARED_ENTRIES(VANTOR_LIST_ENTRY)
    VANTOR_LIST_ENTRY(C_GetFunctionList)
    VANTOR_LIST_ENTRY(C_GetFunctionStatus)
    VANTOR_LIST_ENTRY(C_CancelFunction)
#undef VANTOR_LIST_ENTRY
}

void add_x_table(std::vector<Call> &calls, XFunctionList *list) {
#define VANTOR_X_ENTRY(entry)                                                                                \
    calls.push_back({"mock_x_module_no_slots." #entry, [list] { call_with_zeros(list->entry, list); }});
    VANTOR_SHARED_ENTRIES(VANTOR_X_ENTRY)
#undef VANTOR_X_ENTRY
}

std::vector<Call> every_call() {
    std::vector<Call> calls;
    // The handed-out table, with the fork guard in its C_Initialize slot.
    CK_FUNCTION_LIST *module = nullptr;
    C_GetFunctionList(&module);
    add_table(calls, "mock_module", module);
    add_table(calls, "mock_module_no_slots", &mock_module_no_slots);
    add_x_table(calls, &mock_x_module_no_slots);
#define VANTOR_LOOSE(fn) calls.push_back({#fn, [] { call_with_zeros(fn); }});
    VANTOR_LOOSE(C_GetFunctionList)
    VANTOR_LOOSE(mock_C_Initialize__fails)
    VANTOR_LOOSE(mock_C_GetSlotList__fail_first)
    VANTOR_LOOSE(mock_C_GetSlotList__fail_late)
    VANTOR_LOOSE(mock_C_GetTokenInfo__not_initialized)
    VANTOR_LOOSE(mock_C_OpenSession__fails)
    VANTOR_LOOSE(mock_C_GetAttributeValue__fail_first)
    VANTOR_LOOSE(mock_C_GetAttributeValue__fail_late)
    VANTOR_LOOSE(mock_C_FindObjectsInit__fails)
    VANTOR_LOOSE(mock_C_FindObjects__fails)
#undef VANTOR_LOOSE
    calls.push_back(
        {"mock_X_Initialize__fails", [] { mock_X_Initialize__fails(&mock_x_module_no_slots, nullptr); }});
    calls.push_back({"mock_module_init", [] { mock_module_init(); }});
    calls.push_back({"mock_module_initialized", [] { mock_module_initialized(); }});
    calls.push_back({"mock_module_reset", [] { mock_module_reset(); }});
    calls.push_back({"mock_module_take_object", [] { mock_module_take_object(0, nullptr); }});
    calls.push_back({"mock_module_add_object", [] { mock_module_add_object(0, nullptr); }});
    calls.push_back(
        {"mock_module_enumerate_objects", [] { mock_module_enumerate_objects(0, nullptr, nullptr); }});
    return calls;
}

TEST(ModuleLock, EveryEntryPointWaitsForTheLock) {
    std::vector<Call> calls = every_call();
    ASSERT_EQ(3u * 68 - 3 + 17, calls.size());
    std::vector<std::atomic<bool>> returned(calls.size());
    std::vector<std::thread> threads;
    StderrCapture quiet;
    {
        ModuleLock held;
        for (size_t i = 0; i < calls.size(); ++i) {
            threads.emplace_back([&, i] {
                calls[i].run();
                returned[i] = true;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_FALSE(returned[i].load()) << calls[i].name << " returned without the module lock";
    }
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE(returned[i].load()) << calls[i].name;
    quiet.text();
    if (mock_module_initialized())
        mock_C_Finalize(nullptr);
}

// The lock is recursive: an entry point that calls others, and a visitor that calls back into the
// module from inside the walker, run on the same thread without blocking.
TEST(ModuleLock, NestedCallsOnOneThreadDoNotBlock) {
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_EQ(CKR_OK, C_GetFunctionList(&module));
    ModuleLock held;
    ASSERT_EQ(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(CKR_OK, module->C_OpenSession(52, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    ASSERT_EQ(CKR_OK, module->C_EncryptInit(session, &capitalize, MOCK_PUBLIC_KEY_CAPITALIZE));
    CK_BYTE text[] = {'a', 'b'};
    CK_BYTE out[2];
    CK_ULONG out_len = sizeof out;
    EXPECT_EQ(CKR_OK, module->C_Encrypt(session, text, sizeof text, out, &out_len));
    struct Visit {
        CK_SESSION_HANDLE session;
        int sized = 0;
    } visit{session};
    mock_module_enumerate_objects(
        session,
        [](CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR, void *data) -> CK_BBOOL {
            auto *v = static_cast<Visit *>(data);
            CK_ULONG size = 0;
            if (mock_C_GetObjectSize(v->session, handle, &size) == CKR_OK)
                ++v->sized;
            return CK_TRUE;
        },
        &visit);
    EXPECT_EQ(3, visit.sized) << "the public catalogue objects, sized from inside the walk";
    EXPECT_EQ(CKR_OK, module->C_Finalize(nullptr));
}

} // namespace
