// SPDX-License-Identifier: MIT
// The portability helpers: duplication, concatenation, bounded search, environment, program name,
// recursive mutex, loader helpers, file mapping, descriptor walking and ASCII case mapping.
#include "vantor-mock/compat.h"

#include "fixture.h"
#include "failing-alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a predefined macro and Clang through __has_feature, so both
// routes end in one macro. The __has_feature call sits in a nested condition because a
// preprocessor that lacks it could not parse the call.
#define VANTOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTOR_TEST_ASAN 1
#endif
#endif

namespace {

TEST(CompatMemdup, NullGivesNullWithoutAllocating) {
    void *copy;
    long attempts;
    {
        auto fail = FailingAllocations::after(100);
        copy = memdup(nullptr, 4);
        // The counter is read while the guard is alive, but the assertions wait until it has gone,
        // so that gtest's own use of memory does not mix with the code under test.
        attempts = vantor_test_allocation_count();
    }
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(0, attempts);
}

TEST(CompatMemdup, CopiesIntoAnIndependentBlock) {
    unsigned char data[3] = {1, 2, 3};
    auto *copy = static_cast<unsigned char *>(memdup(data, sizeof data));
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(static_cast<void *>(data), static_cast<void *>(copy));
    // Changing the source after the copy shows separate storage: copy[0] must still be 1 although
    // data[0] is now 9.
    data[0] = 9;
    EXPECT_EQ(1, copy[0]);
    EXPECT_EQ(2, copy[1]);
    EXPECT_EQ(3, copy[2]);
    free(copy);
}

TEST(CompatMemdup, ExhaustedMemoryGivesNull) {
    void *copy;
    {
        // With a budget of zero the very first allocation fails. The result goes into a variable
        // declared outside the block so that it can be checked once allocation works again.
        auto fail = FailingAllocations::after(0);
        copy = memdup("abc", 3);
    }
    EXPECT_EQ(nullptr, copy);
}

// The C library's strndup and reallocarray serve; these hold them to the library's contracts.
TEST(CompatStrndup, CopiesAtMostLengthCharactersAndTerminates) {
    char *short_copy = strndup("abcdef", 3);
    ASSERT_NE(nullptr, short_copy);
    EXPECT_STREQ("abc", short_copy);
    free(short_copy);
    // Volatile keeps the compiler from rejecting a bound beyond the text, which is the point here.
    volatile size_t longer = 5;
    char *whole = strndup("ab", longer);
    ASSERT_NE(nullptr, whole);
    EXPECT_STREQ("ab", whole);
    free(whole);
}

TEST(CompatReallocarray, OverflowGivesEnomemAndKeepsTheBlock) {
#if defined(VANTOR_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer's reallocarray aborts on overflow instead of returning null";
#endif
    void *block = malloc(16);
    ASSERT_NE(nullptr, block);
    memset(block, 0x5a, 16);
    errno = 0;
    // The product is 2^33 * 2^31 = 2^64, which wraps to 0 in a 64-bit size_t. An unchecked
    // multiplication would therefore turn this into a zero-size request instead of an error.
    EXPECT_EQ(nullptr, reallocarray(block, size_t{1} << 33, size_t{1} << 31));
    EXPECT_EQ(ENOMEM, errno);
    // After the failure the caller still owns the block, so its last byte must be intact and the
    // pointer can go into the next call.
    EXPECT_EQ(0x5a, static_cast<unsigned char *>(block)[15]);
    // 4 * 8 = 32 bytes doubles the original 16, so byte 15, the last old one, must carry over.
    // From here on only the new pointer may be freed.
    void *grown = reallocarray(block, 4, 8);
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(0x5a, static_cast<unsigned char *>(grown)[15]);
    free(grown);
}

// A zero count is a zero-size realloc: the same answer, and the old block is gone (LSan checks that).
TEST(CompatReallocarray, ZeroCountIsReallocToSizeZero) {
    void *by_array = reallocarray(malloc(16), 0, 8);
    void *by_realloc = realloc(malloc(16), 0);
    // Whether a zero-size realloc returns null depends on the C library, so the test compares the
    // two answers with each other and expects neither in particular.
    EXPECT_EQ(by_realloc == nullptr, by_array == nullptr);
    free(by_array);
    free(by_realloc);

    void *fresh_by_array = reallocarray(nullptr, 0, 8);
    void *fresh_by_realloc = realloc(nullptr, 0);
    EXPECT_EQ(fresh_by_realloc == nullptr, fresh_by_array == nullptr);
    free(fresh_by_array);
    free(fresh_by_realloc);
}

// A variadic argument list cannot be stored as table data, so each row wraps its call in a lambda
// without captures, which converts to the plain function pointer.
struct Concat {
    const char *name;
    char *(*call)();
    const char *expected;
};

class CompatStrconcat : public testing::TestWithParam<Concat> {};

TEST_P(CompatStrconcat, JoinsTheTextsInOrder) {
    char *joined = GetParam().call();
    ASSERT_NE(nullptr, joined);
    EXPECT_STREQ(GetParam().expected, joined);
    free(joined);
}

// Only a null pointer ends the argument list: the empty string in the first row adds nothing but
// does not stop the join. A list that starts with null still gives an allocated empty string, not
// null.
INSTANTIATE_TEST_SUITE_P(
    Lists, CompatStrconcat,
    testing::Values(Concat{"ThreeWithEmpty", [] { return strconcat("a", "bc", "", nullptr); }, "abc"},
                    Concat{"LoneNull", [] { return strconcat(nullptr, nullptr); }, ""},
                    Concat{"One", [] { return strconcat("token", nullptr); }, "token"},
                    Concat{"Many", [] { return strconcat("/", "usr", "/", "lib", "/", "x.so", nullptr); },
                           "/usr/lib/x.so"}),
    CaseName());

TEST(CompatStrconcatMemory, ExhaustedMemoryGivesNull) {
    char *joined;
    {
        auto fail = FailingAllocations::after(0);
        joined = strconcat("a", "b", nullptr);
    }
    EXPECT_EQ(nullptr, joined);
}

struct Search {
    const char *name;
    const char *text;
    const char *pattern;
    size_t bound;
    long position; // -1: not found
};

class CompatStrnstr : public testing::TestWithParam<Search> {};

TEST_P(CompatStrnstr, FindsOnlyMatchesWithinTheBound) {
    const Search &row = GetParam();
    char *found = strnstr(row.text, row.pattern, row.bound);
    // The not-found case is split off because adding -1 to the text would form a pointer before
    // its start. Comparing pointers, not characters, pins down which occurrence was found.
    if (row.position < 0)
        EXPECT_EQ(nullptr, found);
    else
        EXPECT_EQ(row.text + row.position, found);
}

// The whole match must lie inside the bound: "ll" starts at index 2 of "hello" and ends after 4
// characters, so bound 4 finds it and bound 3 does not. An empty pattern matches at index 0 even
// with bound 0, and a bound of 100 still stops at the terminator. In "aab" the attempt at index 0
// fails on its second character, so the search has to resume at index 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompatStrnstr,
    testing::Values(Search{"WithinBound", "hello", "ll", 4, 2}, Search{"CrossesBound", "hello", "ll", 3, -1},
                    Search{"EmptyPattern", "hello", "", 0, 0}, Search{"BoundPastText", "hello", "lo", 100, 3},
                    Search{"WholeText", "hello", "hello", 5, 0},
                    Search{"WholeTextCut", "hello", "hello", 4, -1}, Search{"Absent", "hello", "x", 5, -1},
                    Search{"PastTheNul", "ab", "abc", 10, -1}, Search{"ZeroBound", "hello", "h", 0, -1},
                    Search{"SecondCandidate", "aab", "ab", 3, 1}, Search{"EmptyText", "", "a", 4, -1}),
    CaseName());

