// SPDX-License-Identifier: MIT
// The loadable variant modules as a consumer sees them: each loaded by path in a fresh process, with
// its one export, its one changed answer and the main module's behaviour everywhere else.
#include "fixture.h"
#include "vantor-mock/pkcs11.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#ifndef VANTOR_VARIANT_MODULE_DIR
#error "the build names the directory of the variant modules"
#endif

namespace {

// Because the result contains a slash, dlopen opens exactly that file and does not search the
// library directories.
std::string module_path(const char *file) {
    return std::string(VANTOR_VARIANT_MODULE_DIR) + "/" + file;
}

// The names a shared object defines in its dynamic symbol table, read from the file itself.
std::set<std::string> exported_symbols(const std::string &path) {
    // A file that can't be opened, mapped or read as 64-bit ELF gives the empty set. The export
    // tests compare with a set of one name, so such a failure shows up as a mismatch and can't
    // pass unnoticed.
    std::set<std::string> names;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return names;
    struct stat st;
    // st holds a size only once fstat has succeeded, so a failed fstat is turned into MAP_FAILED
    // and shares the exit below.
    void *map = fstat(fd, &st) == 0 ? mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    // The mapping outlives the descriptor, so closing here covers the failed and the successful
    // mapping alike.
    close(fd);
    if (map == MAP_FAILED)
        return names;
    auto *base = static_cast<const unsigned char *>(map);
    auto *header = reinterpret_cast<const Elf64_Ehdr *>(base);
    // The Elf64 structures used below fit only this class; the section offsets of a 32-bit file
    // would be read from the wrong places.
    if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) {
        munmap(map, st.st_size);
        return names;
    }
    auto *sections = reinterpret_cast<const Elf64_Shdr *>(base + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        auto *symbols = reinterpret_cast<const Elf64_Sym *>(base + sections[i].sh_offset);
        // For a symbol table, sh_link is the index of the section holding its names, and st_name
        // is an offset into that section.
        const char *strings = reinterpret_cast<const char *>(base + sections[sections[i].sh_link].sh_offset);
        size_t n = sections[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is the reserved null symbol, so counting starts at 1.
        for (size_t k = 1; k < n; ++k) {
            unsigned bind = ELF64_ST_BIND(symbols[k].st_info);
            // Undefined entries are what the module imports from other libraries, and local ones
            // can't be bound from outside; neither counts as an export.
            if (symbols[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
                names.insert(strings + symbols[k].st_name);
        }
    }
    // The set holds copies of the names as std::string, so it stays valid after the unmapping.
    munmap(map, st.st_size);
    return names;
}

// One variant module: the table entry it replaces, what initialisation through it answers, and a
// check of its changed answer on an initialised table.
struct Variant {
    const char *file;
    // Compared with the names of the main-module probes, so that the probe of the replaced entry
    // is left out.
    const char *entry;
    // The internal function behind the replaced entry. It appears in the module's diagnostics but
    // must not be found by dlsym.
    const char *function;
    // Anything but CKR_OK also tells the tests that there is nothing to finalise and no session to
    // open.
    CK_RV init_code;
    void (*check)(CK_FUNCTION_LIST *module);
};

// GoogleTest finds this overload by its name and prints the file name in failure messages, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const Variant &variant, std::ostream *os) {
    *os << variant.file;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in check.
// Output variables start at odd values such as 9, 7 or 77, so that a failing call that writes to
// them anyway is noticed.
const Variant variants[] = {
    {"vantor-mock-initialize-fails.so", "C_Initialize", "mock_C_Initialize__fails", CKR_FUNCTION_FAILED,
     [](CK_FUNCTION_LIST *module) {
         CK_C_INITIALIZE_ARGS no_locking = {}; // the main module answers CKR_CANT_LOCK
         EXPECT_CKR(CKR_FUNCTION_FAILED, module->C_Initialize(&no_locking));
         StderrCapture capture;
         // The failed initialisation must leave the module uninitialised. The diagnostic names
         // mock_C_Finalize without a suffix, which shows that this entry is still the main
         // module's.
         EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, module->C_Finalize(nullptr));
         EXPECT_EQ(check_line("pkcs11_initialized", "mock_C_Finalize"), capture.text());
     }},
    {"vantor-mock-slot-list-fail-first.so", "C_GetSlotList", "mock_C_GetSlotList__fail_first", CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         CK_ULONG count = 9;
         EXPECT_CKR(CKR_VENDOR_DEFINED, module->C_GetSlotList(CK_FALSE, nullptr, &count));
         EXPECT_EQ(9u, count);
     }},
    {"vantor-mock-slot-list-fail-late.so", "C_GetSlotList", "mock_C_GetSlotList__fail_late", CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         CK_ULONG count = 0;
         // The size query with a null list must succeed here, and only the fetch that follows
         // fails. A caller that handles errors on the first call alone is caught by this variant.
         ASSERT_CKR(CKR_OK, module->C_GetSlotList(CK_FALSE, nullptr, &count));
         EXPECT_EQ(2u, count);
         CK_SLOT_ID list[2] = {7, 7};
         EXPECT_CKR(CKR_VENDOR_DEFINED, module->C_GetSlotList(CK_FALSE, list, &count));
         EXPECT_EQ(7u, list[0]);
         EXPECT_EQ(7u, list[1]);
     }},
    {"vantor-mock-token-not-initialized.so", "C_GetTokenInfo", "mock_C_GetTokenInfo__not_initialized", CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         CK_TOKEN_INFO info;
         ASSERT_CKR(CKR_OK, module->C_GetTokenInfo(TOKEN_SLOT, &info));
         // The main module answers 0x44C for the same token; the missing 0x400 is
         // CKF_TOKEN_INITIALIZED.
         EXPECT_EQ(0x04Cu, info.flags);
         // A token label in PKCS #11 is 32 bytes padded with blanks and has no terminating null:
         // 10 characters of label and 22 blanks.
         EXPECT_EQ(std::string(TEST_TOKEN_LABEL) + std::string(22, ' '),
                   std::string(reinterpret_cast<const char *>(info.label), sizeof info.label));
         // The change concerns the slot with a token only; the empty slot keeps its usual error.
         EXPECT_CKR(CKR_TOKEN_NOT_PRESENT, module->C_GetTokenInfo(EMPTY_SLOT, &info));
     }},
    {"vantor-mock-open-session-fails.so", "C_OpenSession", "mock_C_OpenSession__fails", CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         CK_SESSION_HANDLE session = 77;
         EXPECT_CKR(CKR_DEVICE_ERROR,
                    module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
         EXPECT_EQ(77u, session);
         StderrCapture capture;
         // A null session pointer is refused before the device error is given, and the diagnostic
         // carries the variant function's own name.
         EXPECT_CKR(CKR_ARGUMENTS_BAD,
                    module->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr));
         EXPECT_EQ(check_line("session", "mock_C_OpenSession__fails"), capture.text());
     }},
    {"vantor-mock-attribute-value-fail-first.so", "C_GetAttributeValue",
     "mock_C_GetAttributeValue__fail_first", CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 0};
         // A null pValue makes this a length query, the first call of the usual pair. The failure
         // must leave ulValueLen at 0.
         EXPECT_CKR(CKR_FUNCTION_REJECTED, module->C_GetAttributeValue(open_session(module), 2, &label, 1));
         EXPECT_EQ(0u, label.ulValueLen);
     }},
    {"vantor-mock-attribute-value-fail-late.so", "C_GetAttributeValue", "mock_C_GetAttributeValue__fail_late",
     CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         CK_SESSION_HANDLE session = open_session(module);
         CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 0};
         ASSERT_CKR(CKR_OK, module->C_GetAttributeValue(session, 2, &label, 1));
         EXPECT_EQ(10u, label.ulValueLen);
         char buffer[10] = {};
         // ulValueLen is still 10 from the query, so the buffer fits exactly and the failure below
         // can't be about its size.
         label.pValue = buffer;
         EXPECT_CKR(CKR_FUNCTION_FAILED, module->C_GetAttributeValue(session, 2, &label, 1));
         EXPECT_EQ(std::string(10, '\0'), std::string(buffer, sizeof buffer));
     }},
    {"vantor-mock-find-init-fails.so", "C_FindObjectsInit", "mock_C_FindObjectsInit__fails", CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         // A null template with count 0 is a valid search for all objects, so the error comes from
         // the variant and not from the arguments.
         EXPECT_CKR(CKR_DEVICE_MEMORY, module->C_FindObjectsInit(open_session(module), nullptr, 0));
     }},
    {"vantor-mock-find-objects-fails.so", "C_FindObjects", "mock_C_FindObjects__fails", CKR_OK,
     [](CK_FUNCTION_LIST *module) {
         CK_SESSION_HANDLE session = open_session(module);
         CK_OBJECT_HANDLE found[4] = {9, 9, 9, 9};
         CK_ULONG count = 9;
         // No search was started in this session, yet the variant's device error is what comes
         // back, with the count and the handles untouched.
         EXPECT_CKR(CKR_DEVICE_REMOVED, module->C_FindObjects(session, found, 4, &count));
         EXPECT_EQ(9u, count);
         EXPECT_EQ(9u, found[0]);
         StderrCapture capture;
         EXPECT_CKR(CKR_ARGUMENTS_BAD, module->C_FindObjects(session, found, 4, nullptr));
         EXPECT_EQ(check_line("count", "mock_C_FindObjects__fails"), capture.text());
     }},
};

