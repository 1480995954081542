// SPDX-License-Identifier: MIT
// Every entry point of the main table, called with valid-looking arguments in every lifecycle state:
// before any C_GetFunctionList, before C_Initialize, after C_Finalize, after a failed or refused
// C_Initialize and after mock_module_reset. Without a session table nothing may be touched or created, and
// the module must start normally afterwards.
#include "fixture.h"
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace vantor_mock;

namespace {

// These arrays are passed with their sizeof as the length, so the closing zero of GENERATE counts:
// it is 9 bytes long, while WRAP, DERIVE and PLANK are 4, 6 and 5 bytes with no terminator.
CK_BYTE GENERATE[] = {'g', 'e', 'n', 'e', 'r', 'a', 't', 'e', 0};
CK_BYTE WRAP[] = {'w', 'r', 'a', 'p'};
CK_BYTE DERIVE[] = {'d', 'e', 'r', 'i', 'v', 'e'};
CK_BYTE PLANK[] = {'p', 'l', 'a', 'n', 'k'};

// The session handle every call names: the first one a fresh process issues.
constexpr CK_SESSION_HANDLE SESSION = 101;

// One entry point with arguments that pass its own checks; session says whether it needs the table.
struct Entry {
    const char *name;
    bool session;
    // What the call answers while there is no session table. It is not an error throughout: the
    // queries on the module, its slots and mechanisms and C_InitToken succeed, and
    // C_WaitForSlotEvent reports CKR_NO_EVENT.
    CK_RV expected_uninitialised;
    // Takes the function list as an argument so that the same row can run through mock_module
    // directly or through the list C_GetFunctionList hands out.
    std::function<CK_RV(CK_FUNCTION_LIST *)> call;
};

// The buffers, templates and mechanisms are static because the returned closures use them after
// this function has ended. They are shared by every table built here, so bytes one call leaves in
// out are the input of a later one, such as C_SetOperationState or C_Verify. The rows are meant to
// run one at a time.
std::vector<Entry> entries() {
    static CK_BYTE in[16] = "abcdef";
    static CK_BYTE out[128];
    static CK_ULONG out_len;
    static CK_OBJECT_HANDLE handles[8];
    static CK_ULONG count;
    static CK_BBOOL yes = CK_TRUE;
    static char label[16] = "state";
    // Rows that pass a count of 1 use the label alone; a count of 2 adds CKA_TOKEN, which asks for
    // a token object instead of one that dies with its session. The label length of 5 leaves out
    // the terminating zero.
    static CK_ATTRIBUTE attrs[] = {{CKA_LABEL, label, 5}, {CKA_TOKEN, &yes, 1}};
    static CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
    static CK_MECHANISM digest = {CKM_MOCK_COUNT, nullptr, 0};
    static CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
    static CK_MECHANISM generate = {CKM_MOCK_GENERATE, GENERATE, sizeof GENERATE};
    static CK_MECHANISM wrap = {CKM_MOCK_WRAP, WRAP, sizeof WRAP};
    static CK_MECHANISM derive = {CKM_MOCK_DERIVE, DERIVE, sizeof DERIVE};
    static CK_INFO info;
    static CK_SLOT_ID slots[4];
    static CK_SLOT_INFO slot_info;
    static CK_TOKEN_INFO token_info;
    static CK_MECHANISM_TYPE mechanisms[8];
    static CK_MECHANISM_INFO mechanism_info;
    static CK_SESSION_INFO session_info;
    static CK_SESSION_HANDLE session_out;
    static CK_OBJECT_HANDLE object_out, second_out;
    static CK_SLOT_ID slot_out;
    constexpr CK_RV NOT_INIT = CKR_CRYPTOKI_NOT_INITIALIZED;
    // Sets the length afresh for each call. PKCS#11 calls replace it with the size of their
    // output, so without this a call that produced 6 bytes would leave the next one a stated
    // capacity of 6 instead of 128.
    auto len = [](CK_ULONG n) {
        out_len = n;
        return &out_len;
    };
    // The same for calls that take the room in an array and give back a number of items. Rows that
    // only receive a number pass &count directly.
    auto cnt = [](CK_ULONG n) {
        count = n;
        return &count;
    };
    const CK_SESSION_HANDLE s = SESSION;
    // The order matters to fill_module, which runs the rows from top to bottom on one session:
    // each Init stands before the calls that use its operation. It also leaves out the last three
    // rows by position, so C_Logout, C_DestroyObject and C_CloseSession must stay at the end and a
    // new row belongs above them.
    return {
        {"C_GetInfo", false, CKR_OK, [](CK_FUNCTION_LIST *m) { return m->C_GetInfo(&info); }},
        {"C_GetSlotList", false, CKR_OK,
         [=](CK_FUNCTION_LIST *m) { return m->C_GetSlotList(CK_FALSE, slots, cnt(4)); }},
        {"C_GetSlotInfo", false, CKR_OK,
         [](CK_FUNCTION_LIST *m) { return m->C_GetSlotInfo(TOKEN_SLOT, &slot_info); }},
        {"C_GetTokenInfo", false, CKR_OK,
         [](CK_FUNCTION_LIST *m) { return m->C_GetTokenInfo(TOKEN_SLOT, &token_info); }},
        {"C_GetMechanismList", false, CKR_OK,
         [=](CK_FUNCTION_LIST *m) { return m->C_GetMechanismList(TOKEN_SLOT, mechanisms, cnt(8)); }},
        {"C_GetMechanismInfo", false, CKR_OK,
         [](CK_FUNCTION_LIST *m) {
             return m->C_GetMechanismInfo(TOKEN_SLOT, CKM_MOCK_CAPITALIZE, &mechanism_info);
         }},
        {"C_InitToken", false, CKR_OK,
         [](CK_FUNCTION_LIST *m) {
             // The label goes without a length because PKCS#11 fixes it at 32 bytes, padded with
             // blanks.
             return m->C_InitToken(TOKEN_SLOT, NEW_PIN.data(), NEW_PIN.size(),
                                   reinterpret_cast<CK_UTF8CHAR *>(TOKEN_LABEL));
         }},
        {"C_InitPIN", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_InitPIN(s, NEW_PIN.data(), NEW_PIN.size()); }},
        {"C_SetPIN", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) {
             return m->C_SetPIN(s, INITIAL_PIN.data(), INITIAL_PIN.size(), NEW_PIN.data(), NEW_PIN.size());
         }},
        {"C_OpenSession", false, NOT_INIT,
         [](CK_FUNCTION_LIST *m) {
             // The new handle goes to a variable that no other row reads, so the rest of the table
             // keeps working on SESSION.
             return m->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session_out);
         }},
        {"C_CloseAllSessions", false, NOT_INIT,
         [](CK_FUNCTION_LIST *m) { return m->C_CloseAllSessions(TOKEN_SLOT); }},
        {"C_GetSessionInfo", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_GetSessionInfo(s, &session_info); }},
        {"C_GetOperationState", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_GetOperationState(s, out, len(sizeof out)); }},
        {"C_SetOperationState", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_SetOperationState(s, out, 8, 355, 455); }},
        {"C_Login", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) {
             return m->C_Login(s, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size());
         }},
        {"C_CreateObject", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_CreateObject(s, attrs, 2, &object_out); }},
        {"C_CopyObject", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_CopyObject(s, 4, attrs, 1, &object_out); }},
        {"C_GetObjectSize", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_GetObjectSize(s, 2, &count); }},
        {"C_GetAttributeValue", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) {
             // Built inside the call because C_GetAttributeValue overwrites the length; a static
             // template would offer less room the second time.
             CK_ATTRIBUTE read[] = {{CKA_LABEL, out, sizeof out}};
             return m->C_GetAttributeValue(s, 2, read, 1);
         }},
        {"C_SetAttributeValue", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_SetAttributeValue(s, 2, attrs, 1); }},
        {"C_FindObjectsInit", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_FindObjectsInit(s, attrs, 1); }},
        {"C_FindObjects", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_FindObjects(s, handles, 8, &count); }},
        {"C_FindObjectsFinal", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_FindObjectsFinal(s); }},
        {"C_EncryptInit", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_EncryptInit(s, &capitalize, 4); }},
        {"C_Encrypt", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_Encrypt(s, in, 6, out, len(sizeof out)); }},
        {"C_EncryptUpdate", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_EncryptUpdate(s, in, 6, out, len(sizeof out)); }},
        {"C_EncryptFinal", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_EncryptFinal(s, out, len(sizeof out)); }},
        {"C_DecryptInit", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DecryptInit(s, &capitalize, 3); }},
        {"C_Decrypt", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_Decrypt(s, in, 6, out, len(sizeof out)); }},
        {"C_DecryptUpdate", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DecryptUpdate(s, in, 6, out, len(sizeof out)); }},
        {"C_DecryptFinal", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DecryptFinal(s, out, len(sizeof out)); }},
        {"C_DigestInit", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_DigestInit(s, &digest); }},
        {"C_Digest", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_Digest(s, in, 6, out, len(sizeof out)); }},
        {"C_DigestUpdate", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_DigestUpdate(s, in, 6); }},
        {"C_DigestKey", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_DigestKey(s, 4); }},
        {"C_DigestFinal", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DigestFinal(s, out, len(sizeof out)); }},
        {"C_SignInit", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_SignInit(s, &prefix, 5); }},
        {"C_Sign", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_Sign(s, in, 6, out, len(sizeof out)); }},
        {"C_SignUpdate", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_SignUpdate(s, in, 6); }},
        {"C_SignFinal", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_SignFinal(s, out, len(sizeof out)); }},
        {"C_SignRecoverInit", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_SignRecoverInit(s, &prefix, 5); }},
        {"C_SignRecover", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_SignRecover(s, in, 6, out, len(sizeof out)); }},
        {"C_VerifyInit", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_VerifyInit(s, &prefix, 6); }},
        {"C_Verify", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_Verify(s, in, 6, out, 21); }},
        {"C_VerifyUpdate", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_VerifyUpdate(s, in, 6); }},
        {"C_VerifyFinal", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_VerifyFinal(s, out, 21); }},
        {"C_VerifyRecoverInit", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_VerifyRecoverInit(s, &prefix, 6); }},
        {"C_VerifyRecover", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_VerifyRecover(s, out, 23, in, len(sizeof in)); }},
        {"C_DigestEncryptUpdate", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DigestEncryptUpdate(s, in, 6, out, len(sizeof out)); }},
        {"C_DecryptDigestUpdate", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DecryptDigestUpdate(s, in, 6, out, len(sizeof out)); }},
        {"C_SignEncryptUpdate", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_SignEncryptUpdate(s, in, 6, out, len(sizeof out)); }},
        {"C_DecryptVerifyUpdate", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DecryptVerifyUpdate(s, in, 6, out, len(sizeof out)); }},
        {"C_GenerateKey", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_GenerateKey(s, &generate, attrs, 2, &object_out); }},
        {"C_GenerateKeyPair", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) {
             // One template serves both halves of the pair, but the two handles need separate
             // variables since a single call fills both.
             return m->C_GenerateKeyPair(s, &generate, attrs, 2, attrs, 2, &object_out, &second_out);
         }},
        {"C_WrapKey", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_WrapKey(s, &wrap, 4, 4, out, len(sizeof out)); }},
        {"C_UnwrapKey", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) {
             return m->C_UnwrapKey(s, &wrap, 4, PLANK, sizeof PLANK, attrs, 2, &object_out);
         }},
        {"C_DeriveKey", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_DeriveKey(s, &derive, 4, attrs, 2, &object_out); }},
        {"C_SeedRandom", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_SeedRandom(s, in, 6); }},
        {"C_GenerateRandom", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_GenerateRandom(s, out, 16); }},
        {"C_GetFunctionStatus", true, NOT_INIT,
         [=](CK_FUNCTION_LIST *m) { return m->C_GetFunctionStatus(s); }},
        {"C_CancelFunction", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_CancelFunction(s); }},
        {"C_WaitForSlotEvent", false, CKR_NO_EVENT,
         [](CK_FUNCTION_LIST *m) { return m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot_out, nullptr); }},
        {"C_Logout", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_Logout(s); }},
        {"C_DestroyObject", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_DestroyObject(s, 2); }},
        {"C_CloseSession", true, NOT_INIT, [=](CK_FUNCTION_LIST *m) { return m->C_CloseSession(s); }},
    };
}