// The set-user-id path (AT_SECURE non-zero) needs a privileged executable and is not exercised here.
TEST(CompatSecureGetenv, ReadsTheEnvironmentInAnOrdinaryProcess) {
    // secure_getenv hides variables from a process in secure-execution mode, so the expectations
    // below hold only when this flag is zero.
    ASSERT_EQ(0u, getauxval(AT_SECURE));
    // The last argument asks for overwriting, so a value inherited from the surrounding
    // environment cannot change the result.
    setenv("VANTOR_COMPAT_TEST", "value", 1);
    const char *value = secure_getenv("VANTOR_COMPAT_TEST");
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("value", value);
    unsetenv("VANTOR_COMPAT_TEST");
    EXPECT_EQ(nullptr, secure_getenv("VANTOR_COMPAT_TEST"));
}

// Restores the C library's program-name globals after a test changes them.
class ProgramNames {
  public:
    // Only the pointers are saved, not the text. The tests aim the globals at buffers of local
    // strings, and without the restore the globals would go on pointing there after the test ends.
    ProgramNames() : name_(program_invocation_name), short_name_(program_invocation_short_name) {}
    // Copying is disabled so that just one object is responsible for each restore.
    ProgramNames(const ProgramNames &) = delete;
    ProgramNames &operator=(const ProgramNames &) = delete;
    ~ProgramNames() {
        program_invocation_name = name_;
        program_invocation_short_name = short_name_;
    }