// Test names may hold only letters, digits and underscores. For vantor-mock-find-init-fails.so, 30
// characters less the prefix of 12 and the suffix of 3 leave 15: find-init-fails, which becomes
// find_init_fails. A file name without this prefix and suffix would be cut in the wrong places.
std::string variant_name(const Variant &variant) {
    std::string name = variant.file;
    name = name.substr(strlen("vantor-mock-"), name.size() - strlen("vantor-mock-") - strlen(".so"));
    for (char &c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Loads one module by path; the module stays loaded for the rest of the (one-test) process.
class LoadedModule {
  public:
    explicit LoadedModule(const std::string &path) {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test;
        // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr)
            get_ = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
    }
    void *handle() const { return handle_; }
    CK_C_GetFunctionList get_function_list() const { return get_; }
    // Asks the module anew at each call and keeps no copy. The fork test relies on this, since the
    // fetch itself is what lets a child initialise. A missing export or a failed fetch gives null.
    CK_FUNCTION_LIST *functions() const {
        CK_FUNCTION_LIST *list = nullptr;
        return get_ != nullptr && get_(&list) == CKR_OK ? list : nullptr;
    }

  private:
    void *handle_ = nullptr;
    CK_C_GetFunctionList get_ = nullptr;
};

class VariantModule : public testing::TestWithParam<Variant> {
  protected:
    // Loads the module and fetches its table but does not initialise it, because the expected
    // answer differs by row and some tests need the uninitialised state.
    void SetUp() override {
        module = std::make_unique<LoadedModule>(module_path(GetParam().file));
        // When dlopen fails the constructor skips dlsym, so dlerror still holds the reason for the
        // failed load.
        ASSERT_NE(nullptr, module->handle()) << dlerror();
        ASSERT_NE(nullptr, module->get_function_list());
        functions = module->functions();
        ASSERT_NE(nullptr, functions);
    }

    std::unique_ptr<LoadedModule> module;
    CK_FUNCTION_LIST *functions = nullptr;
};

TEST_P(VariantModule, ShowsItsOneChangedAnswer) {
    ASSERT_CKR(GetParam().init_code, functions->C_Initialize(nullptr));
    // A failed ASSERT inside the check leaves only the lambda, so the finalisation below still
    // runs.
    GetParam().check(functions);
    if (GetParam().init_code == CKR_OK) {
        EXPECT_CKR(CKR_OK, functions->C_Finalize(nullptr));
    }
}

// Probes of main-module answers, each tagged with the entry it exercises; the variant's own entry is
// skipped, and so are session probes where no session can be opened.
TEST_P(VariantModule, AnswersLikeTheMainModuleElsewhere) {
    const std::string replaced = GetParam().entry;
    ASSERT_CKR(GetParam().init_code, functions->C_Initialize(nullptr));

    CK_INFO info;
    // This and the next two probes also run after a failed C_Initialize, so they expect these
    // entries to answer on an uninitialised module too.
    ASSERT_CKR(CKR_OK, functions->C_GetInfo(&info));
    // The field is padded and not null-terminated, so only the 12 characters of the name are
    // compared.
    EXPECT_EQ(0, memcmp("MOCK LIBRARY", info.libraryDescription, 12));
    if (replaced != "C_GetSlotList") {
        CK_SLOT_ID list[4] = {};
        // On input the count is the room in the list, on output the number of slots: 4 becomes 2.
        CK_ULONG count = 4;
        ASSERT_CKR(CKR_OK, functions->C_GetSlotList(CK_FALSE, list, &count));
        EXPECT_EQ(2u, count);
        EXPECT_EQ(TOKEN_SLOT, list[0]);
        EXPECT_EQ(EMPTY_SLOT, list[1]);
    }
    if (replaced != "C_GetTokenInfo") {
        CK_TOKEN_INFO token;
        ASSERT_CKR(CKR_OK, functions->C_GetTokenInfo(TOKEN_SLOT, &token));
        EXPECT_EQ(0x44Cu, token.flags);
    }
    // In the row for C_OpenSession the module stays initialised when the test leaves here; the
    // process ends with the test.
    if (GetParam().init_code != CKR_OK || replaced == "C_OpenSession")
        return;

    CK_SESSION_HANDLE session = 0;
    ASSERT_CKR(CKR_OK, functions->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // 101 is the first handle a fresh module gives out, so no session may be opened earlier in
    // this test.
    EXPECT_EQ(101u, session);
    if (replaced != "C_GetAttributeValue") {
        char label[10] = {};
        CK_ATTRIBUTE attribute = {CKA_LABEL, label, sizeof label};
        ASSERT_CKR(CKR_OK, functions->C_GetAttributeValue(session, 2, &attribute, 1));
        EXPECT_EQ(TEST_TOKEN_LABEL, std::string(label, sizeof label));
    }
    // A search needs both entries, so replacing either one rules out the whole probe.
    if (replaced != "C_FindObjectsInit" && replaced != "C_FindObjects") {
        CK_OBJECT_CLASS data_class = CKO_DATA;
        CK_ATTRIBUTE match = {CKA_CLASS, &data_class, sizeof data_class};
        ASSERT_CKR(CKR_OK, functions->C_FindObjectsInit(session, &match, 1));
        CK_OBJECT_HANDLE found[4] = {};
        CK_ULONG count = 0;
        ASSERT_CKR(CKR_OK, functions->C_FindObjects(session, found, 4, &count));
        EXPECT_EQ(1u, count);
        // The only data object is number 2, the one whose label was read above.
        EXPECT_EQ(2u, found[0]);
        EXPECT_CKR(CKR_OK, functions->C_FindObjectsFinal(session));
    }
    EXPECT_CKR(CKR_OK, functions->C_CloseSession(session));
    EXPECT_CKR(CKR_OK, functions->C_Finalize(nullptr));
}

TEST_P(VariantModule, HandsOutOneTableWithItsOwnEntryPoint) {
    // A consumer that fetches the table again through the table itself must reach this variant's
    // export and not the main module's.
    EXPECT_EQ(module->get_function_list(), functions->C_GetFunctionList);
    EXPECT_EQ(functions, module->functions());
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->get_function_list()(nullptr));
    EXPECT_EQ(2, functions->version.major);
    EXPECT_EQ(40, functions->version.minor);
}

// A forked child must fetch the table itself before it can initialise, as with the main module.
TEST_P(VariantModule, GuardsInitialisationAgainstAFork) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The guard comes before the variant's own answer: even the module whose C_Initialize
        // fails with CKR_FUNCTION_FAILED gives CKR_GENERAL_ERROR here.
        if (functions->C_Initialize(nullptr) != CKR_GENERAL_ERROR)
            _exit(1);
        CK_FUNCTION_LIST *again = module->functions();
        if (again == nullptr || again->C_Initialize(nullptr) != GetParam().init_code)
            _exit(2);
        // Assertions in the child would not reach the parent's results, so the exit code carries
        // the verdict. _exit skips the exit handlers and the flushing of output buffers copied
        // from the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_CKR(GetParam().init_code, functions->C_Initialize(nullptr))
        << "the parent keeps its right to initialise";
}

TEST_P(VariantModule, ExportsOnlyGetFunctionList) {
    // Comparing whole sets catches a missing export as well as an extra one.
    EXPECT_EQ(std::set<std::string>{"C_GetFunctionList"}, exported_symbols(module_path(GetParam().file)));
    for (const char *internal : {GetParam().function, "mock_module", "mock_C_Initialize",
                                 "mock_module_no_slots", "vantor_dict_new", "vantor_debug_precond"})
        EXPECT_EQ(nullptr, dlsym(module->handle(), internal)) << internal;
}

INSTANTIATE_TEST_SUITE_P(Loaded, VariantModule, testing::ValuesIn(variants),
                         [](const testing::TestParamInfo<Variant> &info) {
                             return variant_name(info.param);
                         });

// The no-slot module hands out the constant no-slot table untouched.
class NoSlotModule : public testing::Test {
  protected:
    void SetUp() override {
        module = std::make_unique<LoadedModule>(module_path("vantor-mock-no-slots.so"));
        ASSERT_NE(nullptr, module->handle()) << dlerror();
        functions = module->functions();
        ASSERT_NE(nullptr, functions);
    }

    std::unique_ptr<LoadedModule> module;
    CK_FUNCTION_LIST *functions = nullptr;
};

TEST_F(NoSlotModule, InitialisesWithNoSlotsAndFinalises) {
    ASSERT_CKR(CKR_OK, functions->C_Initialize(nullptr));
    for (CK_BBOOL token_present : {CK_FALSE, CK_TRUE}) {
        // The 5 must be overwritten: having no slots is a success with count 0, not an error.
        CK_ULONG count = 5;
        EXPECT_CKR(CKR_OK, functions->C_GetSlotList(token_present, nullptr, &count));
        EXPECT_EQ(0u, count);
    }
    CK_SLOT_INFO slot_info;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, functions->C_GetSlotInfo(TOKEN_SLOT, &slot_info));
    CK_TOKEN_INFO token_info;
    EXPECT_CKR(CKR_SLOT_ID_INVALID, functions->C_GetTokenInfo(TOKEN_SLOT, &token_info));
    CK_SESSION_HANDLE session = 0;
    EXPECT_CKR(CKR_SLOT_ID_INVALID,
               functions->C_OpenSession(TOKEN_SLOT, CKF_SERIAL_SESSION, nullptr, nullptr, &session));
    // The main module would give 101 to its first session; here no session can exist, so the
    // handle is invalid.
    EXPECT_CKR(CKR_SESSION_HANDLE_INVALID, functions->C_CloseSession(101));
    CK_ULONG state_len = 0;
    EXPECT_CKR(CKR_FUNCTION_NOT_SUPPORTED, functions->C_GetOperationState(101, nullptr, &state_len));
    CK_SLOT_ID slot = 0;
    // Without CKF_DONT_BLOCK the standard call waits for an event. With no slots none could come,
    // so both forms must return at once.
    EXPECT_CKR(CKR_NO_EVENT, functions->C_WaitForSlotEvent(0, &slot, nullptr));
    EXPECT_CKR(CKR_NO_EVENT, functions->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr));
    EXPECT_EQ(0u, slot);
    CK_INFO info;
    EXPECT_CKR(CKR_OK, functions->C_GetInfo(&info));
    EXPECT_CKR(CKR_OK, functions->C_Finalize(nullptr));
    EXPECT_CKR(CKR_CRYPTOKI_NOT_INITIALIZED, functions->C_Finalize(nullptr));
}