// The token store's handles, or none when there is no store.
std::vector<uintptr_t> token_handles() {
    std::vector<uintptr_t> handles;
    // An empty result can mean no store or a store with nothing in it; sweep_without_tables
    // therefore compares the pointer as well.
    if (the_objects == nullptr)
        return handles;
    vantor_dict_iter iter;
    vantor_dict_iterate(the_objects, &iter);
    void *key = nullptr;
    // The dictionary's keys are the object handles stored as pointers, so the values are not asked
    // for. The order is whatever the dictionary yields: two walks over an untouched store can be
    // compared directly, but a comparison with a fixed list needs a sort first.
    while (vantor_dict_next(&iter, &key, nullptr))
        handles.push_back(reinterpret_cast<uintptr_t>(key));
    return handles;
}

// In a state without a session table, every call answers without a report and leaves the module as
// it found it: no table appears, the token store keeps what it holds, no handle is issued.
void sweep_without_tables(CK_FUNCTION_LIST *module) {
    // A fatal failure here leaves only this helper; the calling test goes on to its next
    // statement.
    ASSERT_EQ(nullptr, the_sessions);
    // The baseline is whatever the state under test left behind, not a fixed content, so the same
    // sweep serves states with a store and states without one.
    std::vector<uintptr_t> objects = token_handles();
    bool had_store = the_objects != nullptr;
    // Catches a handle that was issued and then dropped, which would show neither in the store nor
    // in the session table.
    uint32_t counter = unique_identifier;
    for (const Entry &entry : entries()) {
        SCOPED_TRACE(entry.name);
        // One capture per entry, so that an unexpected report is charged to the entry named in the
        // trace. The state is compared after each call for the same reason: a check after the loop
        // could not tell which entry changed it.
        StderrCapture capture;
        CK_RV rv = entry.call(module);
        std::string report = capture.text();
        EXPECT_CKR(entry.expected_uninitialised, rv);
        EXPECT_EQ("", report);
        EXPECT_EQ(nullptr, the_sessions);
        EXPECT_EQ(had_store, the_objects != nullptr);
        EXPECT_EQ(objects, token_handles());
        EXPECT_EQ(counter, unique_identifier);
    }
    // C_Finalize is kept out of the table because its refusal, unlike the others, does write a
    // report, and the exact text is compared.
    StderrCapture capture;
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr));
    EXPECT_EQ("vantor: 'pkcs11_initialized' not true at mock_C_Finalize\n", capture.text());
}

