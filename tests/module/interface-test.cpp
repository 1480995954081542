// SPDX-License-Identifier: MIT
// The 3.0 module through the loader: its interface list, every form of C_GetInterface, the 3.0 table
// against the 2.40 one, C_SessionCancel, C_LoginUser, the message-based functions on slot 52, and the
// negotiation answers of the fault plan.
#include "fixture.h"
#include "journal-file.h"
#include "token-files.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

// The loaded module's handle and the three functions the tests look up by symbol name; the
// module's other functions are reached through the tables these three hand out. A pointer stays
// null when the library or its symbol was not found, so a test can assert on it before calling.
struct Module3 {
    void *handle = nullptr;
    CK_C_GetInterfaceList get_interface_list = nullptr;
    CK_C_GetInterface get_interface = nullptr;
    CK_C_GetFunctionList get_function_list = nullptr;
};

// The 3.0 module, loaded once per process.
const Module3 &module3() {
    // A function-local static is initialised on the first call and kept for the rest of the
    // process. The handle is not closed, so interface and table pointers taken from the module in
    // one place stay usable in another.
    static const Module3 loaded = [] {
        Module3 m;
        // RTLD_NOW binds the module's undefined symbols during the load, so a missing one makes
        // dlopen fail here instead of breaking a later call. RTLD_LOCAL keeps the module's C_
        // names out of the global scope, which is why they are looked up through the handle.
        m.handle = dlopen(VANTOR_MODULE_3_PATH, RTLD_NOW | RTLD_LOCAL);
        // The early return keeps a null handle away from dlsym: on glibc that value means the
        // default search scope, so a lookup could find a function of some other library.
        if (m.handle == nullptr)
            return m;
        m.get_interface_list = reinterpret_cast<CK_C_GetInterfaceList>(dlsym(m.handle, "C_GetInterfaceList"));
        m.get_interface = reinterpret_cast<CK_C_GetInterface>(dlsym(m.handle, "C_GetInterface"));
        m.get_function_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(m.handle, "C_GetFunctionList"));
        return m;
    }();
    return loaded;
}

// Writable, since the lookup takes its name through a pointer to non-const.
CK_UTF8CHAR PKCS11_NAME[] = "PKCS 11";

// Gives "none" for a null interface, the word the Lookup rows use. Both table structures begin
// with their CK_VERSION, so the 2.40 type can read the version of either one. The two numbers are
// printed in decimal without padding: {2, 40} becomes "2.40" and {3, 0} becomes "3.0".
std::string version_text(const CK_INTERFACE *interface) {
    if (interface == nullptr)
        return "none";
    const CK_VERSION &v = static_cast<const CK_FUNCTION_LIST *>(interface->pFunctionList)->version;
    return std::to_string(v.major) + "." + std::to_string(v.minor);
}

// The 3.0 table of the default interface, or null with a failure recorded.
CK_FUNCTION_LIST_3_0 *table_3_0() {
    CK_INTERFACE *interface = nullptr;
    // A fatal gtest assertion needs a void function, as it leaves with a plain return. This helper
    // therefore records the failure and hands back null, and its callers assert on the pointer
    // before they use the table.
    EXPECT_CKR(CKR_OK, module3().get_interface(nullptr, nullptr, &interface, 0));
    if (interface == nullptr)
        return nullptr;
    return static_cast<CK_FUNCTION_LIST_3_0 *>(interface->pFunctionList);
}

TEST(Interface3, ModuleLoadsWithItsThreeEntryPoints) {
    const Module3 &m = module3();
    // Fatal, since without the library the three checks below would only fail for the same reason.
    ASSERT_NE(nullptr, m.handle) << dlerror();
    EXPECT_NE(nullptr, m.get_interface_list);
    EXPECT_NE(nullptr, m.get_interface);
    EXPECT_NE(nullptr, m.get_function_list);
}