  private:
    char *name_;
    char *short_name_;
};

std::string executable_path() {
    // With a null second argument realpath allocates the result, which must be freed after it is
    // copied into the string. On failure it returns null, free accepts that, and the caller gets
    // an empty string.
    char *path = realpath("/proc/self/exe", nullptr);
    std::string out = path != nullptr ? path : "";
    free(path);
    return out;
}

std::string base_name(const std::string &path) {
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole text comes back.
    // For "/usr/bin/tool" the last slash is at 8 and the result starts at 9: "tool".
    return path.substr(path.rfind('/') + 1);
}

TEST(CompatGetprogname, AbsoluteInvocationGivesTheExecutableName) {
    ProgramNames keep;
    std::string path = executable_path();
    ASSERT_FALSE(path.empty());
    std::string invoked = path;
    // This differs from the executable's name on purpose: if getprogname answered with the short
    // name, the comparison would fail.
    std::string short_name = "short-name";
    program_invocation_name = invoked.data();
    program_invocation_short_name = short_name.data();
    EXPECT_STREQ(base_name(path).c_str(), getprogname());
    // The cached path also serves a later call.
    EXPECT_STREQ(base_name(path).c_str(), getprogname());
}

TEST(CompatGetprogname, OtherInvocationsGiveTheShortName) {
    ProgramNames keep;
    std::string short_name = "alias";
    program_invocation_short_name = short_name.data();
    std::string relative = "./bin/alias";
    program_invocation_name = relative.data();
    // The addresses are compared, so the answer must be the short-name pointer itself and not a
    // copy of its text.
    EXPECT_EQ(short_name.data(), getprogname());
    // An absolute path alone is not enough. This one does not lead to the running executable, so
    // the short name is expected again.
    std::string elsewhere = "/nonexistent/bin/alias";
    program_invocation_name = elsewhere.data();
    EXPECT_EQ(short_name.data(), getprogname());
}

#ifndef NDEBUG
// The death test's statement runs in a child process, so clearing the global there leaves this
// process untouched and no ProgramNames guard is needed. The test exists only without NDEBUG
// because assert expands to nothing otherwise.
TEST(CompatGetprognameDeathTest, MissingInvocationNameEndsTheProcess) {
    EXPECT_DEATH(
        {
            program_invocation_name = nullptr;
            getprogname();
        },
        "Assertion `name' failed");
}
#endif

TEST(CompatMutex, RecursiveMutexCanBeTakenAgainByItsOwner) {
    pthread_mutex_t mutex;
    vantor_recursive_mutex_init(&mutex);
    ASSERT_EQ(0, pthread_mutex_lock(&mutex));
    // The trylock tells the mutex kinds apart without risking a hang: for a non-recursive mutex
    // that is already held it would return EBUSY. Two successful locks need two unlocks before the
    // mutex may be destroyed.
    EXPECT_EQ(0, pthread_mutex_trylock(&mutex));
    EXPECT_EQ(0, pthread_mutex_unlock(&mutex));
    EXPECT_EQ(0, pthread_mutex_unlock(&mutex));
    EXPECT_EQ(0, pthread_mutex_destroy(&mutex));
}

