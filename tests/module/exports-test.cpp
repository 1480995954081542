// SPDX-License-Identifier: MIT
// The built module exports C_GetFunctionList and nothing else: read from its ELF dynamic symbol
// table, and checked through the dynamic loader.
#include "fixture.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// A file that can't be opened gives an empty vector, not an error, so callers test empty() before
// they parse.
std::vector<char> read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies one T out of the file image, or returns false and leaves *out alone when it would run
// past the end. The first test keeps the subtraction from wrapping, and subtracting avoids offset
// + sizeof(T), which could overflow for a huge offset taken from the file. With 100 bytes and
// offset 40, 60 bytes remain, too few for a 64-byte header.
template <typename T> bool read_at(const std::vector<char> &file, size_t offset, T *out) {
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    // A copy, not a cast pointer, because the offset need not be aligned for T.
    memcpy(out, file.data() + offset, sizeof(T));
    return true;
}

// The names of every symbol the file defines in its dynamic symbol table with global or weak binding.
testing::AssertionResult defined_dynamic_symbols(const std::vector<char> &file,
                                                 std::set<std::string> *names) {
    Elf64_Ehdr header;
    if (!read_at(file, 0, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return testing::AssertionFailure() << "not an ELF file";
    // The structures below have the 64-bit layout; a 32-bit file would be read at the wrong
    // offsets.
    if (header.e_ident[EI_CLASS] != ELFCLASS64)
        return testing::AssertionFailure() << "not a 64-bit ELF file";
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        // The stride between section headers is the file's own e_shentsize, not
        // sizeof(Elf64_Shdr).
        if (!read_at(file, header.e_shoff + i * header.e_shentsize, &section))
            return testing::AssertionFailure() << "truncated section table";
        if (section.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings;
        // For a dynamic symbol table, sh_link is the section index of the string table that holds
        // its names.
        if (!read_at(file, header.e_shoff + section.sh_link * header.e_shentsize, &strings))
            return testing::AssertionFailure() << "truncated string table header";
        // The bound admits whole entries only. With 24-byte entries and sh_size 50, offsets 0 and
        // 24 are read, and 48 is not, since 72 exceeds 50.
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!read_at(file, section.sh_offset + offset, &symbol))
                return testing::AssertionFailure() << "truncated symbol table";
            unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports the module needs from elsewhere, and local ones can't
            // be bound from outside, so neither counts as an export.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            // Must come before the subtraction below, which would wrap to a huge length for an
            // st_name beyond sh_size.
            if (symbol.st_name >= strings.sh_size)
                return testing::AssertionFailure() << "symbol name outside the string table";
            const char *name = file.data() + strings.sh_offset + symbol.st_name;
            // strnlen stops at the end of the string table even if the last name lacks its
            // terminating zero. The set folds repeated names into one.
            names->insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no dynamic symbol table";
}

TEST(Exports, DynamicSymbolTableDefinesOnlyTheEntryPoint) {
    std::vector<char> file = read_file(VANTOR_MODULE_PATH);
    ASSERT_FALSE(file.empty()) << VANTOR_MODULE_PATH;
    std::set<std::string> names;
    ASSERT_TRUE(defined_dynamic_symbols(file, &names));
    EXPECT_EQ(std::set<std::string>{"C_GetFunctionList"}, names);
}

TEST(Exports, LoaderResolvesOnlyTheEntryPoint) {
    // RTLD_NOW binds the undefined functions at load, so an unresolved one fails here and not at
    // some later call. RTLD_LOCAL keeps the module's symbols out of the scope used to bind other
    // libraries.
    void *handle = dlopen(VANTOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    EXPECT_NE(nullptr, dlsym(handle, "C_GetFunctionList"));
    // These names must stay hidden, C_Initialize and C_GetInfo among them: a consumer reaches
    // those through the function table, not by symbol.
    for (const char *internal : {"mock_C_Initialize", "mock_C_GetInfo", "mock_module", "mock_module_init",
                                 "mock_module_reset", "vantor_dict_new", "vantor_attrs_free",
                                 "vantor_debug_precond", "memdup", "C_Initialize", "C_GetInfo"})
        EXPECT_EQ(nullptr, dlsym(handle, internal)) << internal;
    dlclose(handle);
}

// The 3.0 module exports its three lookups and nothing else.
TEST(Exports3, DynamicSymbolTableDefinesOnlyTheThreeLookups) {
    std::vector<char> file = read_file(VANTOR_MODULE_3_PATH);
    ASSERT_FALSE(file.empty()) << VANTOR_MODULE_3_PATH;
    std::set<std::string> names;
    ASSERT_TRUE(defined_dynamic_symbols(file, &names));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::set<std::string>{"C_GetFunctionList", "C_GetInterface", "C_GetInterfaceList"}), names);
}

TEST(Exports3, LoaderResolvesOnlyTheThreeLookups) {
    void *handle = dlopen(VANTOR_MODULE_3_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    for (const char *exported : {"C_GetFunctionList", "C_GetInterface", "C_GetInterfaceList"})
        EXPECT_NE(nullptr, dlsym(handle, exported)) << exported;
    for (const char *internal : {"mock_C_Initialize", "mock_C_GetInterface", "mock_module", "mock_module_3_0",
                                 "mock_C_SessionCancel", "vantor_dict_new", "C_Initialize", "C_LoginUser",
                                 "C_SessionCancel", "C_EncryptMessage"})
        EXPECT_EQ(nullptr, dlsym(handle, internal)) << internal;
    dlclose(handle);
}

// The 2.40 module gained no lookup of the 3.0 one.
TEST(Exports3, The240ModuleHasNoInterfaceLookup) {
    void *handle = dlopen(VANTOR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    EXPECT_EQ(nullptr, dlsym(handle, "C_GetInterface"));
    EXPECT_EQ(nullptr, dlsym(handle, "C_GetInterfaceList"));
    dlclose(handle);
}

TEST(Exports, EntryPointHandsOutAWorkingTable) {
    CK_FUNCTION_LIST *module = module_functions();
    ASSERT_NE(nullptr, module);
    // The table's own C_GetFunctionList entry must be the same function the fixture looked up, so
    // fetching through either gives the same result.
    EXPECT_EQ(module_get_function_list(), module->C_GetFunctionList);
    ASSERT_CKR(CKR_OK, module->C_Initialize(nullptr));
    EXPECT_CKR(CKR_OK, module->C_Finalize(nullptr));
}

} // namespace