// The two-call idiom: a count without a list, too small a list, then the list itself.
TEST(Interface3, ListAndItsLengthQueries) {
    const Module3 &m = module3();
    // The count pointer is required even when no list is asked for.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, m.get_interface_list(nullptr, nullptr));
    CK_ULONG count = UNTOUCHED;
    ASSERT_CKR(CKR_OK, m.get_interface_list(nullptr, &count));
    EXPECT_EQ(2u, count);
    CK_INTERFACE list[3] = {};
    // The array has three places, but the call is told of one. It must go by the count: it
    // refuses, writes the needed 2 back into the count and leaves the entries alone.
    count = 1;
    EXPECT_CKR(CKR_BUFFER_TOO_SMALL, m.get_interface_list(list, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(nullptr, list[0].pInterfaceName) << "too small a list is left as it was";
    // The count goes in as room and comes out as the number filled, so it is set afresh after the
    // refused call. Three places for two interfaces make the 2 that comes back the module's own
    // number and not an echo of the room given.
    count = 3;
    ASSERT_CKR(CKR_OK, m.get_interface_list(list, &count));
    // Fatal, because the loop below indexes the three-place array by this count.
    ASSERT_EQ(2u, count);
    // The order is part of the contract: the newer interface comes first, the same one a lookup
    // without name or version answers with.
    EXPECT_EQ("3.0", version_text(&list[0]));
    EXPECT_EQ("2.40", version_text(&list[1]));
    for (CK_ULONG i = 0; i < count; i++) {
        EXPECT_STREQ("PKCS 11", reinterpret_cast<const char *>(list[i].pInterfaceName));
        EXPECT_EQ(0u, list[i].flags) << "the module is not fork-safe";
    }
}

// One form of the lookup, under a fault plan (empty for none): its answer and the interface's version.
struct Lookup {
    const char *name;
    const char *plan;
    // Null asks for no particular name, as a null version below asks for no particular version.
    CK_UTF8CHAR *interface_name;
    // The row keeps only the address, so it must point at an object that outlives the test, such
    // as the namespace-scope versions below.
    const CK_VERSION *version;
    CK_FLAGS flags;
    // False passes null as the place for the answer, which the module must refuse.
    bool with_pointer;
    CK_RV rv;
    const char *found; // "3.0", "2.40" or "none"
};
using vantor_test::PrintTo;

constexpr CK_VERSION V3_0 = {3, 0};
constexpr CK_VERSION V2_40 = {2, 40};
// Two versions next to the offered ones. Asking for either is refused, which shows that a version
// must match exactly: 3.1 does not fall back to 3.0, and 2.20 is not served by 2.40.
constexpr CK_VERSION V3_1 = {3, 1};
constexpr CK_VERSION V2_20 = {2, 20};
CK_UTF8CHAR OTHER_NAME[] = "PKCS 12";
CK_UTF8CHAR EMPTY_NAME[] = "";

// Puts the row's fault plan in the environment before the test body makes its lookup.
class InterfaceLookup : public testing::TestWithParam<Lookup> {
  protected:
    void SetUp() override {
        // A row without a plan leaves the variable as it is, unlike InterfaceListFaults, which
        // sets it for each row.
        if (*GetParam().plan != '\0')
            setenv("VANTOR_MOCK_FAULTS", GetParam().plan, 1);
    }
};

TEST_P(InterfaceLookup, Answers) {
    const Lookup &row = GetParam();
    ASSERT_NE(nullptr, module3().get_interface);
    // The pointer starts as its own address so that "none" under CKR_OK can only come from a null
    // the module wrote. Started as null, the NoInterface row would pass even if the call wrote
    // nothing.
    CK_INTERFACE *interface = reinterpret_cast<CK_INTERFACE *>(&interface); // anything but null
    // The cast only fits the parameter type. The versions are constexpr objects, so the call must
    // not write through the pointer.
    CK_RV rv = module3().get_interface(row.interface_name, const_cast<CK_VERSION *>(row.version),
                                       row.with_pointer ? &interface : nullptr, row.flags);
    EXPECT_CKR(row.rv, rv);
    // After an error the pointer may still hold its own address, which version_text would follow
    // as if it were an interface. The found column is therefore compared only for CKR_OK and has
    // no effect in the other rows.
    if (rv == CKR_OK) {
        EXPECT_EQ(row.found, version_text(interface));
    }
}

// The first twelve rows run without a plan, the last eight with one. Under no-interface the call
// succeeds and gives null, even when a version is named; under only-2.40 a request for 3.0 is
// refused like an unknown version. A rule for every entry ("*") does not touch the lookup, and a
// rule numbered @2 misses here because the test makes a single lookup.
INSTANTIATE_TEST_SUITE_P(
    Forms, InterfaceLookup,
    testing::Values(
        Lookup{"Default", "", nullptr, nullptr, 0, true, CKR_OK, "3.0"},
        Lookup{"ByName", "", PKCS11_NAME, nullptr, 0, true, CKR_OK, "3.0"},
        Lookup{"ByNameAndVersion30", "", PKCS11_NAME, &V3_0, 0, true, CKR_OK, "3.0"},
        Lookup{"ByNameAndVersion240", "", PKCS11_NAME, &V2_40, 0, true, CKR_OK, "2.40"},
        Lookup{"ByVersion240Alone", "", nullptr, &V2_40, 0, true, CKR_OK, "2.40"},
        Lookup{"ByVersion30Alone", "", nullptr, &V3_0, 0, true, CKR_OK, "3.0"},
        Lookup{"UnknownName", "", OTHER_NAME, nullptr, 0, true, CKR_ARGUMENTS_BAD, "none"},
        Lookup{"EmptyName", "", EMPTY_NAME, nullptr, 0, true, CKR_ARGUMENTS_BAD, "none"},
        Lookup{"UnknownVersion31", "", PKCS11_NAME, &V3_1, 0, true, CKR_ARGUMENTS_BAD, "none"},
        Lookup{"UnknownVersion220", "", nullptr, &V2_20, 0, true, CKR_ARGUMENTS_BAD, "none"},
        Lookup{"ForkSafeAskedFor", "", nullptr, nullptr, CKF_INTERFACE_FORK_SAFE, true, CKR_ARGUMENTS_BAD,
               "none"},
        Lookup{"NoPointer", "", nullptr, nullptr, 0, false, CKR_ARGUMENTS_BAD, "none"},
        // The negotiation's answers of the fault plan.
        Lookup{"NoInterface", "C_GetInterface=no-interface", nullptr, nullptr, 0, true, CKR_OK, "none"},
        Lookup{"NoInterfaceAskedByVersion", "C_GetInterface=no-interface", PKCS11_NAME, &V3_0, 0, true,
               CKR_OK, "none"},
        Lookup{"Only240Default", "C_GetInterface=only-2.40", nullptr, nullptr, 0, true, CKR_OK, "2.40"},
        Lookup{"Only240Asked30", "C_GetInterface=only-2.40", PKCS11_NAME, &V3_0, 0, true, CKR_ARGUMENTS_BAD,
               "none"},
        Lookup{"Only240Asked240", "C_GetInterface=only-2.40", PKCS11_NAME, &V2_40, 0, true, CKR_OK, "2.40"},
        Lookup{"NotSupported", "C_GetInterface=CKR_FUNCTION_NOT_SUPPORTED", nullptr, nullptr, 0, true,
               CKR_FUNCTION_NOT_SUPPORTED, "none"},
        Lookup{"EveryEntryLeavesTheNegotiation", "*=CKR_DEVICE_ERROR", nullptr, nullptr, 0, true, CKR_OK,
               "3.0"},
        Lookup{"AnotherCallNumbered", "C_GetInterface@2=no-interface", nullptr, nullptr, 0, true, CKR_OK,
               "3.0"}),
    CaseName());

// The second lookup of a plan's numbered rule, and what the list shows under each negotiation answer.
TEST(InterfaceFaults, NumberedNoInterfaceTakesItsCallOnly) {
    // The rule counts calls of C_GetInterface, so the plan is in place before the first of them.
    // Call 1 gets the 3.0 interface, call 2 gets null with CKR_OK, and call 3 is past the rule and
    // gets the interface again.
    setenv("VANTOR_MOCK_FAULTS", "C_GetInterface@2=no-interface", 1);
    CK_INTERFACE *first = nullptr;
    // Starts as a non-null value so that the null checked below must have been written by the
    // call.
    CK_INTERFACE *second = reinterpret_cast<CK_INTERFACE *>(&second);
    CK_INTERFACE *third = nullptr;
    ASSERT_CKR(CKR_OK, module3().get_interface(nullptr, nullptr, &first, 0));
    ASSERT_CKR(CKR_OK, module3().get_interface(nullptr, nullptr, &second, 0));
    ASSERT_CKR(CKR_OK, module3().get_interface(nullptr, nullptr, &third, 0));
    EXPECT_EQ("3.0", version_text(first));
    EXPECT_EQ(nullptr, second);
    // Compares addresses, not contents: repeated default lookups hand out the same CK_INTERFACE
    // object.
    EXPECT_EQ(first, third);
}

struct ListRow {
    const char *name;
    const char *plan;
    CK_RV rv;
    // In the order the module lists them, and left empty where rv is an error, as no list is
    // fetched then.
    std::vector<std::string> versions;
};

class InterfaceListFaults : public testing::TestWithParam<ListRow> {};

TEST_P(InterfaceListFaults, List) {
    // Set for each row, the one without a plan included, so a plan already in the environment
    // cannot leak into it.
    setenv("VANTOR_MOCK_FAULTS", GetParam().plan, 1);
    CK_ULONG count = 0;
    CK_RV rv = module3().get_interface_list(nullptr, &count);
    // The length query is checked against the row's code, so an injected error such as
    // CKR_HOST_MEMORY has to show on the first of the two calls.
    ASSERT_CKR(GetParam().rv, rv);
    // An error row is finished here, having no list to compare.
    if (rv != CKR_OK)
        return;
    // Four places, two more than the longest list expected, so that an interface too many would
    // turn up in the comparison instead of being refused for lack of room.
    CK_INTERFACE list[4] = {};
    count = 4;
    ASSERT_CKR(CKR_OK, module3().get_interface_list(list, &count));
    std::vector<std::string> versions;
    for (CK_ULONG i = 0; i < count; i++)
        versions.push_back(version_text(&list[i]));
    EXPECT_EQ(GetParam().versions, versions);
}

// An unnumbered only-2.40 rule shortens the list whether it names C_GetInterface or
// C_GetInterfaceList. A no-interface rule on C_GetInterface affects lookups but leaves both
// entries listed.
INSTANTIATE_TEST_SUITE_P(
    Plans, InterfaceListFaults,
    testing::Values(
        ListRow{"NoPlan", "", CKR_OK, {"3.0", "2.40"}},
        ListRow{"Only240OfGetInterface", "C_GetInterface=only-2.40", CKR_OK, {"2.40"}},
        ListRow{"Only240OfTheListItself", "C_GetInterfaceList=only-2.40", CKR_OK, {"2.40"}},
        // A numbered rule of C_GetInterface changes those lookups alone, never the list.
        ListRow{"Only240NumberedLeavesTheList", "C_GetInterface@1=only-2.40", CKR_OK, {"3.0", "2.40"}},
        ListRow{"NoInterfaceLeavesTheList", "C_GetInterface=no-interface", CKR_OK, {"3.0", "2.40"}},
        ListRow{"Code", "C_GetInterfaceList=CKR_HOST_MEMORY", CKR_HOST_MEMORY, {}}),
    CaseName());

// The 3.0 table holds the 2.40 table's entries but C_GetInfo, then the 3.0 ones; both tables carry
// the module's exported functions.
TEST(Interface3, TablesAgreeOnTheStandardEntries) {
    const Module3 &m = module3();
    CK_FUNCTION_LIST_3_0 *t3 = table_3_0();
    ASSERT_NE(nullptr, t3);
    CK_FUNCTION_LIST *t2 = nullptr;
    ASSERT_CKR(CKR_OK, m.get_function_list(&t2));
    CK_INTERFACE *older = nullptr;
    ASSERT_CKR(CKR_OK, m.get_interface(PKCS11_NAME, const_cast<CK_VERSION *>(&V2_40), &older, 0));
    // The same address by both routes, so a program that uses C_GetFunctionList and one that asks
    // for version 2.40 share one table, not two equal copies.
    EXPECT_EQ(static_cast<void *>(t2), older->pFunctionList) << "C_GetFunctionList hands out the 2.40 table";
    EXPECT_EQ(3, t3->version.major);
    EXPECT_EQ(0, t3->version.minor);
    EXPECT_EQ(2, t2->version.major);
    EXPECT_EQ(40, t2->version.minor);
// Applied to each entry of the shared entry list, so an entry added there is compared without a
// change here. The pointers are cast to void * to be compared and printed alike. GetInfo is left
// out because each table has its own, checked to differ further down.
#define VANTOR_SAME_SLOT(name, params, args)                                                                 \
    if (strcmp(#name, "GetInfo") != 0) {                                                                     \
        EXPECT_EQ(reinterpret_cast<void *>(t2->C_##name), reinterpret_cast<void *>(t3->C_##name)) << #name;  \
    }
    VANTOR_MOCK_ENTRIES(VANTOR_SAME_SLOT)
#undef VANTOR_SAME_SLOT
#define VANTOR_3_0_SLOT(name, params, args)                                                                  \
    EXPECT_NE(nullptr, reinterpret_cast<void *>(t3->C_##name)) << #name;
    VANTOR_MOCK_ENTRIES_3_0(VANTOR_3_0_SLOT)
#undef VANTOR_3_0_SLOT
    EXPECT_NE(reinterpret_cast<void *>(t2->C_GetInfo), reinterpret_cast<void *>(t3->C_GetInfo));
    // The lookup functions inside the tables are the very ones dlsym found, so a caller that holds
    // only a table reaches the same code. The 2.40 structure has no members for the two interface
    // functions, so those are compared for the 3.0 table alone.
    EXPECT_EQ(m.get_function_list, t3->C_GetFunctionList);
    EXPECT_EQ(m.get_function_list, t2->C_GetFunctionList);
    EXPECT_EQ(m.get_interface_list, t3->C_GetInterfaceList);
    EXPECT_EQ(m.get_interface, t3->C_GetInterface);
}

TEST(Interface3, GetInfoReportsTheVersionOfItsTable) {
    CK_FUNCTION_LIST_3_0 *t3 = table_3_0();
    ASSERT_NE(nullptr, t3);
    CK_FUNCTION_LIST *t2 = nullptr;
    ASSERT_CKR(CKR_OK, module3().get_function_list(&t2));
    // Initialised through the 3.0 table only. The 2.40 table's C_GetInfo then works as well, since
    // both tables stand for one module with one state.
    ASSERT_CKR(CKR_OK, t3->C_Initialize(nullptr));
    CK_INFO info{};
    ASSERT_CKR(CKR_OK, t3->C_GetInfo(&info));
    EXPECT_EQ(3, info.cryptokiVersion.major);
    EXPECT_EQ(0, info.cryptokiVersion.minor);
    // The same structure is filled again, so 2.40 can only be read below if this call replaced the
    // 3.0 left by the one before.
    ASSERT_CKR(CKR_OK, t2->C_GetInfo(&info));
    EXPECT_EQ(2, info.cryptokiVersion.major);
    EXPECT_EQ(40, info.cryptokiVersion.minor);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, t3->C_GetInfo(nullptr));
    EXPECT_CKR(CKR_OK, t3->C_Finalize(nullptr));
}

// A forked child must fetch an interface itself before its C_Initialize succeeds, as with
// C_GetFunctionList: the reason no interface claims CKF_INTERFACE_FORK_SAFE.
TEST(Interface3, ForkedChildMustFetchAgain) {
    // Fetched in the parent, which does not initialise the module. The children inherit this
    // pointer, and the first one shows that the inherited fetch does not count for them.
    CK_FUNCTION_LIST_3_0 *t3 = table_3_0();
    ASSERT_NE(nullptr, t3);
    // Each child answers 0 for the expected outcome. In the second one, 2 means that the new
    // lookup failed and 1 that C_Initialize did, so the number in a failure message tells the
    // step.
    EXPECT_EQ(0, in_child([&] { return t3->C_Initialize(nullptr) == CKR_GENERAL_ERROR ? 0 : 1; }));
    EXPECT_EQ(0, in_child([&] {
                  CK_INTERFACE *again = nullptr;
                  if (module3().get_interface(nullptr, nullptr, &again, 0) != CKR_OK || again == nullptr)
                      return 2;
                  auto *table = static_cast<CK_FUNCTION_LIST_3_0 *>(again->pFunctionList);
                  return table->C_Initialize(nullptr) == CKR_OK ? 0 : 1;
              }));
}

// A session on slot 52 of the 3.0 table, with the user logged in.
class Session3Test : public testing::Test {
  protected:
    // Opens the session but does not log in: tests that need the user call login() themselves,
    // which leaves the C_LoginUser tests a session without one. The session is opened without
    // CKF_RW_SESSION and so is read-only.
    void SetUp() override {
        t3 = table_3_0();
        ASSERT_NE(nullptr, t3);
        ASSERT_CKR(CKR_OK, t3->C_Initialize(nullptr));
        ASSERT_CKR(CKR_OK, t3->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    }
    // gtest runs this even after a fatal failure in SetUp, so the table may be missing. A test
    // that finalises the module itself sets t3 to null to skip the call here. C_Finalize also
    // closes the session.
    void TearDown() override {
        if (t3 != nullptr)
            t3->C_Finalize(nullptr);
    }
    // Returns the code instead of checking it, so that the calling test can assert on it and stop.
    CK_RV login() { return t3->C_Login(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size()); }

    CK_FUNCTION_LIST_3_0 *t3 = nullptr;
    CK_SESSION_HANDLE session = 0;
};

// One kind of operation: how it starts, and a call that answers CKR_OPERATION_NOT_INITIALIZED once
// it has ended (and anything else while it runs).
struct Cancel {
    const char *name;
    // Exactly one flag, so that masking it out of ALL_CANCELLABLE leaves the flags of the other
    // operations.
    CK_FLAGS flag;
    std::function<CK_RV(CK_FUNCTION_LIST_3_0 *, CK_SESSION_HANDLE)> start;
    // Must not end the operation itself. Otherwise the second probe in the test would find it gone
    // whether or not C_SessionCancel had worked.
    std::function<CK_RV(CK_FUNCTION_LIST_3_0 *, CK_SESSION_HANDLE)> probe;
};

// The mechanisms carry no parameter. They are not const because the Init functions take a pointer
// to a writable CK_MECHANISM.
CK_MECHANISM CAPITALIZE = {CKM_MOCK_CAPITALIZE, nullptr, 0};
CK_MECHANISM PREFIX = {CKM_MOCK_PREFIX, nullptr, 0};
CK_MECHANISM COUNT = {CKM_MOCK_COUNT, nullptr, 0};
CK_BYTE PART[] = {'a'};

// One row for each of the eight kinds of operation outside the message functions. The table and
// session are passed into the lambdas because the rows are built without either at hand. A new
// kind needs its flag in ALL_CANCELLABLE too.
const std::vector<Cancel> &cancels() {
    using F = CK_FUNCTION_LIST_3_0;
    using S = CK_SESSION_HANDLE;
    static const std::vector<Cancel> rows = {
        {"Encrypt", CKF_ENCRYPT,
         [](F *t, S s) { return t->C_EncryptInit(s, &CAPITALIZE, PUBLIC_CAPITALIZE); },
         [](F *t, S s) {
             // Eight bytes of room for a one-byte part, so that the probe is a real step of the
             // operation and not a length query.
             CK_BYTE out[8];
             CK_ULONG len = sizeof out;
             return t->C_EncryptUpdate(s, PART, 1, out, &len);
         }},
        {"Decrypt", CKF_DECRYPT,
         [](F *t, S s) { return t->C_DecryptInit(s, &CAPITALIZE, PRIVATE_CAPITALIZE); },
         [](F *t, S s) {
             CK_BYTE out[8];
             CK_ULONG len = sizeof out;
             return t->C_DecryptUpdate(s, PART, 1, out, &len);
         }},
        {"Digest", CKF_DIGEST, [](F *t, S s) { return t->C_DigestInit(s, &COUNT); },
         [](F *t, S s) { return t->C_DigestUpdate(s, PART, 1); }},
        {"Sign", CKF_SIGN, [](F *t, S s) { return t->C_SignInit(s, &PREFIX, PRIVATE_PREFIX); },
         [](F *t, S s) { return t->C_SignUpdate(s, PART, 1); }},
        {"SignRecover", CKF_SIGN_RECOVER,
         [](F *t, S s) { return t->C_SignRecoverInit(s, &PREFIX, PRIVATE_PREFIX); },
         [](F *t, S s) {
             // A null output makes this a length query. C_SignRecover works in a single part, and
             // fetching the signature would end the operation; asking for its length leaves it
             // running for the cancel to end.
             CK_ULONG len = 0;
             return t->C_SignRecover(s, PART, 1, nullptr, &len);
         }},
        {"Verify", CKF_VERIFY, [](F *t, S s) { return t->C_VerifyInit(s, &PREFIX, PUBLIC_PREFIX); },
         [](F *t, S s) { return t->C_VerifyUpdate(s, PART, 1); }},
        {"VerifyRecover", CKF_VERIFY_RECOVER,
         [](F *t, S s) { return t->C_VerifyRecoverInit(s, &PREFIX, PUBLIC_PREFIX); },
         [](F *t, S s) {
             // A length query again, for the same reason as with C_SignRecover: the recovered data
             // itself would end the operation.
             CK_ULONG len = 0;
             return t->C_VerifyRecover(s, PART, 1, nullptr, &len);
         }},
        {"FindObjects", CKF_FIND_OBJECTS, [](F *t, S s) { return t->C_FindObjectsInit(s, nullptr, 0); },
         [](F *t, S s) {
             // A search stays active until C_FindObjectsFinal or a cancel, whatever number of
             // handles a call returns, so this probe does not end it.
             CK_OBJECT_HANDLE found[1];
             CK_ULONG count = 0;
             return t->C_FindObjects(s, found, 1, &count);
         }},
    };
    return rows;
}

// Session3Test already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class SessionCancelTest : public Session3Test, public testing::WithParamInterface<Cancel> {};

// Twelve flags: the eight of the rows in cancels() and the four of the message operations.
// C_SessionCancel accepts them all in one call.
constexpr CK_FLAGS ALL_CANCELLABLE =
    CKF_ENCRYPT | CKF_DECRYPT | CKF_DIGEST | CKF_SIGN | CKF_SIGN_RECOVER | CKF_VERIFY | CKF_VERIFY_RECOVER |
    CKF_FIND_OBJECTS | CKF_MESSAGE_ENCRYPT | CKF_MESSAGE_DECRYPT | CKF_MESSAGE_SIGN | CKF_MESSAGE_VERIFY;

// For the Encrypt row the first cancel carries the eleven other flags and the probe must still
// find the operation. The second cancel carries CKF_ENCRYPT alone, and the same probe must then
// find nothing.
TEST_P(SessionCancelTest, EndsTheOperationItsFlagNamesAndNoOther) {
    const Cancel &row = GetParam();
    ASSERT_CKR(CKR_OK, login());
    ASSERT_CKR(CKR_OK, row.start(t3, session));
    // Every other flag leaves it running.
    ASSERT_CKR(CKR_OK, t3->C_SessionCancel(session, ALL_CANCELLABLE & ~row.flag));
    // Any other answer will do, an error included: the probe only asks whether an operation is
    // there.
    EXPECT_NE(CKR_OPERATION_NOT_INITIALIZED, row.probe(t3, session));
    ASSERT_CKR(CKR_OK, t3->C_SessionCancel(session, row.flag));
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED, row.probe(t3, session));
    // Nothing left to cancel is no failure, and the operation starts again.
    EXPECT_CKR(CKR_OK, t3->C_SessionCancel(session, row.flag));
    // A leftover operation would make this Init fail, so success shows the cancel freed its place
    // completely. The restarted operation is dropped when TearDown finalises the module.
    EXPECT_CKR(CKR_OK, row.start(t3, session));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SessionCancelTest, testing::ValuesIn(cancels()), CaseName());

TEST_F(Session3Test, SessionCancelRefusesFlagsOfNoOperationAndUnknownSessions) {
    EXPECT_CKR(CKR_ARGUMENTS_BAD, t3->C_SessionCancel(session, CKF_HW));
    // One flag that names no operation spoils the whole call, even beside a valid one.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, t3->C_SessionCancel(session, CKF_GENERATE | CKF_ENCRYPT));
    // No flags at all is a valid request that does nothing, and so is naming operations when none
    // is running.
    EXPECT_CKR(CKR_OK, t3->C_SessionCancel(session, 0));
    EXPECT_CKR(CKR_OK, t3->C_SessionCancel(session, ALL_CANCELLABLE));
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, t3->C_SessionCancel(session + 1000, CKF_ENCRYPT));
}

TEST_F(Session3Test, LoginUserOnSlot52IgnoresTheName) {
    CK_UTF8CHAR name[] = "anyone";
    CK_UTF8CHAR wrong[] = "1234";
    // A null name with a length of 3 is contradictory and is refused even here, where the name
    // does not matter. Null with length 0 is acceptable, as the repeated login below shows by
    // getting as far as the login state.
    EXPECT_CKR(CKR_ARGUMENTS_BAD,
               t3->C_LoginUser(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size(), nullptr, 3));
    // The wrong PIN is tried before the right one, so it is judged on its own and not hidden by an
    // existing login. The failed attempt does not stop the next.
    EXPECT_CKR(CKR_PIN_INCORRECT, t3->C_LoginUser(session, CKU_USER, wrong, 4, name, 6));
    ASSERT_CKR(CKR_OK, t3->C_LoginUser(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size(), name, 6));
    CK_SESSION_INFO info{};
    ASSERT_CKR(CKR_OK, t3->C_GetSessionInfo(session, &info));
    // The read-only user state, because SetUp opened the session without CKF_RW_SESSION.
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, info.state);
    EXPECT_CKR(CKR_USER_ALREADY_LOGGED_IN,
               t3->C_LoginUser(session, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size(), nullptr, 0));
    // The user is logged in by now, yet the answer is about the type: an unknown user type is
    // refused before the login state counts.
    EXPECT_CKR(CKR_USER_TYPE_INVALID,
               t3->C_LoginUser(session, 7, INITIAL_PIN.data(), INITIAL_PIN.size(), name, 6));
}

// A token of one's own whose file gives a user name asks for it; a token without one ignores it.
TEST(LoginUserOwnToken, TheFilesUserName) {
    TokenFolder folder;
    // The two tokens differ only in their slot and the user-name line, so a different answer from
    // slots 7 and 8 comes from that line.
    std::string path = folder.write("tokens.txt", "token\nslot = 7\nso-pin = \"12345678\"\npin = \"4321\"\n"
                                                  "user-name = \"alice\"\n"
                                                  "token\nslot = 8\nso-pin = \"12345678\"\npin = \"4321\"\n");
    // In the environment before the test's first call into the module, so that C_Initialize finds
    // the two tokens.
    setenv("VANTOR_MOCK_OBJECTS", path.c_str(), 1);
    CK_FUNCTION_LIST_3_0 *t3 = table_3_0();
    ASSERT_NE(nullptr, t3);
    ASSERT_CKR(CKR_OK, t3->C_Initialize(nullptr));
    CK_UTF8CHAR pin[] = "4321";
    CK_UTF8CHAR alice[] = "alice";
    CK_UTF8CHAR bob[] = "bob";
    CK_SESSION_HANDLE named = 0;
    CK_SESSION_HANDLE unnamed = 0;
    ASSERT_CKR(CKR_OK, t3->C_OpenSession(7, CKF_SERIAL_SESSION, nullptr, nullptr, &named));
    ASSERT_CKR(CKR_OK, t3->C_OpenSession(8, CKF_SERIAL_SESSION, nullptr, nullptr, &unnamed));
    // The PIN is right in all the attempts on this token; only the name varies. A wrong, missing
    // or shortened name is answered like a wrong PIN, so the code does not tell which of the two
    // was at fault.
    EXPECT_CKR(CKR_PIN_INCORRECT, t3->C_LoginUser(named, CKU_USER, pin, 4, bob, 3));
    EXPECT_CKR(CKR_PIN_INCORRECT, t3->C_LoginUser(named, CKU_USER, pin, 4, nullptr, 0));
    // The length decides what is compared: 4 makes the name "alic", although the buffer goes on to
    // hold the whole of "alice".
    EXPECT_CKR(CKR_PIN_INCORRECT, t3->C_LoginUser(named, CKU_USER, pin, 4, alice, 4))
        << "a prefix of the name";
    EXPECT_CKR(CKR_OK, t3->C_LoginUser(named, CKU_USER, pin, 4, alice, 5));
    // The name refused on slot 7 passes on slot 8, whose token names no user.
    EXPECT_CKR(CKR_OK, t3->C_LoginUser(unnamed, CKU_USER, pin, 4, bob, 3));
    EXPECT_CKR(CKR_OK, t3->C_Finalize(nullptr));
}

// One call of a message family, on a session.
struct MessageCall {
    const char *name;
    // The answer on slot 52 with a live session and the user logged in. MessageSlot52 also makes
    // the call on an unknown session and after C_Finalize, where one fixed code is expected of all
    // rows.
    CK_RV rv;
    std::function<CK_RV(CK_FUNCTION_LIST_3_0 *, CK_SESSION_HANDLE)> call;
};

CK_MECHANISM GCM = {CKM_AES_GCM, nullptr, 0};

// The rows serve two tests: MessageSlot52 checks their answers, and the journal test replays them
// in order to get a line for each. Init calls with a mechanism are refused with
// CKR_MECHANISM_INVALID, and those without one with CKR_ARGUMENTS_BAD. No message operation is
// ever started, so the remaining calls answer CKR_OPERATION_NOT_INITIALIZED.
const std::vector<MessageCall> &message_calls() {
    using F = CK_FUNCTION_LIST_3_0;
    using S = CK_SESSION_HANDLE;
    // Static, so the lambdas can use these buffers without capturing them and the buffers outlive
    // this function. They are shared between rows.
    static CK_BYTE data[4] = {1, 2, 3, 4};
    static CK_BYTE out[64];
    static CK_ULONG out_len = 0;
    static CK_GCM_MESSAGE_PARAMS params = {};
    constexpr CK_RV MI = CKR_MECHANISM_INVALID;
    constexpr CK_RV NI = CKR_OPERATION_NOT_INITIALIZED;
    static const std::vector<MessageCall> rows = {
        {"EncryptInitMock", MI,
         [](F *t, S s) { return t->C_MessageEncryptInit(s, &CAPITALIZE, PUBLIC_CAPITALIZE); }},
        {"EncryptInitGcm", MI, [](F *t, S s) { return t->C_MessageEncryptInit(s, &GCM, PUBLIC_CAPITALIZE); }},
        {"EncryptInitNoMechanism", CKR_ARGUMENTS_BAD,
         [](F *t, S s) { return t->C_MessageEncryptInit(s, nullptr, PUBLIC_CAPITALIZE); }},
        {"EncryptMessage", NI,
         [](F *t, S s) {
             // out_len carries room in and a length out and is shared between rows, so each call
             // that passes the buffer sets it first. The journal test expects this 64 in the
             // C_EncryptMessage line.
             out_len = sizeof out;
             return t->C_EncryptMessage(s, &params, sizeof params, nullptr, 0, data, 4, out, &out_len);
         }},
        {"EncryptMessageLengthQuery", NI,
         [](F *t, S s) {
             // Even a length query is refused while no message operation is active, so it cannot
             // be used to learn a size in advance.
             return t->C_EncryptMessage(s, &params, sizeof params, nullptr, 0, data, 4, nullptr, &out_len);
         }},
        {"EncryptMessageBegin", NI,
         [](F *t, S s) { return t->C_EncryptMessageBegin(s, &params, sizeof params, nullptr, 0); }},
        {"EncryptMessageNext", NI,
         [](F *t, S s) {
             out_len = sizeof out;
             return t->C_EncryptMessageNext(s, &params, sizeof params, data, 4, out, &out_len,
                                            CKF_END_OF_MESSAGE);
         }},
        {"MessageEncryptFinal", NI, [](F *t, S s) { return t->C_MessageEncryptFinal(s); }},
        {"DecryptInitMock", MI,
         [](F *t, S s) { return t->C_MessageDecryptInit(s, &CAPITALIZE, PRIVATE_CAPITALIZE); }},
        {"DecryptInitNoMechanism", CKR_ARGUMENTS_BAD,
         [](F *t, S s) { return t->C_MessageDecryptInit(s, nullptr, PRIVATE_CAPITALIZE); }},
        {"DecryptMessage", NI,
         [](F *t, S s) {
             out_len = sizeof out;
             return t->C_DecryptMessage(s, &params, sizeof params, nullptr, 0, data, 4, out, &out_len);
         }},
        {"DecryptMessageBegin", NI,
         [](F *t, S s) { return t->C_DecryptMessageBegin(s, &params, sizeof params, nullptr, 0); }},
        {"DecryptMessageNext", NI,
         [](F *t, S s) {
             out_len = sizeof out;
             return t->C_DecryptMessageNext(s, &params, sizeof params, data, 4, out, &out_len, 0);
         }},
        {"MessageDecryptFinal", NI, [](F *t, S s) { return t->C_MessageDecryptFinal(s); }},
        {"SignInitMock", MI, [](F *t, S s) { return t->C_MessageSignInit(s, &PREFIX, PRIVATE_PREFIX); }},
        {"SignInitNoMechanism", CKR_ARGUMENTS_BAD,
         [](F *t, S s) { return t->C_MessageSignInit(s, nullptr, PRIVATE_PREFIX); }},
        {"SignMessage", NI,
         [](F *t, S s) {
             out_len = sizeof out;
             return t->C_SignMessage(s, nullptr, 0, data, 4, out, &out_len);
         }},
        {"SignMessageLengthQuery", NI,
         [](F *t, S s) { return t->C_SignMessage(s, nullptr, 0, data, 4, nullptr, &out_len); }},
        {"SignMessageBegin", NI, [](F *t, S s) { return t->C_SignMessageBegin(s, nullptr, 0); }},
        {"SignMessageNext", NI,
         [](F *t, S s) {
             out_len = sizeof out;
             return t->C_SignMessageNext(s, nullptr, 0, data, 4, out, &out_len);
         }},
        {"MessageSignFinal", NI, [](F *t, S s) { return t->C_MessageSignFinal(s); }},
        {"VerifyInitMock", MI, [](F *t, S s) { return t->C_MessageVerifyInit(s, &PREFIX, PUBLIC_PREFIX); }},
        {"VerifyInitNoMechanism", CKR_ARGUMENTS_BAD,
         [](F *t, S s) { return t->C_MessageVerifyInit(s, nullptr, PUBLIC_PREFIX); }},
        {"VerifyMessage", NI, [](F *t, S s) { return t->C_VerifyMessage(s, nullptr, 0, data, 4, data, 4); }},
        {"VerifyMessageBegin", NI, [](F *t, S s) { return t->C_VerifyMessageBegin(s, nullptr, 0); }},
        {"VerifyMessageNext", NI,
         [](F *t, S s) { return t->C_VerifyMessageNext(s, nullptr, 0, data, 4, data, 4); }},
        {"MessageVerifyFinal", NI, [](F *t, S s) { return t->C_MessageVerifyFinal(s); }},
    };
    return rows;
}

class MessageSlot52 : public Session3Test, public testing::WithParamInterface<MessageCall> {};

// Together the three calls fix the order of the module's checks. Even the rows with a null
// mechanism answer CKR_SESSION_HANDLE_INVALID on an unknown session and
// CKR_CRYPTOKI_NOT_INITIALIZED after C_Finalize, so initialisation is checked first, then the
// session, then the arguments.
TEST_P(MessageSlot52, Answers) {
    ASSERT_CKR(CKR_OK, login());
    EXPECT_CKR(GetParam().rv, GetParam().call(t3, session));
    // The same call on no session, and with the module finalised.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, GetParam().call(t3, session + 1000));
    ASSERT_CKR(CKR_OK, t3->C_Finalize(nullptr));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, GetParam().call(t3, session));
    // Tells TearDown that the module is already finalised.
    t3 = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Calls, MessageSlot52, testing::ValuesIn(message_calls()), CaseName());

// A single- or multi-part operation runs on beside a refused message Init: they are operations apart.
TEST_F(Session3Test, MessageInitLeavesTheSessionsOperations) {
    ASSERT_CKR(CKR_OK, t3->C_EncryptInit(session, &CAPITALIZE, PUBLIC_CAPITALIZE));
    EXPECT_CKR(CKR_MECHANISM_INVALID, t3->C_MessageEncryptInit(session, &CAPITALIZE, PUBLIC_CAPITALIZE));
    CK_BYTE out[8];
    CK_ULONG len = sizeof out;
    // If the refused message Init had ended or replaced the running encryption, this part would
    // not be accepted.
    EXPECT_CKR(CKR_OK, t3->C_EncryptUpdate(session, PART, 1, out, &len));
}

} // namespace

namespace {

// The example program examples/interface-3.c, run as a reader runs it: on the 3.0 module, on the
// 2.40 one, and against a module that answers CKR_OK with no interface.
struct ExampleRun {
    const char *name;
    const char *prefix; // variables for the command line
    const char *module;
    // The program's exit code: 0 in the rows that reach a 3.0 interface, 2 in those that find
    // none.
    int rc;
    // The whole output line by line, without newlines; the test adds them.
    std::vector<std::string> lines;
    const char *slot = ""; // the slot of a token of one's own, for the message on it
};

class Example3 : public testing::TestWithParam<ExampleRun> {};

TEST_P(Example3, Runs) {
    const std::string program = std::string(VANTOR_BUILD_DIR) + "/examples/interface-3";
    // Without the built example the test is reported as skipped, not failed.
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "examples not built";
    const ExampleRun &row = GetParam();
    // The prefix stays unquoted so that the shell reads it as a variable assignment for this one
    // command. The program and module paths are quoted, so spaces in them survive. An empty slot
    // adds no argument, and error output joins the captured text.
    std::string command =
        std::string(row.prefix) + " '" + program + "' '" + row.module + "' " + row.slot + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char chunk[4096];
    size_t n;
    // Reads to the end of the output before pclose, so the program can neither block on a full
    // pipe nor lose its reader halfway. fread may return fewer bytes than asked for, hence the
    // append by n.
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    int status = pclose(pipe);
    // pclose returns a wait status, whose exit code means something only if the process ended by
    // itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(row.rc, WEXITSTATUS(status)) << output;
    std::string expected;
    for (const std::string &line : row.lines)
        expected += line + "\n";
    // Compares the complete text, so an extra line, a missing one or a missing final newline fails
    // too.
    EXPECT_EQ(expected, output);
}

// The first two rows share their first eight lines. The slot argument "7" of the second adds five
// more, from opening that slot to C_MessageEncryptFinal. The last three rows stop at the
// negotiation, each for its own reason: no C_GetInterface at all, CKR_OK with no interface, and a
// refused version.
INSTANTIATE_TEST_SUITE_P(
    Modules, Example3,
    testing::Values(ExampleRun{"On30",
                               "",
                               VANTOR_MODULE_3_PATH,
                               0,
                               {"interface \"PKCS 11\" 3.0, flags 0x0", "C_GetInfo: cryptokiVersion 3.0",
                                "C_OpenSession(52) = CKR_OK", "C_EncryptInit = CKR_OK",
                                "C_SessionCancel(CKF_ENCRYPT) = CKR_OK",
                                "C_EncryptUpdate after the cancel = CKR_OPERATION_NOT_INITIALIZED",
                                "C_MessageEncryptInit(CKM_AES_GCM) = CKR_MECHANISM_INVALID",
                                "C_EncryptMessage = CKR_OPERATION_NOT_INITIALIZED"}},
                    // The message's ciphertext and tag: what libcrypto's AES-128-GCM gives for the
                    // example's key, IV, associated data and plaintext.
                    ExampleRun{
                        "OnATokenOfOnesOwn",
                        "VANTOR_MOCK_OBJECTS='" VANTOR_SOURCE_DIR "/tests/data/crypto/token-file.txt'",
                        VANTOR_MODULE_3_PATH,
                        0,
                        {"interface \"PKCS 11\" 3.0, flags 0x0", "C_GetInfo: cryptokiVersion 3.0",
                         "C_OpenSession(52) = CKR_OK", "C_EncryptInit = CKR_OK",
                         "C_SessionCancel(CKF_ENCRYPT) = CKR_OK",
                         "C_EncryptUpdate after the cancel = CKR_OPERATION_NOT_INITIALIZED",
                         "C_MessageEncryptInit(CKM_AES_GCM) = CKR_MECHANISM_INVALID",
                         "C_EncryptMessage = CKR_OPERATION_NOT_INITIALIZED", "C_OpenSession(7) = CKR_OK",
                         "C_CreateObject(CKK_AES) = CKR_OK", "C_MessageEncryptInit(CKM_AES_GCM) = CKR_OK",
                         "C_EncryptMessage = CKR_OK: 42 83 1e c2, tag cb 5c ef 70 6f 8a 47 3a bb 5a 86 e3 83 "
                         "7b 1c 0a",
                         "C_MessageEncryptFinal = CKR_OK"},
                        "7"},
                    ExampleRun{"On240", "", VANTOR_MODULE_PATH, 2, {"no C_GetInterface: a 2.40 module"}},
                    ExampleRun{"NoInterface",
                               "VANTOR_MOCK_FAULTS=C_GetInterface=no-interface",
                               VANTOR_MODULE_3_PATH,
                               2,
                               {"C_GetInterface(\"PKCS 11\", 3.0) = CKR_OK, no interface: no 3.0 interface"}},
                    ExampleRun{"Only240",
                               "VANTOR_MOCK_FAULTS=C_GetInterface=only-2.40",
                               VANTOR_MODULE_3_PATH,
                               2,
                               {"C_GetInterface(\"PKCS 11\", 3.0) = CKR_ARGUMENTS_BAD, no interface: no 3.0 "
                                "interface"}}),
    CaseName());

} // namespace

namespace {

// In conformance mode the lookups come before C_Initialize like C_GetFunctionList, and every other
// 3.0 entry refuses to run before it.
TEST(Interface3Conformance, LookupsBeforeInitialisationAndTheRestRefused) {
    // Set before the test's first call into the module, since the calls made ahead of C_Initialize
    // are what it examines.
    setenv("VANTOR_MOCK_CONFORMANCE", "1", 1);
    CK_ULONG count = 0;
    ASSERT_CKR(CKR_OK, module3().get_interface_list(nullptr, &count));
    EXPECT_EQ(2u, count);
    CK_FUNCTION_LIST_3_0 *t3 = table_3_0();
    ASSERT_NE(nullptr, t3);
    // Session 1 was never opened, and the calls below pass null arguments as well. The missing
    // initialisation must be reported ahead of both.
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, t3->C_SessionCancel(1, CKF_ENCRYPT));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, t3->C_LoginUser(1, CKU_USER, nullptr, 0, nullptr, 0));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, t3->C_MessageSignInit(1, nullptr, 0));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED,
               t3->C_EncryptMessage(1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_CKR(CKR_OK, t3->C_Initialize(nullptr));
    CK_INFO info{};
    EXPECT_CKR(CKR_OK, t3->C_GetInfo(&info));
    EXPECT_EQ(3, info.cryptokiVersion.major);
    EXPECT_CKR(CKR_OK, t3->C_Finalize(nullptr));
}

} // namespace