TEST(CompatLoader, ErrorIsAHeapCopyThenNull) {
    // Reading the loader's error also clears it, so this call drops anything an earlier test left
    // pending and the next line can expect null.
    dlerror();
    EXPECT_EQ(nullptr, vantor_dl_error());
    EXPECT_EQ(nullptr, dlopen("/nonexistent/vantor-missing.so", RTLD_NOW));
    char *message = vantor_dl_error();
    ASSERT_NE(nullptr, message);
    EXPECT_NE(nullptr, strstr(message, "vantor-missing.so"));
    free(message);
    // The earlier call consumed the pending error, so there is nothing left to copy.
    EXPECT_EQ(nullptr, vantor_dl_error());
}

TEST(CompatLoader, ErrorCopyFailsWhenMemoryRunsOut) {
    EXPECT_EQ(nullptr, dlopen("/nonexistent/vantor-missing.so", RTLD_NOW));
    char *message;
    {
        // The failed dlopen comes before the guard, so the loader can record its error normally
        // and only the copying runs without memory.
        auto fail = FailingAllocations::after(0);
        message = vantor_dl_error();
    }
    EXPECT_EQ(nullptr, message);
}

TEST(CompatLoader, CloseGivesTheLoaderResult) {
    // A null file name gives a handle for the main program, so the test needs no library file of
    // its own.
    void *handle = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0, vantor_dl_close(handle));
}

// The lowest descriptor not in use; the next open call gets it.
int lowest_free_descriptor() {
    // dup picks the lowest free number, and closing it at once makes that number free again. Tests
    // compare readings before and after a call: a descriptor left open at that number would push
    // the second reading higher. The comparison holds only while nothing else in the process opens
    // or closes descriptors. If dup fails, the result is -1.
    int fd = dup(0);
    if (fd >= 0)
        close(fd);
    return fd;
}

// Each test gets its own temporary directory. Files should be made through write_file, which
// records their paths, because rmdir removes only an empty directory and TearDown knows of no
// other files.
class CompatMmap : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vantor-compat-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override {
        for (const std::string &file : files)
            unlink(file.c_str());
        rmdir(dir.c_str());
    }

    std::string write_file(const char *name, const std::string &content) {
        std::string path = dir + "/" + name;
        FILE *file = fopen(path.c_str(), "wb");
        if (file != nullptr) {
            fwrite(content.data(), 1, content.size(), file);
            fclose(file);
        }
        // The path is recorded even if the file could not be opened; unlinking a missing file
        // merely fails, and TearDown ignores that.
        files.push_back(path);
        return path;
    }

    std::string dir;
    std::vector<std::string> files;
};

TEST_F(CompatMmap, MapsTheWholeFile) {
    std::string path = write_file("hello", "hello, world");
    void *data = nullptr;
    size_t size = 0;
    vantor_mmap *map = vantor_mmap_open(path.c_str(), nullptr, &data, &size);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(12u, size);
    EXPECT_EQ("hello, world", std::string(static_cast<const char *>(data), size));
    EXPECT_EQ(data, map->data);
    EXPECT_EQ(12u, map->size);
    // The descriptor must carry the close-on-exec flag, so that it does not pass into programs
    // started by exec.
    EXPECT_EQ(FD_CLOEXEC, fcntl(map->fd, F_GETFD) & FD_CLOEXEC);
    vantor_mmap_close(map);
}

TEST_F(CompatMmap, EmptyFileGivesAnEmptyTextAndMapsNothing) {
    std::string path = write_file("empty", "");
    void *data = nullptr;
    // The non-zero start value shows that the call really stores 0 for an empty file.
    size_t size = 7;
    vantor_mmap *map = vantor_mmap_open(path.c_str(), nullptr, &data, &size);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(0u, size);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ('\0', *static_cast<const char *>(data));
    // The caller's data pointer and the map's own differ here. mmap rejects a length of zero, so
    // the caller gets a readable empty text while the map records no mapping; its descriptor is
    // still open until the close.
    EXPECT_EQ(nullptr, map->data);
    EXPECT_EQ(0u, map->size);
    EXPECT_GE(map->fd, 0);
    vantor_mmap_close(map);
}

