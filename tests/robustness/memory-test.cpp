// SPDX-License-Identifier: MIT
// Exhausted memory across a whole consumer's session: the walkthrough of a typical consumer plus
// object creation, copying, attribute changes, searches and every key-creating call, run once for
// every k with the k-th heap allocation refused. Whatever k is, every call answers with a code, a
// failed call leaves nothing half-stored, nothing leaks, and the module then starts and runs again.
#include "failing-alloc.h"
#include "fixture.h"
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace vantor_mock;

// Declared weak so that the test also links without the leak sanitizer. The address is then null
// and the leak check in the loop below is skipped.
extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace {

// Attribute templates take a pointer to non-const data, so the values the steps send live in
// writable variables that outlast each call.
CK_BBOOL TRUE_VALUE = CK_TRUE;
CK_OBJECT_CLASS DATA_CLASS = CKO_DATA;
CK_OBJECT_CLASS PRIVATE_KEY_CLASS = CKO_PRIVATE_KEY;
// The labels are sent with sizeof - 1, which leaves the closing zero out of the attribute:
// "copied" goes in as 6 bytes.
char SESSION_LABEL[] = "session data";
char TOKEN_OBJECT_LABEL[] = "token data";
char COPY_LABEL[] = "copied";
char CHANGED_LABEL[] = "changed label";
char KEY_LABEL[] = "made key";
CK_BYTE VALUE[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
CK_BYTE ID[] = {'i', 'd'};
// This parameter carries its closing zero and is sent as 9 bytes, whereas WRAP and DERIVE have
// none.
CK_BYTE GENERATE[] = {'g', 'e', 'n', 'e', 'r', 'a', 't', 'e', 0};
CK_BYTE WRAP[] = {'w', 'r', 'a', 'p'};
CK_BYTE DERIVE[] = {'d', 'e', 'r', 'i', 'v', 'e'};

// Everything a failed call must leave as it was: the counter, the login, the PIN, the sessions and
// every object of every store, attribute by attribute. Read without allocating through the hook.
std::string fingerprint() {
    // The counter is part of the text, so a failed call that used up a handle number shows as a
    // change even if it stored nothing.
    std::string out = std::to_string(unique_identifier) + (logged_in ? " in " : " out ");
    if (the_pin != nullptr)
        out.append(reinterpret_cast<const char *>(the_pin), n_the_pin);
    auto add_store = [&out](vantor_dict *store) {
        // A store that does not exist adds " none" and an empty one adds nothing, so the two
        // states stay distinguishable.
        if (store == nullptr) {
            out += " none";
            return;
        }
        // Sorted by handle before it is written out, so that equal contents give equal text
        // whatever order the dictionary walks in.
        std::map<uintptr_t, std::string> objects;
        vantor_dict_iter iter;
        vantor_dict_iterate(store, &iter);
        void *key = nullptr, *value = nullptr;
        while (vantor_dict_next(&iter, &key, &value)) {
            std::string text;
            // The array carries no count and ends at its terminator. Each attribute becomes
            // type:length=bytes: a CKA_LABEL (type 3) of "token data" gives " 3:10=token data".
            for (auto *attr = static_cast<CK_ATTRIBUTE *>(value); !vantor_attrs_terminator(attr); ++attr) {
                text += ' ';
                text += std::to_string(attr->type);
                text += ':';
                text += std::to_string(attr->ulValueLen);
                text += '=';
                // The unavailable length is the largest CK_ULONG and not a byte count, so
                // appending that many bytes would read far past the value. The length itself is
                // already in the text.
                if (attr->pValue != nullptr && attr->ulValueLen != CK_UNAVAILABLE_INFORMATION)
                    text.append(static_cast<const char *>(attr->pValue), attr->ulValueLen);
            }
            objects[reinterpret_cast<uintptr_t>(key)] = text;
        }
        for (const auto &[handle, text] : objects)
            out += " [" + std::to_string(handle) + text + "]";
    };
    add_store(the_objects);
    // The dictionary can be null while the module is not initialised, and the first step's
    // fingerprint is taken before C_Initialize.
    if (the_sessions != nullptr) {
        // Ordered by handle for the same reason as the objects. Each session's own store follows
        // its handle, so an object that moved from one session to another would show.
        std::map<uintptr_t, Session *> sessions;
        vantor_dict_iter iter;
        vantor_dict_iterate(the_sessions, &iter);
        void *key = nullptr, *value = nullptr;
        while (vantor_dict_next(&iter, &key, &value))
            sessions[reinterpret_cast<uintptr_t>(key)] = static_cast<Session *>(value);
        for (const auto &[handle, sess] : sessions) {
            out += " session " + std::to_string(handle);
            add_store(sess->objects);
        }
    }
    return out;
}

// The state the steps share: the table, the session and the handles made so far.
struct Run {
    // Has to be set before the first step, since every step calls through it.
    CK_FUNCTION_LIST *module = nullptr;
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE session_object = 0, token_object = 0, copy = 0, token_copy = 0;
    // In order of creation. The step that reads the key values back pairs them with its expected
    // values by index.
    std::vector<CK_OBJECT_HANDLE> keys;
    // The first wrong result of a call that itself answered CKR_OK, or empty. run_sequence stops
    // as soon as it is set.
    std::string problem;

    // Keeps the first problem, since later ones may just follow from it, and hands ok back so that
    // a step can give up early.
    bool expect(bool ok, const std::string &what) {
        if (!ok && problem.empty())
            problem = what;
        return ok;
    }

    std::vector<CK_OBJECT_HANDLE> found;
    // Runs one whole search and leaves its handles in found. An error returns at once without
    // C_FindObjectsFinal, and run_sequence goes no further after a failed step. The single
    // C_FindObjects call takes at most 16 handles, enough for the longest search here, which
    // expects nine.
    CK_RV find(CK_ATTRIBUTE *match, CK_ULONG count) {
        found.clear();
        CK_RV rv = module->C_FindObjectsInit(session, match, count);
        if (rv != CKR_OK)
            return rv;
        CK_OBJECT_HANDLE handles[16];
        CK_ULONG n = 0;
        rv = module->C_FindObjects(session, handles, 16, &n);
        if (rv != CKR_OK)
            return rv;
        found.assign(handles, handles + n);
        return module->C_FindObjectsFinal(session);
    }

    // The return value tells only whether the read worked. A wrong value goes into problem
    // instead, so a refused allocation and a bad result are not confused.
    CK_RV key_value_is(CK_OBJECT_HANDLE key, const char *value) {
        char buffer[32];
        CK_ATTRIBUTE read[] = {{CKA_VALUE, buffer, sizeof buffer}};
        CK_RV rv = module->C_GetAttributeValue(session, key, read, 1);
        if (rv == CKR_OK)
            expect(std::string(buffer, read[0].ulValueLen) == value, "key value " + std::string(value));
        return rv;
    }
};

// One call of the sequence. failure is the code it may answer when an allocation is refused;
// stateless calls never allocate and must always succeed.
struct Step {
    const char *name;
    std::function<CK_RV(Run &)> call;
    // Off only for C_Initialize, where a failed call is judged by its code alone and the state is
    // not compared.
    bool compare_state = true;
};

// The order matters: later steps use the session, the login, the objects and the key handles that
// earlier ones left in Run, so a step can't be moved or dropped without checking those after it.
std::vector<Step> sequence() {
    return {
        {"C_Initialize",
         [](Run &r) {
             CK_C_INITIALIZE_ARGS args = {};
             args.flags = CKF_OS_LOCKING_OK;
             return r.module->C_Initialize(&args);
         },
         false},
        {"C_GetSlotList",
         [](Run &r) {
             CK_SLOT_ID slots[2];
             // Goes in as the room in slots and comes back as the number listed. There is room for
             // two, so a second slot with a token would be seen as a wrong count.
             CK_ULONG count = 2;
             CK_RV rv = r.module->C_GetSlotList(CK_TRUE, slots, &count);
             if (rv == CKR_OK)
                 r.expect(count == 1 && slots[0] == MOCK_SLOT_ONE_ID, "slot list");
             return rv;
         }},
        {"C_GetTokenInfo",
         [](Run &r) {
             CK_TOKEN_INFO info;
             return r.module->C_GetTokenInfo(MOCK_SLOT_ONE_ID, &info);
         }},
        {"C_OpenSession",
         [](Run &r) {
             // A read/write session, which PKCS #11 asks for before token objects can be created
             // or the PIN changed, as later steps do.
             return r.module->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                            nullptr, &r.session);
         }},
        {"C_Login",
         [](Run &r) {
             // Has to come before the searches: private objects are visible only after login, and
             // both the next step and the search for everything expect them.
             return r.module->C_Login(r.session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size());
         }},
        {"C_FindObjects private keys",
         [](Run &r) {
             CK_ATTRIBUTE match[] = {{CKA_CLASS, &PRIVATE_KEY_CLASS, sizeof PRIVATE_KEY_CLASS}};
             CK_RV rv = r.find(match, 1);
             if (rv == CKR_OK)
                 r.expect(r.found == std::vector<CK_OBJECT_HANDLE>{3, 5}, "private keys found");
             return rv;
         }},
        {"C_Encrypt",
         [](Run &r) {
             // The output has the length of the input, so the 5-byte buffer for "hello" is exactly
             // full with "HELLO".
             CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, nullptr, 0};
             CK_RV rv = r.module->C_EncryptInit(r.session, &capitalize, MOCK_PUBLIC_KEY_CAPITALIZE);
             if (rv != CKR_OK)
                 return rv;
             CK_BYTE text[] = {'h', 'e', 'l', 'l', 'o'};
             CK_BYTE out[5];
             CK_ULONG out_len = sizeof out;
             rv = r.module->C_Encrypt(r.session, text, sizeof text, out, &out_len);
             if (rv == CKR_OK)
                 r.expect(out_len == 5 && memcmp(out, "HELLO", 5) == 0, "encrypted text");
             return rv;
         }},
        {"C_CreateObject session",
         [](Run &r) {
             // Without CKA_TOKEN the object belongs to the session, so fingerprint finds it in the
             // session's own store and not in the_objects.
             CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &DATA_CLASS, sizeof DATA_CLASS},
                                     {CKA_LABEL, SESSION_LABEL, sizeof SESSION_LABEL - 1},
                                     {CKA_VALUE, VALUE, sizeof VALUE}};
             return r.module->C_CreateObject(r.session, attrs, 3, &r.session_object);
         }},
        {"C_CreateObject token",
         [](Run &r) {
             CK_ATTRIBUTE attrs[] = {{CKA_CLASS, &DATA_CLASS, sizeof DATA_CLASS},
                                     {CKA_LABEL, TOKEN_OBJECT_LABEL, sizeof TOKEN_OBJECT_LABEL - 1},
                                     {CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
             return r.module->C_CreateObject(r.session, attrs, 3, &r.token_object);
         }},
        {"C_CopyObject",
         [](Run &r) {
             CK_ATTRIBUTE attrs[] = {{CKA_LABEL, COPY_LABEL, sizeof COPY_LABEL - 1}};
             // Copies the object made one step earlier. The handle is needed again by the search
             // for everything and by C_DestroyObject.
             return r.module->C_CopyObject(r.session, r.token_object, attrs, 1, &r.copy);
         }},
        {"C_CopyObject to token",
         [](Run &r) {
             CK_ATTRIBUTE attrs[] = {{CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
             return r.module->C_CopyObject(r.session, MOCK_PUBLIC_KEY_CAPITALIZE, attrs, 1, &r.token_copy);
         }},
        {"C_SetAttributeValue",
         [](Run &r) {
             // The object was created with a label but no ID, so this call replaces one attribute
             // and adds another. If memory runs out between the two, neither change may remain,
             // which the fingerprint comparison checks.
             CK_ATTRIBUTE attrs[] = {{CKA_LABEL, CHANGED_LABEL, sizeof CHANGED_LABEL - 1},
                                     {CKA_ID, ID, sizeof ID}};
             return r.module->C_SetAttributeValue(r.session, r.session_object, attrs, 2);
         }},
        {"C_GetAttributeValue",
         [](Run &r) {
             char label[32];
             CK_BYTE id[8];
             CK_ATTRIBUTE read[] = {{CKA_LABEL, label, sizeof label}, {CKA_ID, id, sizeof id}};
             CK_RV rv = r.module->C_GetAttributeValue(r.session, r.session_object, read, 2);
             // The call has put the real lengths into ulValueLen, 13 for the label and 2 for the
             // ID. The label is built from that length because the buffer has no closing zero.
             if (rv == CKR_OK)
                 r.expect(std::string(label, read[0].ulValueLen) == CHANGED_LABEL &&
                              read[1].ulValueLen == sizeof ID,
                          "changed attributes");
             return rv;
         }},
        {"C_FindObjects changed label",
         [](Run &r) {
             CK_ATTRIBUTE match[] = {{CKA_LABEL, CHANGED_LABEL, sizeof CHANGED_LABEL - 1}};
             CK_RV rv = r.find(match, 1);
             if (rv == CKR_OK)
                 r.expect(r.found == std::vector<CK_OBJECT_HANDLE>{r.session_object}, "changed object found");
             return rv;
         }},
        {"C_FindObjects everything",
         [](Run &r) {
             // An empty template matches every object. The vectors are compared in order: the
             // catalogue's 2 to 6 first, then the four new objects in the order they were made,
             // nine in all.
             CK_RV rv = r.find(nullptr, 0);
             if (rv == CKR_OK)
                 r.expect(r.found == std::vector<CK_OBJECT_HANDLE>{2, 3, 4, 5, 6, r.session_object,
                                                                   r.token_object, r.copy, r.token_copy},
                          "every object found");
             return rv;
         }},
        {"C_GenerateKey",
         [](Run &r) {
             CK_MECHANISM generate = {CKM_MOCK_GENERATE, GENERATE, sizeof GENERATE};
             CK_ATTRIBUTE attrs[] = {{CKA_LABEL, KEY_LABEL, sizeof KEY_LABEL - 1}};
             CK_OBJECT_HANDLE key = 0;
             CK_RV rv = r.module->C_GenerateKey(r.session, &generate, attrs, 1, &key);
             // A handle is recorded only after success, so keys never holds one that a failed call
             // left at 0.
             if (rv == CKR_OK)
                 r.keys.push_back(key);
             return rv;
         }},
        {"C_GenerateKeyPair",
         [](Run &r) {
             CK_MECHANISM generate = {CKM_MOCK_GENERATE, GENERATE, sizeof GENERATE};
             CK_ATTRIBUTE pub[] = {{CKA_LABEL, KEY_LABEL, sizeof KEY_LABEL - 1}};
             // The private half is a token object and the public half a session object, so one
             // call has to store into two different stores.
             CK_ATTRIBUTE priv[] = {{CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE},
                                    {CKA_PRIVATE, &TRUE_VALUE, 1}};
             CK_OBJECT_HANDLE public_key = 0, private_key = 0;
             // If the second key can't be stored, the first must not stay behind either. It would
             // show in the fingerprint as an extra object.
             CK_RV rv = r.module->C_GenerateKeyPair(r.session, &generate, pub, 1, priv, 2, &public_key,
                                                    &private_key);
             if (rv == CKR_OK) {
                 r.keys.push_back(public_key);
                 r.keys.push_back(private_key);
             }
             return rv;
         }},
        {"C_WrapKey",
         [](Run &r) {
             CK_MECHANISM wrap = {CKM_MOCK_WRAP, WRAP, sizeof WRAP};
             CK_BYTE wrapped[16];
             CK_ULONG wrapped_len = sizeof wrapped;
             // The same key serves as the wrapping key and as the key being wrapped.
             CK_RV rv = r.module->C_WrapKey(r.session, &wrap, MOCK_PUBLIC_KEY_CAPITALIZE,
                                            MOCK_PUBLIC_KEY_CAPITALIZE, wrapped, &wrapped_len);
             if (rv == CKR_OK)
                 r.expect(std::string(reinterpret_cast<char *>(wrapped), wrapped_len) == "plank",
                          "wrapped key");
             return rv;
         }},
        {"C_UnwrapKey",
         [](Run &r) {
             CK_MECHANISM wrap = {CKM_MOCK_WRAP, WRAP, sizeof WRAP};
             // The bytes C_WrapKey has just produced. They become the value of the new key, which
             // is read back as "plank".
             CK_BYTE wrapped[] = {'p', 'l', 'a', 'n', 'k'};
             CK_ATTRIBUTE attrs[] = {{CKA_LABEL, KEY_LABEL, sizeof KEY_LABEL - 1}};
             CK_OBJECT_HANDLE key = 0;
             CK_RV rv = r.module->C_UnwrapKey(r.session, &wrap, MOCK_PUBLIC_KEY_CAPITALIZE, wrapped,
                                              sizeof wrapped, attrs, 1, &key);
             if (rv == CKR_OK)
                 r.keys.push_back(key);
             return rv;
         }},
        {"C_DeriveKey",
         [](Run &r) {
             CK_MECHANISM derive = {CKM_MOCK_DERIVE, DERIVE, sizeof DERIVE};
             CK_ATTRIBUTE attrs[] = {{CKA_LABEL, KEY_LABEL, sizeof KEY_LABEL - 1},
                                     {CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE}};
             CK_OBJECT_HANDLE key = 0;
             CK_RV rv = r.module->C_DeriveKey(r.session, &derive, MOCK_PUBLIC_KEY_CAPITALIZE, attrs, 2, &key);
             if (rv == CKR_OK)
                 r.keys.push_back(key);
             return rv;
         }},
        {"C_GetAttributeValue of the new keys",
         [](Run &r) {
             // One value for each entry of keys: the generated key, the public and private halves
             // of the pair, the unwrapped key and the derived key.
             static const char *values[] = {"sprouting", "sprouting", "sprouting", "plank", "branchy"};
             // Comes before the loop because values has just five entries to index. The code
             // returned here is not what gets reported: run_sequence looks at problem first.
             if (!r.expect(r.keys.size() == 5, "five keys made"))
                 return CKR_GENERAL_ERROR;
             for (size_t i = 0; i < r.keys.size(); ++i) {
                 CK_RV rv = r.key_value_is(r.keys[i], values[i]);
                 if (rv != CKR_OK)
                     return rv;
             }
             return CKR_OK;
         }},
        {"C_Sign",
         [](Run &r) {
             CK_MECHANISM prefix = {CKM_MOCK_PREFIX, nullptr, 0};
             // The context-specific login belongs to the operation just begun, so it has to stand
             // between C_SignInit and C_Sign.
             CK_RV rv = r.module->C_SignInit(r.session, &prefix, MOCK_PRIVATE_KEY_PREFIX);
             if (rv == CKR_OK)
                 rv = r.module->C_Login(r.session, CKU_CONTEXT_SPECIFIC, INITIAL_PIN.data(),
                                        INITIAL_PIN.size());
             if (rv != CKR_OK)
                 return rv;
             CK_BYTE data[] = {'a', 'b', 'c'};
             CK_BYTE signature[32];
             CK_ULONG signature_len = sizeof signature;
             rv = r.module->C_Sign(r.session, data, sizeof data, signature, &signature_len);
             // Compared with memcmp over all 21 bytes because the signature has a zero byte after
             // its first 14, where a string comparison would stop.
             if (rv == CKR_OK)
                 r.expect(signature_len == 21 && memcmp(signature, "inrwia-tbswxq:\0plank3", 21) == 0,
                          "signature");
             return rv;
         }},
        {"C_SetPIN",
         [](Run &r) {
             // Comes after both logins, which use the initial PIN. The next run logs in with that
             // PIN again, so the sequence relies on a restart bringing it back.
             return r.module->C_SetPIN(r.session, INITIAL_PIN.data(), INITIAL_PIN.size(), NEW_PIN.data(),
                                       NEW_PIN.size());
         }},
        {"C_DestroyObject", [](Run &r) { return r.module->C_DestroyObject(r.session, r.copy); }},
        {"C_CloseSession", [](Run &r) { return r.module->C_CloseSession(r.session); }},
        {"C_Finalize", [](Run &r) { return r.module->C_Finalize(nullptr); }},
    };
}

// Runs the steps in order until one fails; with a refused allocation a failed step must have answered
// CKR_HOST_MEMORY and left the module as it found it. Returns the name of the first fault, or "".
std::string run_sequence(CK_FUNCTION_LIST *module, bool refusing) {
    Run run;
    run.module = module;
    for (const Step &step : sequence()) {
        std::string before = fingerprint();
        // A difference in this count, not its value, ties a refusal to this step, since an earlier
        // step may have met one and still succeeded.
        long refused_before = vantor_test_allocation_failures();
        CK_RV rv = step.call(run);
        // Looked at before the code, because a wrong result is a fault even if the step went on to
        // return an error.
        if (!run.problem.empty())
            return std::string(step.name) + ": wrong result: " + run.problem;
        // A step may succeed although an allocation was refused in it. The run then simply goes
        // on.
        if (rv == CKR_OK)
            continue;
        bool refused = vantor_test_allocation_failures() > refused_before;
        // When nothing is being refused, any error is a fault. When something is, an error still
        // needs a refusal within the same step to excuse it.
        if (!refusing || !refused)
            return std::string(step.name) + " returned " + ckr_name(rv) + " with no allocation refused";
        if (rv != CKR_HOST_MEMORY)
            return std::string(step.name) + " returned " + ckr_name(rv) + " instead of CKR_HOST_MEMORY";
        // Setting MEMORY_TRACE shows which step each k lands in. It prints to stdout because the
        // caller is capturing stderr.
        if (getenv("MEMORY_TRACE") != nullptr)
            fprintf(stdout, "refused in %s\n", step.name);
        if (step.compare_state && fingerprint() != before)
            return std::string(step.name) + " failed but changed the module:\n  before " + before +
                   "\n  after  " + fingerprint();
        // A proper failure ends the run without a fault, as the later steps need what this one did
        // not deliver. The module may still be initialised, and the caller has to finalise it.
        return "";
    }
    return "";
}

// Each round refuses one allocation, finalises the module, runs the sequence again undisturbed and
// looks for leaks. If the sequence makes n allocations, rounds 1 to n each refuse one, and round n
// + 1 refuses none and ends the loop, so n need not be known beforehand.
TEST(ExhaustedMemory, EveryRefusedAllocationAlongAConsumersSession) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    // Set once a leak has been found, not once a check has run. Memory lost in one round would be
    // found again in every later one and blamed on the wrong k.
    bool leak_checked = false;
    long k = 1;
    for (;; ++k) {
        // Ends the test if some allocation is refused in every round, which would otherwise loop
        // for ever.
        ASSERT_LT(k, 100000) << "the sequence never completed";
        std::string fault;
        long refused = 0;
        {
            StderrCapture quiet;
            vantor_test_fail_allocation_number(k);
            fault = run_sequence(module, true);
            // Read before the hook goes back to normal. Zero means the sequence finished with
            // fewer than k allocations.
            refused = vantor_test_allocation_failures();
            vantor_test_allocations_normal();
        }
        ASSERT_EQ("", fault) << "allocation " << k;

        // Whatever happened, the module finalises (if it got as far as starting), starts and runs again.
        {
            StderrCapture quiet;
            // The refused run may have stopped before C_Initialize succeeded or have gone through
            // C_Finalize. In both cases a further C_Finalize must say that the module is not
            // initialised. After a stop anywhere between, it must succeed.
            if (mock_module_initialized())
                ASSERT_CKR(CKR_OK, module->C_Finalize(nullptr)) << "allocation " << k;
            else
                ASSERT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr)) << "allocation " << k;
        }
        // With refusing false the whole sequence has to succeed, which shows that the earlier
        // failure did no lasting harm. Its last step is C_Finalize, hence the check that follows.
        ASSERT_EQ("", run_sequence(module, false)) << "after allocation " << k;
        ASSERT_FALSE(mock_module_initialized());
        // Nothing may remain from the failed call: the leak check names the first k that lost memory.
        if (__lsan_do_recoverable_leak_check != nullptr && !leak_checked) {
            module_finalize();
            if (__lsan_do_recoverable_leak_check() != 0) {
                leak_checked = true;
                ADD_FAILURE() << "memory leaked after refusing allocation " << k;
            }
        }
        // Stands at the end of the round, so the final, undisturbed run gets the same restart and
        // leak checks as the others.
        if (refused == 0)
            break;
    }
    // The last run refused nothing: the sequence needs k - 1 allocations in all.
    RecordProperty("allocations", static_cast<int>(k - 1));
    printf("the sequence makes %ld allocations; each one refused in turn\n", k - 1);
    // Guards against a hook that intercepts nothing: the loop would then end at k = 1 and the test
    // would pass without having refused a single allocation.
    EXPECT_GT(k, 50);
}

} // namespace