namespace {

// Every 3.0 entry has its journal line, with its arguments going in and what it wrote coming out.
TEST(Interface3Journal, EveryEntryHasItsLine) {
    JournalFile file;
    // Set ahead of the lookups, because their lines are expected too, before the one of
    // C_Initialize.
    setenv("VANTOR_MOCK_JOURNAL", file.path().c_str(), 1);
    const Module3 &m = module3();
    CK_ULONG count = 0;
    ASSERT_CKR(CKR_OK, m.get_interface_list(nullptr, &count));
    CK_INTERFACE list[2];
    // The count still holds the 2 from the length query, which is exactly the room in the list and
    // the count expected among this line's arguments.
    ASSERT_CKR(CKR_OK, m.get_interface_list(list, &count));
    CK_INTERFACE *interface = nullptr;
    ASSERT_CKR(CKR_OK, m.get_interface(PKCS11_NAME, const_cast<CK_VERSION *>(&V2_40), &interface, 0));
    CK_FUNCTION_LIST_3_0 *t3 = table_3_0();
    ASSERT_NE(nullptr, t3);
    ASSERT_CKR(CKR_OK, t3->C_Initialize(nullptr));
    CK_SESSION_HANDLE s = 0;
    ASSERT_CKR(CKR_OK, t3->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &s));
    // Expected in the journal as hexadecimal: 'a' is 61 and 'b' is 62, so "ab" appears as 6162.
    CK_UTF8CHAR name[] = "ab";
    EXPECT_CKR(CKR_OK, t3->C_LoginUser(s, CKU_USER, INITIAL_PIN.data(), INITIAL_PIN.size(), name, 2));
    EXPECT_CKR(CKR_OK, t3->C_SessionCancel(s, CKF_SIGN | CKF_FIND_OBJECTS));
    // The answers are ignored here, as MessageSlot52 checks them; refused calls have to leave
    // their lines as well.
    for (const MessageCall &call : message_calls())
        call.call(t3, s);
    EXPECT_CKR(CKR_OK, t3->C_Finalize(nullptr));
    unsetenv("VANTOR_MOCK_JOURNAL");