// Afterwards the module starts as usual through the handed-out table.
void expect_normal_start() {
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&module));
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // An empty template matches every object the session may see.
    ASSERT_CKR(CKR_OK, module->C_FindObjectsInit(session, nullptr, 0));
    CK_OBJECT_HANDLE found[8];
    CK_ULONG count = 0;
    ASSERT_CKR(CKR_OK, module->C_FindObjects(session, found, 8, &count));
    // The full catalogue is 2 to 6, as AfterReset shows. This session has not logged in and is
    // expected to find only 2, 4 and 6. There is room for 8, so an object left over from earlier
    // calls would show up here as an extra handle.
    EXPECT_EQ((std::vector<CK_OBJECT_HANDLE>{2, 4, 6}), std::vector<CK_OBJECT_HANDLE>(found, found + count));
    EXPECT_CKR(CKR_OK, module->C_FindObjectsFinal(session));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

// Drives a session through every kind of operation so that finalisation has plenty to free.
void fill_module(CK_FUNCTION_LIST *module) {
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // The table's rows name SESSION as a constant. If the module handed out another number, they
    // would all miss this session and leave it empty without any sign of it, since their results
    // are not checked.
    ASSERT_EQ(SESSION, session);
    ASSERT_CKR(CKR_OK, module->C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()));
    // Everything but the closing calls, which come last in the table.
    std::vector<Entry> all = entries();
    // Answers are ignored and reports swallowed below: the calls are there for the state they
    // leave, and some may be refused.
    StderrCapture quiet;
    // Written as i + 3 < size because size - 3 would wrap round to a huge unsigned number for a
    // table of fewer than three rows. Skipping the last three rows keeps the session open and
    // logged in, which the test of the refused initialisation relies on.
    for (size_t i = 0; i + 3 < all.size(); ++i) {
        // This one stands near the top of the table, so it has to be skipped by name; it would
        // close the session that the later rows use.
        if (strcmp(all[i].name, "C_CloseAllSessions") != 0)
            all[i].call(module);
    }
    // A search left open, so its match list is freed with the session.
    module->C_FindObjectsInit(session, nullptr, 0);
}