TEST_F(CompatMmap, GivenStatusIsUsedUnchanged) {
    std::string path = write_file("hello", "hello, world");
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    // The file holds 12 bytes but the status now says 5. Getting back exactly "hello" shows that
    // the size comes from the caller's status and is not read again from the file.
    status.st_size = 5;
    void *data = nullptr;
    size_t size = 0;
    vantor_mmap *map = vantor_mmap_open(path.c_str(), &status, &data, &size);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(5u, size);
    EXPECT_EQ("hello", std::string(static_cast<const char *>(data), size));
    vantor_mmap_close(map);

    // The path still names a regular file, so EISDIR can only come from the mode in the status
    // passed in.
    status.st_mode = S_IFDIR | 0755;
    errno = 0;
    EXPECT_EQ(nullptr, vantor_mmap_open(path.c_str(), &status, &data, &size));
    EXPECT_EQ(EISDIR, errno);
}

struct MmapFailure {
    const char *name;
    bool directory;
    int error;
};

// CompatMmap already derives from testing::Test, so the parameter support comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class CompatMmapFailure : public CompatMmap, public testing::WithParamInterface<MmapFailure> {};

TEST_P(CompatMmapFailure, FailsWithTheErrorAndLeavesNoDescriptor) {
    std::string path = GetParam().directory ? dir : dir + "/missing";
    int free_before = lowest_free_descriptor();
    void *data = nullptr;
    size_t size = 0;
    errno = 0;
    EXPECT_EQ(nullptr, vantor_mmap_open(path.c_str(), nullptr, &data, &size));
    EXPECT_EQ(GetParam().error, errno);
    EXPECT_EQ(free_before, lowest_free_descriptor());
}