    std::vector<Json> lines = file.lines();
    // Eight lines come before the message calls: two list calls, two lookups (the second made by
    // table_3_0), C_Initialize, C_OpenSession, C_LoginUser and C_SessionCancel. C_Finalize adds
    // one after them, so the total is a lower bound. Being fatal, the check also protects the
    // indexing below.
    ASSERT_GE(lines.size(), 8u + message_calls().size());
    // The number after the expected text rises with the line, from 1 for lines[0] to 8 for
    // lines[7]. A call added above shifts these numbers and the indexes.
    expect_line(
        lines[0],
        R"({"fn":"C_GetInterfaceList","args":{"interfaces_list":null},"rv":"CKR_OK","out":{"count":2}})", 1,
        getpid(), 1);
    expect_line(
        lines[1],
        R"({"fn":"C_GetInterfaceList","args":{"count":2},"rv":"CKR_OK","out":{"interfaces_list":[)"
        R"({"name":"PKCS 11","version":"3.0","flags":0},{"name":"PKCS 11","version":"2.40","flags":0}],"count":2}})",
        2, getpid(), 1);
    expect_line(
        lines[2],
        R"({"fn":"C_GetInterface","args":{"interface_name":"PKCS 11","version":"2.40","flags":0},"rv":"CKR_OK",)"
        R"("out":{"interface":{"name":"PKCS 11","version":"2.40","flags":0}}})",
        3, getpid(), 1);
    // The lookup made inside table_3_0: its null name and version are recorded as JSON nulls, and
    // the default 3.0 interface comes out.
    expect_line(
        lines[3],
        R"({"fn":"C_GetInterface","args":{"interface_name":null,"version":null,"flags":0},"rv":"CKR_OK",)"
        R"("out":{"interface":{"name":"PKCS 11","version":"3.0","flags":0}}})",
        4, getpid(), 1);
    // Put together at run time because the session handle is known only then. The line gives the
    // PIN's length and not the PIN.
    expect_line(lines[6],
                std::string(R"({"fn":"C_LoginUser","args":{"session":)") + std::to_string(s) +
                    R"(,"user_type":"CKU_USER","pin_len":)" + std::to_string(INITIAL_PIN.size()) +
                    R"(,"username":"6162","username_len":2},"rv":"CKR_OK","out":{}})",
                7, getpid(), 1);
    // The flags are written as one decimal number: CKF_SIGN is 2048 and CKF_FIND_OBJECTS is 64,
    // together 2112.
    expect_line(lines[7],
                std::string(R"({"fn":"C_SessionCancel","args":{"session":)") + std::to_string(s) +
                    R"(,"flags":2112},"rv":"CKR_OK","out":{}})",
                8, getpid(), 1);
    // Then one line per message call, in order, each under its own name.
    std::set<std::string> seen;
    // The last line, from C_Finalize, lands in the set too and does no harm, as only message names
    // are looked up.
    for (size_t i = 8; i < lines.size(); i++)
        seen.insert(lines[i]["fn"].text);
// Picks the message functions out of the 3.0 entry list by their names. A message function added
// to that list fails here until message_calls() has a row for it.
#define VANTOR_SEEN(name, params, args)                                                                      \
    if (std::string(#name).find("Message") != std::string::npos) {                                           \
        EXPECT_EQ(1u, seen.count("C_" #name)) << #name;                                                      \
    }
    VANTOR_MOCK_ENTRIES_3_0(VANTOR_SEEN)
#undef VANTOR_SEEN
    // The nine parameters of C_EncryptMessage all have their place: the ciphertext's room goes in,
    // the ciphertext itself (a buffer the call fills) does not.
    bool encrypt_message = false;
    for (size_t i = 8; i < lines.size(); i++) {
        if (lines[i]["fn"].text != "C_EncryptMessage" || !lines[i]["args"]["ciphertext"].text.empty())
            continue;
        const Json &args = lines[i]["args"];
        if (args.has("ciphertext_len")) {
            encrypt_message = true;
            // The room that the EncryptMessage row sets from its 64-byte buffer just before the
            // call.
            EXPECT_EQ(64u, args["ciphertext_len"].number()) << lines[i].dump();
            EXPECT_FALSE(args.has("ciphertext")) << lines[i].dump();
            // The bytes 1, 2, 3, 4 of the shared data, written as two hexadecimal digits each.
            EXPECT_EQ("01020304", args["plaintext"].text) << lines[i].dump();
        }
    }
    // Without this flag the loop would pass if no line had matched and none of its checks had run.
    EXPECT_TRUE(encrypt_message) << "no C_EncryptMessage line with its ciphertext_len";
    std::string all = file.text();
    // Searches the raw text of the whole journal, so the PIN would be found in any field of any
    // line.
    EXPECT_EQ(std::string::npos, all.find(MOCK_INITIAL_PIN));
}

} // namespace

namespace {

// The fault plan's key and mechanism selectors read a message call's own operation, never the
// session's single- or multi-part one: a running C_EncryptInit's key does not make C_EncryptMessage
// match.
TEST(Interface3Faults, MessageCallsAreNotTheSessionsOtherOperation) {
    // Two rules with the same key selector, one on the message call and one on its Init. Neither
    // names C_EncryptInit, so the ordinary encryption below starts undisturbed.
    setenv("VANTOR_MOCK_FAULTS",
           "C_EncryptMessage[key=4]=CKR_DEVICE_ERROR;C_MessageEncryptInit[key=4]=CKR_DEVICE_ERROR", 1);
    CK_FUNCTION_LIST_3_0 *t3 = table_3_0();
    ASSERT_NE(nullptr, t3);
    ASSERT_CKR(CKR_OK, t3->C_Initialize(nullptr));
    CK_SESSION_HANDLE s = 0;
    ASSERT_CKR(CKR_OK, t3->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &s));
    ASSERT_CKR(CKR_OK, t3->C_EncryptInit(s, &CAPITALIZE, PUBLIC_CAPITALIZE));
    CK_BYTE out[8];
    CK_ULONG len = sizeof out;
    // CKR_DEVICE_ERROR here would mean that the selector had taken the key of the running
    // C_EncryptInit. The message call has no operation of its own, so the rule does not match and
    // the module gives its usual answer.
    EXPECT_CKR(CKR_OPERATION_NOT_INITIALIZED,
               t3->C_EncryptMessage(s, nullptr, 0, nullptr, 0, PART, 1, out, &len));
    // The Init names its key itself, which the selector reads.
    EXPECT_CKR(CKR_DEVICE_ERROR, t3->C_MessageEncryptInit(s, &CAPITALIZE, PUBLIC_CAPITALIZE));
    EXPECT_CKR(CKR_OK, t3->C_Finalize(nullptr));
}

} // namespace