// The sweep reaches every entry of the module's list, each once, but the three that start and end it.
TEST(LifecycleStates, SweepCoversEveryEntry) {
    // A multiset keeps repeats, so a row entered twice fails the comparison; a plain set would
    // hide it.
    std::multiset<std::string> swept;
    for (const Entry &entry : entries())
        swept.insert(entry.name);
    std::multiset<std::string> expected;
    // Taking each name as a std::string makes the comparisons below compare text, not pointers.
    for (const std::string name : vantor_mock::entry_names) {
        if (name != "C_Initialize" && name != "C_Finalize" && name != "C_GetFunctionList")
            expected.insert(name);
    }
    EXPECT_EQ(expected, swept);
}

// Needs a process in which C_GetFunctionList has not been called yet, because it expects the
// table's own entry for it to refuse and the token store not to exist.
TEST(LifecycleStates, BeforeAnyGetFunctionList) {
    // The table as loaded: slot 1 initialises directly, slot 4 is not supported yet.
    CK_FUNCTION_LIST *module = &mock_module;
    {
        // The inner block ends this capture before the sweep starts captures of its own.
        StderrCapture capture;
        CK_FUNCTION_LIST *list = nullptr;
        EXPECT_CKR(CKR_FUNCTION_NOT_SUPPORTED, module->C_GetFunctionList(&list));
        EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetFunctionList_not_supported\n", capture.text());
        // A refused call must leave the caller's pointer alone.
        EXPECT_EQ(nullptr, list);
    }
    // With no store at the outset, the sweep also proves that no call creates one, not even
    // C_InitToken, which answers CKR_OK.
    EXPECT_EQ(nullptr, the_objects);
    sweep_without_tables(module);
    expect_normal_start();
}