TEST_F(NoSlotModule, ReportsUnderTheVariantsNames) {
    StderrCapture capture;
    // The module is not initialised in this test, and the null pointer is still what gets
    // reported, ahead of the invalid slot.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, functions->C_GetSlotInfo(TOKEN_SLOT, nullptr));
    // Pointer and length are both empty, and the diagnostic names part_len: a zero length is
    // refused before the handle is looked at.
    EXPECT_CKR(CKR_ARGUMENTS_BAD, functions->C_SignUpdate(101, nullptr, 0));
    EXPECT_EQ(check_line("info", "mock_C_GetSlotInfo__invalid_slotid") +
                  check_line("part_len", "mock_C_SignUpdate__invalid_handle"),
              capture.text());
}

// Nothing patches the table: its C_GetFunctionList stays the unsupported one.
TEST_F(NoSlotModule, KeepsItsOwnEntries) {
    EXPECT_EQ(2, functions->version.major);
    EXPECT_EQ(40, functions->version.minor);
    EXPECT_EQ(functions, module->functions());
    // The opposite of the other variants, where the table's entry and the export are the same
    // function.
    EXPECT_NE(module->get_function_list(), functions->C_GetFunctionList);
    EXPECT_CKR(CKR_ARGUMENTS_BAD, module->get_function_list()(nullptr));
    CK_FUNCTION_LIST *list = nullptr;
    StderrCapture capture;
    // Calling the entry through the table reaches a stub that reports itself on standard error and
    // returns no table.
    EXPECT_CKR(CKR_FUNCTION_NOT_SUPPORTED, functions->C_GetFunctionList(&list));
    EXPECT_EQ("vantor: shouldn't be reached at mock_C_GetFunctionList_not_supported\n", capture.text());
}

TEST_F(NoSlotModule, ExportsOnlyGetFunctionList) {
    EXPECT_EQ(std::set<std::string>{"C_GetFunctionList"},
              exported_symbols(module_path("vantor-mock-no-slots.so")));
    for (const char *internal : {"mock_module_no_slots", "mock_C_GetSlotList__no_tokens", "mock_module"})
        EXPECT_EQ(nullptr, dlsym(module->handle(), internal)) << internal;
}

} // namespace