INSTANTIATE_TEST_SUITE_P(Paths, CompatMmapFailure,
                         testing::Values(MmapFailure{"Directory", true, EISDIR},
                                         MmapFailure{"Missing", false, ENOENT}),
                         [](const testing::TestParamInfo<MmapFailure> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CompatMmap, ExhaustedMemoryGivesNullAndOpensNothing) {
    // The file and the first descriptor reading are made before the guard, so that only the open
    // call runs without memory.
    std::string path = write_file("hello", "hello");
    int free_before = lowest_free_descriptor();
    void *data = nullptr;
    size_t size = 0;
    vantor_mmap *map;
    {
        auto fail = FailingAllocations::after(0);
        map = vantor_mmap_open(path.c_str(), nullptr, &data, &size);
    }
    EXPECT_EQ(nullptr, map);
    EXPECT_EQ(free_before, lowest_free_descriptor());
}

// The two vectors grow together: entry i of open_during_walk belongs to descriptor seen[i].
struct Walk {
    std::vector<int> seen;
    std::vector<bool> open_during_walk;
    size_t stop_at = 0; // 1-based call that returns stop_with; 0: never
    int stop_with = 0;
};

int walk_callback(void *data, int fd) {
    auto *walk = static_cast<Walk *>(data);
    walk->seen.push_back(fd);
    // fcntl fails for a number that is not open, so this records whether the descriptor was live
    // at the moment of the visit.
    walk->open_during_walk.push_back(fcntl(fd, F_GETFD) != -1);
    // The size is compared after the push, so it equals the 1-based number of this call. It is at
    // least 1 here, which is why a stop_at of 0 never matches.
    return walk->seen.size() == walk->stop_at ? walk->stop_with : 0;
}

bool contains(const std::vector<int> &fds, int fd) {
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

TEST(CompatFdwalk, VisitsOpenDescriptorsButNotItsOwnListing) {
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    // The walk's directory takes the lowest free descriptor.
    int listing = lowest_free_descriptor();
    Walk walk;
    EXPECT_EQ(0, fdwalk(walk_callback, &walk));
    EXPECT_TRUE(contains(walk.seen, pipe_fds[0]));
    EXPECT_TRUE(contains(walk.seen, pipe_fds[1]));
    EXPECT_FALSE(contains(walk.seen, listing));
    for (size_t i = 0; i < walk.seen.size(); i++)
        EXPECT_TRUE(walk.open_during_walk[i]) << "descriptor " << walk.seen[i];
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(CompatFdwalk, FirstNonZeroResultEndsTheWalk) {
    int free_before = lowest_free_descriptor();
    Walk first;
    first.stop_at = 1;
    first.stop_with = 7;
    EXPECT_EQ(7, fdwalk(walk_callback, &first));
    EXPECT_EQ(1u, first.seen.size());
    // Ending the walk early must still release the descriptor used for the listing.
    EXPECT_EQ(free_before, lowest_free_descriptor());

    // The pipe adds two open descriptors, so that together with one already open there are enough
    // for a third call. The negative result shows that the sign of the callback's value is kept.
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    Walk third;
    third.stop_at = 3;
    third.stop_with = -2;
    EXPECT_EQ(-2, fdwalk(walk_callback, &third));
    EXPECT_EQ(3u, third.seen.size());
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// The fields are int because the rows go beyond the range of a character, down to INT_MIN and up
// to INT_MAX.
struct CaseMapping {
    int input;
    int upper;
    int lower;
};

class CompatAscii : public testing::TestWithParam<CaseMapping> {};

TEST_P(CompatAscii, MapsOnlyAsciiLetters) {
    EXPECT_EQ(GetParam().upper, vantor_ascii_toupper(GetParam().input)) << "input " << GetParam().input;
    EXPECT_EQ(GetParam().lower, vantor_ascii_tolower(GetParam().input)) << "input " << GetParam().input;
}

// The rows include the direct neighbours of both letter ranges: '@' and '[' around A to Z, '`' and
// '{' around a to z. Values from 0x80 up and negative ones must pass through unchanged, whatever
// the locale.
INSTANTIATE_TEST_SUITE_P(
    Values, CompatAscii,
    testing::Values(CaseMapping{'a', 'A', 'a'}, CaseMapping{'z', 'Z', 'z'}, CaseMapping{'m', 'M', 'm'},
                    CaseMapping{'A', 'A', 'a'}, CaseMapping{'Z', 'Z', 'z'}, CaseMapping{'`', '`', '`'},
                    CaseMapping{'{', '{', '{'}, CaseMapping{'@', '@', '@'}, CaseMapping{'[', '[', '['},
                    CaseMapping{'0', '0', '0'}, CaseMapping{0, 0, 0}, CaseMapping{0x80, 0x80, 0x80},
                    CaseMapping{0xe9, 0xe9, 0xe9}, CaseMapping{0xff, 0xff, 0xff}, CaseMapping{-1, -1, -1},
                    CaseMapping{-'a', -'a', -'a'}, CaseMapping{INT_MIN, INT_MIN, INT_MIN},
                    CaseMapping{INT_MAX, INT_MAX, INT_MAX}),
    [](const testing::TestParamInfo<CaseMapping> &info) {
        // The value is widened first because -INT_MIN does not fit in an int; as long long it
        // becomes 2147483648. The "Minus" and "Code" prefixes avoid a minus sign, which test names
        // may not contain, and keep 97 and -97 apart.
        long long c = info.param.input;
        return (c < 0 ? "Minus" + std::to_string(-c) : "Code" + std::to_string(c));
    });

TEST(CompatAsciiBytes, ExactlyTheTwentySixLettersChange) {
    int upper_changes = 0;
    int lower_changes = 0;
    for (int c = 0; c < 256; c++) {
        // Each comparison counts as 0 or 1, so the sums are the numbers of changed bytes.
        upper_changes += vantor_ascii_toupper(c) != c;
        lower_changes += vantor_ascii_tolower(c) != c;
    }
    EXPECT_EQ(26, upper_changes);
    EXPECT_EQ(26, lower_changes);
}

} // namespace