// Differs from the test above in going through C_GetFunctionList first, so the sweep runs on the
// handed-out list. Whether a store exists by now is not asserted; the sweep only demands that it
// stays as it was.
TEST(LifecycleStates, BeforeInitialize) {
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&module));
    sweep_without_tables(module);
    expect_normal_start();
}

TEST(LifecycleStates, AfterFinalize) {
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&module));
    fill_module(module);
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    // Finalising drops the token store together with the sessions, whereas mock_module_reset
    // builds a new one, as AfterReset checks.
    EXPECT_EQ(nullptr, the_objects);
    sweep_without_tables(module);
    expect_normal_start();
}

TEST(LifecycleStates, AfterFailedFirstInitialize) {
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&module));
    // A zeroed block offers neither CKF_OS_LOCKING_OK nor mutex callbacks, and the module answers
    // CKR_CANT_LOCK. Passing no block at all, as expect_normal_start does afterwards, is accepted.
    CK_C_INITIALIZE_ARGS no_locking = {};
    {
        StderrCapture quiet;
        ASSERT_CKR(CKR_CANT_LOCK, module->C_Initialize(&no_locking));
    }
    sweep_without_tables(module);
    expect_normal_start();
}

TEST(LifecycleStates, AfterRefusedInitializeOfAnInitialisedModule) {
    // The refused call changes nothing: the module stays initialised with its session and login,
    // a second initialisation is still refused, and finalisation ends it as usual.
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&module));
    fill_module(module);
    // PKCS#11 wants all four mutex callbacks or none, so giving one alone is a bad argument even
    // with the locking flag set. The module is already initialised at this point, so the expected
    // CKR_ARGUMENTS_BAD also pins down that arguments are checked before the initialised state is.
    CK_C_INITIALIZE_ARGS only_create = {};
    only_create.CreateMutex = [](CK_VOID_PTR_PTR) -> CK_RV { return CKR_OK; };
    only_create.flags = CKF_OS_LOCKING_OK;
    {
        StderrCapture quiet;
        ASSERT_CKR(CKR_ARGUMENTS_BAD, module->C_Initialize(&only_create));
        EXPECT_CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED, module->C_Initialize(nullptr));
    }
    EXPECT_TRUE(mock_module_initialized());
    CK_SESSION_INFO info;
    ASSERT_CKR(CKR_OK, module->C_GetSessionInfo(SESSION, &info));
    // Read-only because fill_module opened the session without CKF_RW_SESSION, and a user state
    // because its login still holds: C_Logout is among the rows it leaves out.
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, info.state);
    ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr));
    sweep_without_tables(module);
    expect_normal_start();
}

TEST(LifecycleStates, AfterReset) {
    CK_FUNCTION_LIST *module = nullptr;
    ASSERT_CKR(CKR_OK, C_GetFunctionList(&module));
    fill_module(module);
    mock_module_reset();
    // The store is rebuilt with the catalogue; the session table is gone until the next C_Initialize.
    std::vector<uintptr_t> handles = token_handles();
    // The dictionary promises no order, so the handles are sorted before being compared with the
    // list. Exactly these five must be there: whatever token objects the create, copy and key rows
    // of fill_module added have to be gone.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ((std::vector<uintptr_t>{2, 3, 4, 5, 6}), handles);
    // Here the sweep starts with a filled store, so it shows that calls refused for want of a
    // session, and C_InitToken, which succeeds, leave all five objects in place.
    sweep_without_tables(module);
    expect_normal_start();
}

} // namespace
