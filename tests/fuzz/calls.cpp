// SPDX-License-Identifier: MIT
// Fuzzes the mock token through its function tables: each input decodes into a sequence of calls
// with chosen handles (biased towards live ones), slot ids, flags, user types, mechanisms with their
// parameters, templates, and null or real buffers. Every buffer passed is a heap block of exactly the
// size its length claims, so a sanitizer catches any access beyond it. The module is finalised after
// each input, so no state passes from one input to the next. The call journal is on for one input in
// four, and every line it writes must parse as one JSON object, a call's or an event's.
#include "entries.h"
#include "faults.h"
#include "input.h"
#include "internal.h"
#include "json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vantor_mock;

namespace {

// Heap blocks for one call, freed when it returns.
class Blocks {
  public:
    // The copy operations are deleted because a copied object would hold the same pointers and
    // free every block a second time.
    Blocks() = default;
    Blocks(const Blocks &) = delete;
    Blocks &operator=(const Blocks &) = delete;
    ~Blocks() {
        for (void *block : blocks_)
            free(block);
    }

    // The whole block is first set to 0xA5, then the front is overwritten with as much of fill as
    // fits: size 8 with a 3-byte fill gives those 3 bytes and five of 0xA5. The filler gives an
    // output that the module leaves unwritten a fixed value, so an input replays the same way. The
    // block belongs to this object, and callers must not free it.
    void *make(size_t size, const std::string &fill = {}) {
        void *block = malloc(size);
        if (block == nullptr)
            abort();
        memset(block, 0xA5, size);
        memcpy(block, fill.data(), fill.size() < size ? fill.size() : size);
        blocks_.push_back(block);
        return block;
    }

    // The object comes back filled with 0xA5, not zeroed and not constructed, so T has to be a
    // plain C struct or integer, and the caller sets each field the module may read.
    template <typename T> T *make_one() { return static_cast<T *>(make(sizeof(T))); }

  private:
    std::vector<void *> blocks_;
};

// A handle list that keeps the most recent entries.
class Recent {
  public:
    // The first 16 handles are appended; after that next_ walks round the slots, so the 17th
    // handle replaces the first and the 18th the second. Nothing is removed when a session is
    // closed or an object destroyed, so stale handles keep being offered, and a handle added twice
    // is simply picked more often.
    void add(CK_ULONG handle) {
        if (handles_.size() < 16)
            handles_.push_back(handle);
        else
            handles_[next_++ % 16] = handle;
    }
    bool empty() const { return handles_.empty(); }
    // Requires a non-empty list: session() and object() test empty() first and fall back to a
    // fixed handle.
    CK_ULONG pick(FuzzInput &in) const { return handles_[in.below(handles_.size())]; }

  private:
    std::vector<CK_ULONG> handles_;
    size_t next_ = 0;
};

// Callbacks a caller may hand to C_Initialize; the module must never call them.
CK_RV create_mutex(CK_VOID_PTR_PTR) {
    // Aborting turns a mistaken call into a crash the fuzzer reports, where returning an error
    // code could pass unnoticed.
    abort();
}
CK_RV destroy_mutex(CK_VOID_PTR) {
    abort();
}
CK_RV lock_mutex(CK_VOID_PTR) {
    abort();
}
CK_RV unlock_mutex(CK_VOID_PTR) {
    abort();
}

// type() draws from this list for templates. CKA_INVALID is in it although it also ends a
// terminated array: templates passed with a count may contain it, while owned_array() has to
// replace it.
constexpr CK_ATTRIBUTE_TYPE TYPES[] = {
    CKA_CLASS, CKA_TOKEN,   CKA_PRIVATE, CKA_LABEL,      CKA_VALUE,   CKA_ID,       CKA_KEY_TYPE,
    CKA_SIGN,  CKA_ENCRYPT, CKA_VERIFY,  CKA_MODIFIABLE, CKA_INVALID, 0x80000001UL,
};
constexpr CK_MECHANISM_TYPE MECHANISMS[] = {
    CKM_MOCK_CAPITALIZE, CKM_MOCK_PREFIX, CKM_MOCK_GENERATE,  CKM_MOCK_WRAP,      CKM_MOCK_DERIVE,
    CKM_MOCK_COUNT,      CKM_RSA_PKCS,    CKM_VENDOR_DEFINED, CKM_MOCK_COUNT + 1,
};
constexpr CK_ULONG CLASSES[] = {CKO_DATA, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_SECRET_KEY, CKO_CERTIFICATE};
// Buffer sizes for outputs, many of them one apart (8 and 9, 20 and 21, 128 and 129) so that a
// limit is tried from both sides. sized() falls back on the same list when the module gives no
// usable length, which keeps allocations small.
constexpr CK_ULONG OUT_SIZES[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 20, 21, 23, 32, 64, 128, 129};

// The entry points (by their place in the module's list) and the test-control calls after them:
// one input byte chooses among OPS. EXTRA(5) and EXTRA(6) remove and insert the token in inputs that
// begin with "PLUG"; elsewhere they fall to the default call, as they always did. EXTRA(7) makes a
// call of version 3.0.
#define ENTRY(name) static_cast<size_t>(vantor_mock::Entry::name)
// The extra calls are numbered from entry_count upwards, directly after the last entry point, so
// that both kinds can be labels of the one switch in call().
#define EXTRA(n)    (vantor_mock::entry_count + (n))
// One more than the highest extra, EXTRA(7). Because call() takes the byte modulo this number,
// adding an operation means raising it, and that changes which call nearly every byte of a stored
// input stands for. A byte reaches table 3 only while 3 * OPS is at most 255, that is, while OPS
// is no greater than 85.
constexpr size_t OPS = EXTRA(8);

// A call through the self-passing table when one is chosen, else through the function list.
#define CALL(name, ...) (x != nullptr ? x->name(x, __VA_ARGS__) : m->name(__VA_ARGS__))

// Decodes one input into calls through one of the tables.
class Caller {
  public:
    // Keeps a reference to the decoder, from which the entry function has already taken any marker
    // and plan, so the first byte read here is the first call byte.
    Caller(FuzzInput &in, bool plugging) : in_(in), plugging_(plugging) {}

    // The function list has to be fetched before the loop, since call() uses main_ without testing
    // it. The limit of 200 calls bounds the time a long input can take. Each turn has its own
    // Blocks, freed before the next call, so a pointer that the module kept beyond its call would
    // lead to freed memory, which a sanitizer reports.
    void run() {
        C_GetFunctionList(&main_);
        for (int calls = 0; calls < 200 && in_.more(); ++calls) {
            Blocks blocks;
            call(blocks, in_.byte());
        }
    }

  private:
    // Handles: mostly live ones and the catalogue, sometimes anything at all.
    CK_SESSION_HANDLE session() {
        // Half of the draws give a handle from an earlier successful open, or 101, the first
        // handle a fresh module gives out, when there is none yet. The rest are zero, a handle
        // from 101 to 116 that may or may not be open, an object's handle in the wrong place, and
        // any 64-bit number.
        switch (in_.below(8)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return sessions_.empty() ? 101 : sessions_.pick(in_);
        case 4:
            return 0;
        case 5:
            return 101 + in_.below(16);
        case 6:
            return objects_.empty() ? 2 : objects_.pick(in_);
        default:
            return in_.u64();
        }
    }

    CK_OBJECT_HANDLE object() {
        // Two draws in eight give a low handle from 2 to 6 and three give one the module returned
        // earlier, or 4 when there is none. The others are zero, a session's handle in the wrong
        // place, and either any number or one from 350 to 469.
        switch (in_.below(8)) {
        case 0:
        case 1:
            return 2 + in_.below(5);
        case 2:
        case 3:
        case 4:
            return objects_.empty() ? 4 : objects_.pick(in_);
        case 5:
            return 0;
        case 6:
            return sessions_.empty() ? 101 : sessions_.pick(in_);
        default:
            return in_.below(2) ? in_.u64() : 350 + in_.below(120);
        }
    }

    CK_SLOT_ID slot() {
        // Repeating the first slot gives it half of the picks, so that most calls get past the
        // slot check and reach the code behind it.
        const CK_SLOT_ID slots[] = {
            MOCK_SLOT_ONE_ID, MOCK_SLOT_ONE_ID, MOCK_SLOT_ONE_ID, MOCK_SLOT_TWO_ID, 0, 1};
        return in_.one_in(8) ? in_.u64() : in_.pick(slots);
    }

    CK_FLAGS flags() {
        // Shared by every call that takes flags, not just C_OpenSession. PKCS #11 demands
        // CKF_SERIAL_SESSION when opening a session, so the options without it exercise the
        // refusal.
        const CK_FLAGS options[] = {CKF_SERIAL_SESSION, CKF_SERIAL_SESSION | CKF_RW_SESSION, 0,
                                    CKF_RW_SESSION, CKF_DONT_BLOCK};
        return in_.one_in(8) ? in_.u64() : in_.pick(options);
    }

    CK_USER_TYPE user_type() {
        // CKU_USER is listed twice to be tried more often; 3 is one past CKU_CONTEXT_SPECIFIC, the
        // first value with no standard meaning in version 2 of PKCS #11.
        const CK_USER_TYPE options[] = {CKU_SO, CKU_USER, CKU_USER, CKU_CONTEXT_SPECIFIC, 3};
        return in_.one_in(10) ? in_.u64() : in_.pick(options);
    }

    CK_ULONG length() {
        // These lengths go only with null pointers, in data(), pin(), mechanism() and the
        // C_GenerateRandom case. No block stands behind them, so they may be as large as they
        // like; a real buffer takes its length from its block instead.
        const CK_ULONG options[] = {0, 1, 3, 8, 9, 128, 129, 4096, CK_UNAVAILABLE_INFORMATION};
        return in_.one_in(6) ? in_.u64() : in_.pick(options);
    }

    // An input buffer: null (with any length) or a real block holding the claimed bytes.
    void data(Blocks &blocks, CK_BYTE_PTR *pointer, CK_ULONG *len) {
        // One input buffer in ten is null, half of those with length 0, which many calls accept,
        // and half with a length from length(), which claims bytes that are not there.
        if (in_.one_in(10)) {
            *pointer = nullptr;
            *len = in_.below(2) ? 0 : length();
            return;
        }
        // The length handed over is that of the bytes actually drawn, so the block and its claimed
        // size agree even when the string comes back empty.
        std::string bytes = in_.bytes(in_.one_in(8) ? 200 : 24);
        *pointer = static_cast<CK_BYTE_PTR>(blocks.make(bytes.size(), bytes));
        *len = bytes.size();
    }

    // An output buffer and its length: a null length pointer, a null buffer (a length query) or a
    // real block of exactly the length written into the length variable.
    void output(Blocks &blocks, CK_BYTE_PTR *pointer, CK_ULONG_PTR *len) {
        // A null length pointer does not imply a null buffer. The size is then drawn separately
        // below, so the module also meets a real buffer whose size it is not told.
        if (in_.one_in(12)) {
            *len = nullptr;
        } else {
            *len = blocks.make_one<CK_ULONG>();
            **len = in_.pick(OUT_SIZES);
        }
        CK_ULONG size = *len != nullptr ? **len : in_.pick(OUT_SIZES);
        *pointer = in_.one_in(5) ? nullptr : static_cast<CK_BYTE_PTR>(blocks.make(size));
    }

    // A length a little short of, equal to or a little over what the module asked for.
    CK_ULONG sized(CK_ULONG needed) {
        // Zero is listed twice, so an exact fit comes up in two picks of six. A need of 8 bytes
        // can give 6, 7, 8, 9 or 10.
        const int deltas[] = {-1, 0, 1, -2, 2, 0};
        int delta = in_.pick(deltas);
        // Catches CK_UNAVAILABLE_INFORMATION, the largest CK_ULONG, along with any other answer
        // too big to allocate for one call. output_for() passes that value in deliberately when
        // its query failed.
        if (needed > 65536)
            return in_.pick(OUT_SIZES);
        // Without this test a need of 1 with a delta of -2 would wrap round to a huge unsigned
        // size. With it the result is 0.
        if (delta < 0 && needed < static_cast<CK_ULONG>(-delta))
            return 0;
        // The negative delta is converted to unsigned and the sum wraps back to the intended
        // value: 8 plus -1 gives 7. The test above is what guarantees that the result does not
        // pass below zero.
        return needed + delta;
    }

    // An output sized from the module's own answer to a length query made just before, as consumers
    // do; otherwise one that output() chooses.
    template <typename Invoke>
    void output_for(Blocks &blocks, Invoke invoke, CK_BYTE_PTR *pointer, CK_ULONG_PTR *len) {
        // Half of the time no query is made and the sizes are blind guesses. In the other half the
        // query is a real call on the module, so it can change the session's state, count towards
        // a fault plan and appear in the journal like the call that follows.
        if (!in_.one_in(2)) {
            output(blocks, pointer, len);
            return;
        }
        CK_ULONG needed = 0;
        // A failed query may leave any number in needed, so it is replaced by the value that sends
        // sized() to the fixed list of sizes.
        if (invoke(nullptr, &needed) != CKR_OK)
            needed = CK_UNAVAILABLE_INFORMATION;
        *len = blocks.make_one<CK_ULONG>();
        **len = sized(needed);
        *pointer = static_cast<CK_BYTE_PTR>(blocks.make(**len));
    }

    // Two draws in six give the initial PIN and one the changed PIN, so that logins often succeed
    // both before and after C_SetPIN. The remaining three are a null pointer with a zero or
    // invented length, and arbitrary bytes. The terminating zero is left out of both length and
    // block, so a module that treats the PIN as a C string reads past the end and is caught.
    CK_UTF8CHAR_PTR pin(Blocks &blocks, CK_ULONG *len) {
        switch (in_.below(6)) {
        case 0:
        case 1:
            *len = sizeof MOCK_INITIAL_PIN - 1;
            return static_cast<CK_UTF8CHAR_PTR>(blocks.make(*len, MOCK_INITIAL_PIN));
        case 2:
            *len = sizeof MOCK_NEW_PIN - 1;
            return static_cast<CK_UTF8CHAR_PTR>(blocks.make(*len, MOCK_NEW_PIN));
        case 3:
            *len = in_.below(2) ? 0 : length();
            return nullptr;
        default: {
            std::string bytes = in_.bytes(12);
            *len = bytes.size();
            return static_cast<CK_UTF8CHAR_PTR>(blocks.make(bytes.size(), bytes));
        }
        }
    }

    CK_MECHANISM_PTR mechanism(Blocks &blocks) {
        // A null mechanism pointer is a case of its own; the two null-parameter cases below still
        // pass a real structure.
        if (in_.one_in(12))
            return nullptr;
        // The structure starts as 0xA5 filler, so each path out of here has to set all three of
        // its fields.
        auto *mech = blocks.make_one<CK_MECHANISM>();
        mech->mechanism = in_.one_in(10) ? in_.u64() : in_.pick(MECHANISMS);
        std::string param;
        switch (in_.below(8)) {
        case 0:
            mech->pParameter = nullptr;
            mech->ulParameterLen = 0;
            return mech;
        case 1:
            mech->pParameter = nullptr;
            // A null parameter with a length that may be anything but zero: the module has to
            // check the pointer before it trusts the length.
            mech->ulParameterLen = length();
            return mech;
        case 2:
            // The count of 9 takes in the zero after the eight letters, making this parameter one
            // byte longer than its text. The other fixed words are passed without their zero.
            param = std::string("generate", 9);
            break;
        case 3:
            param = "wrap";
            break;
        case 4:
            param = "derive";
            break;
        case 5:
            param = "prefix:";
            break;
        default:
            // The limit of 140 lets a parameter exceed 128 bytes, the size that length() and the
            // output sizes also straddle.
            param = in_.bytes(140);
            break;
        }
        mech->pParameter = blocks.make(param.size(), param);
        mech->ulParameterLen = param.size();
        return mech;
    }

    // One type in ten is an arbitrary number, which will seldom have a meaning to the module.
    CK_ATTRIBUTE_TYPE type() { return in_.one_in(10) ? in_.u64() : in_.pick(TYPES); }

    // A template to read from: types, values of every shape, sometimes a null array.
    CK_ATTRIBUTE_PTR attributes(Blocks &blocks, CK_ULONG *count) {
        // The count beside a null array runs from 0 to 3, so it is sometimes a valid empty
        // template and sometimes a claim of attributes that do not exist.
        if (in_.one_in(12)) {
            *count = in_.below(4);
            return nullptr;
        }
        *count = in_.below(7);
        // A count of 0 still gives a non-null pointer under an allocator such as glibc's, to a
        // block with no readable byte, so touching even the first attribute is caught.
        auto *attrs = static_cast<CK_ATTRIBUTE_PTR>(blocks.make(*count * sizeof(CK_ATTRIBUTE)));
        for (CK_ULONG i = 0; i < *count; ++i) {
            CK_ATTRIBUTE &attr = attrs[i];
            attr.type = type();
            std::string value;
            switch (in_.below(8)) {
            // Null value with a claimed length. The continue matters: the lines after the switch
            // would otherwise replace this pair with a real block.
            case 0: {
                const CK_ULONG lengths[] = {0, 1, 8, CK_UNAVAILABLE_INFORMATION};
                attr.pValue = nullptr;
                attr.ulValueLen = in_.pick(lengths);
                continue;
            }
            case 1:
            case 2:
                // One byte of 0, 1 or 2: the two proper CK_BBOOL values and one that is neither.
                // The type was drawn separately, so such a byte also lands on attributes that are
                // not boolean.
                value = std::string(1, static_cast<char>(in_.below(3)));
                break;
            case 3: {
                // A class number in the machine's own byte order, as the module expects a
                // CK_ULONG. Arbitrary bytes would hardly ever form a valid class, and object
                // creation would then rarely get beyond that check.
                CK_ULONG klass = in_.pick(CLASSES);
                value = std::string(reinterpret_cast<const char *>(&klass), sizeof klass);
                break;
            }
            default:
                value = in_.bytes(40);
                break;
            }
            attr.pValue = blocks.make(value.size(), value);
            attr.ulValueLen = value.size();
        }
        return attrs;
    }

    // A template to be filled: null or real value buffers of the lengths claimed.
    CK_ATTRIBUTE_PTR attributes_out(Blocks &blocks, CK_ULONG *count) {
        // As in attributes(), a null array may come with a count of up to 3.
        if (in_.one_in(12)) {
            *count = in_.below(4);
            return nullptr;
        }
        *count = in_.below(7);
        auto *attrs = static_cast<CK_ATTRIBUTE_PTR>(blocks.make(*count * sizeof(CK_ATTRIBUTE)));
        for (CK_ULONG i = 0; i < *count; ++i) {
            attrs[i].type = type();
            // The length is drawn before the choice between null and real, so a size query also
            // starts from a leftover length that the module must overwrite rather than add to or
            // compare with.
            attrs[i].ulValueLen = in_.pick(OUT_SIZES);
            attrs[i].pValue = in_.one_in(4) ? nullptr : blocks.make(attrs[i].ulValueLen);
        }
        return attrs;
    }

    // An attribute array owned by the caller, ended by its terminator, for the test-control calls.
    CK_ATTRIBUTE *owned_array() {
        // Builds the array in local blocks, ends it and returns a duplicate. The blocks are freed
        // when this returns, so the duplicate must not point into them. The caller has to release
        // the result with vantor_attrs_free() unless the module takes it over.
        CK_ULONG count = 0;
        Blocks blocks;
        CK_ATTRIBUTE_PTR attrs = attributes(blocks, &count);
        // attributes() may return null with a count of up to 3; the count is zeroed so that the
        // range copied below is empty instead of starting at a null pointer.
        if (attrs == nullptr)
            count = 0;
        std::vector<CK_ATTRIBUTE> terminated(attrs, attrs + count);
        for (CK_ATTRIBUTE &attr : terminated) {
            // A CKA_INVALID in the middle would be taken for the terminator and hide the
            // attributes after it, values included, so it becomes an ordinary type.
            if (attr.type == CKA_INVALID)
                attr.type = CKA_LABEL;
        }
        terminated.push_back({CKA_INVALID, nullptr, 0});
        return vantor_attrs_dup(terminated.data());
    }

    CK_VOID_PTR init_args(Blocks &blocks) {
        if (in_.one_in(3))
            return nullptr;
        auto *args = blocks.make_one<CK_C_INITIALIZE_ARGS>();
        // Clears the 0xA5 filler; otherwise every callback not chosen below would be a wild
        // pointer instead of null.
        memset(args, 0, sizeof *args);
        const CK_FLAGS options[] = {CKF_OS_LOCKING_OK, CKF_OS_LOCKING_OK, 0,
                                    CKF_LIBRARY_CANT_CREATE_OS_THREADS};
        args->flags = in_.pick(options);
        // One bit for each field: 5 sets CreateMutex and LockMutex, 15 sets all four callbacks,
        // and 16 sets pReserved alone. PKCS #11 wants the four callbacks all present or all absent
        // and pReserved null, so most values test a refusal.
        uint8_t callbacks = in_.byte();
        if (callbacks & 1)
            args->CreateMutex = create_mutex;
        if (callbacks & 2)
            args->DestroyMutex = destroy_mutex;
        if (callbacks & 4)
            args->LockMutex = lock_mutex;
        if (callbacks & 8)
            args->UnlockMutex = unlock_mutex;
        if (callbacks & 16)
            args->pReserved = blocks.make(1);
        return args;
    }

    // Handles are kept on success alone, since after a failure the output still holds filler or
    // whatever the module left there.
    void keep_session(CK_RV rv, CK_SESSION_HANDLE handle) {
        if (rv == CKR_OK)
            sessions_.add(handle);
    }

    void keep_object(CK_RV rv, CK_OBJECT_HANDLE_PTR handle) {
        // The null test is needed because a call may be given no place for its handle and still
        // report success.
        if (rv == CKR_OK && handle != nullptr)
            objects_.add(*handle);
    }

    CK_OBJECT_HANDLE_PTR handle_out(Blocks &blocks) {
        return in_.one_in(12) ? nullptr : blocks.make_one<CK_OBJECT_HANDLE>();
    }

    // Visitor for the object walk. It returns true while visits remain: starting from 3 it answers
    // true, true, false. The count of attributes is dropped; the call is there so that the array
    // handed over gets walked to its end.
    static CK_BBOOL visit(CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR attrs, void *data) {
        auto *visits = static_cast<int *>(data);
        vantor_attrs_count(attrs);
        return --*visits > 0 ? CK_TRUE : CK_FALSE;
    }

    // Decodes and makes one call. Handles, buffers and templates come from the helpers above, are
    // allocated in b, and live until run() ends the turn. Handles that come out of successful
    // calls go into sessions_ and objects_, which is how a later call can reach something an
    // earlier one made.
    void call(Blocks &b, size_t choice) {
        // The call byte names the entry and the table: main for the first two thirds, then the
        // plain no-slot table, then the self-passing one.
        size_t table = choice / OPS;
        size_t op = choice % OPS;
        // When the self-passing table is chosen m still points to the main list, because a few
        // calls below are made through m whatever the table.
        CK_FUNCTION_LIST *m = table == 2 ? &mock_module_no_slots : main_;
        XFunctionList *x = table == 3 ? &mock_x_module_no_slots : nullptr;
        CK_BYTE_PTR p1 = nullptr, p2 = nullptr;
        CK_ULONG n1 = 0, n2 = 0;
        CK_ULONG_PTR l1 = nullptr;
        CK_ATTRIBUTE_PTR t1 = nullptr, t2 = nullptr;
        CK_RV rv = CKR_OK;
        switch (op) {
        case ENTRY(Initialize):
            // CALL writes its arguments into both branches of a conditional, but just one branch
            // is evaluated, so init_args() reads the input and allocates once.
            rv = CALL(C_Initialize, init_args(b));
            break;
        case ENTRY(Finalize):
            // PKCS #11 reserves this argument and requires null, so the occasional one-byte block
            // tests the refusal.
            rv = CALL(C_Finalize, in_.one_in(8) ? b.make(1) : nullptr);
            break;
        case ENTRY(GetInfo):
            rv = CALL(C_GetInfo, in_.one_in(8) ? nullptr : b.make_one<CK_INFO>());
            break;
        case ENTRY(GetFunctionList): {
            CK_FUNCTION_LIST_PTR_PTR list = in_.one_in(6) ? nullptr : b.make_one<CK_FUNCTION_LIST_PTR>();
            // Asks either the exported function or the table's own entry; the two should be
            // interchangeable to a caller.
            rv = (in_.below(2) ? C_GetFunctionList : m->C_GetFunctionList)(list);
            break;
        }
        case ENTRY(GetSlotList): {
            // Slot lists: the buffer holds as many slot ids as the count claims.
            l1 = in_.one_in(10) ? nullptr : b.make_one<CK_ULONG>();
            CK_ULONG room = in_.below(4);
            if (l1 != nullptr)
                *l1 = room;
            auto *list =
                in_.one_in(3) ? nullptr : static_cast<CK_SLOT_ID_PTR>(b.make(room * sizeof(CK_SLOT_ID)));
            // The token-present argument is a whole byte, so the module also meets truth values
            // other than 0 and 1. When l1 is null the list can still be real, with its size known
            // to nobody but this case.
            rv = CALL(C_GetSlotList, in_.byte(), list, l1);
            break;
        }
        case ENTRY(GetSlotInfo): {
            // The slot is drawn in a statement of its own because C++ leaves the order of
            // evaluating arguments unspecified. Two reads of the input inside one argument list
            // could decode the same input differently under another compiler. Many cases below
            // draw their session first for this reason.
            CK_SLOT_ID id = slot();
            rv = CALL(C_GetSlotInfo, id, in_.one_in(8) ? nullptr : b.make_one<CK_SLOT_INFO>());
            break;
        }
        case ENTRY(GetTokenInfo): {
            CK_SLOT_ID id = slot();
            rv = CALL(C_GetTokenInfo, id, in_.one_in(8) ? nullptr : b.make_one<CK_TOKEN_INFO>());
            break;
        }
        case ENTRY(GetMechanismList): {
            l1 = in_.one_in(10) ? nullptr : b.make_one<CK_ULONG>();
            CK_ULONG room = in_.below(4);
            if (l1 != nullptr)
                *l1 = room;
            auto *list = in_.one_in(3)
                             ? nullptr
                             : static_cast<CK_MECHANISM_TYPE_PTR>(b.make(room * sizeof(CK_MECHANISM_TYPE)));
            rv = CALL(C_GetMechanismList, slot(), list, l1);
            break;
        }
        case ENTRY(GetMechanismInfo): {
            CK_SLOT_ID id = slot();
            CK_MECHANISM_TYPE type = in_.pick(MECHANISMS);
            rv =
                CALL(C_GetMechanismInfo, id, type, in_.one_in(8) ? nullptr : b.make_one<CK_MECHANISM_INFO>());
            break;
        }
        case ENTRY(InitToken): {
            CK_UTF8CHAR_PTR pin_value = pin(b, &n1);
            // The same label bare and padded with blanks, and a different one, so that both a
            // match and a mismatch with the token's label can occur.
            const char *labels[] = {"TEST LABEL", "TEST LABEL                      ", "other"};
            const char *label = in_.pick(labels);
            // The label is a zero-terminated text, its zero included in the block.
            std::string text(label, strlen(label) + 1);
            auto *copy = in_.one_in(8) ? nullptr : static_cast<CK_UTF8CHAR_PTR>(b.make(text.size(), text));
            rv = CALL(C_InitToken, slot(), pin_value, n1, copy);
            break;
        }
        case ENTRY(InitPIN): {
            CK_UTF8CHAR_PTR pin_value = pin(b, &n1);
            rv = CALL(C_InitPIN, session(), pin_value, n1);
            break;
        }
        case ENTRY(SetPIN): {
            CK_UTF8CHAR_PTR old_pin = pin(b, &n1);
            CK_UTF8CHAR_PTR new_pin = pin(b, &n2);
            rv = CALL(C_SetPIN, session(), old_pin, n1, new_pin, n2);
            break;
        }
        case ENTRY(OpenSession): {
            auto *handle = in_.one_in(12) ? nullptr : b.make_one<CK_SESSION_HANDLE>();
            CK_SLOT_ID id = slot();
            rv = CALL(C_OpenSession, id, flags(), nullptr, nullptr, handle);
            // The test has to come before the call, as *handle is read to pass it on.
            if (handle != nullptr)
                keep_session(rv, *handle);
            break;
        }
        case ENTRY(CloseSession):
            rv = CALL(C_CloseSession, session());
            break;
        case ENTRY(CloseAllSessions):
            rv = CALL(C_CloseAllSessions, slot());
            break;
        case ENTRY(GetSessionInfo): {
            CK_SESSION_HANDLE s = session();
            rv = CALL(C_GetSessionInfo, s, in_.one_in(8) ? nullptr : b.make_one<CK_SESSION_INFO>());
            break;
        }
        case ENTRY(GetOperationState): {
            CK_SESSION_HANDLE s = session();
            // The lambda holds the session already drawn, so the length query and the real call
            // that follows concern the same session. Drawing it inside would consume input twice
            // and could pick two sessions.
            auto invoke = [&](CK_BYTE_PTR out, CK_ULONG_PTR out_len) {
                return CALL(C_GetOperationState, s, out, out_len);
            };
            output_for(b, invoke, &p1, &l1);
            rv = invoke(p1, l1);
            break;
        }
        case ENTRY(SetOperationState): {
            CK_SESSION_HANDLE s = session();
            // Either the state this session would hand out, or arbitrary bytes.
            if (in_.below(2)) {
                // The length is fixed at 8 whatever C_GetOperationState answers. If that call
                // fails, the block keeps its 0xA5 filler and C_SetOperationState receives eight
                // bytes of it. The first result is overwritten and does not reach the trace.
                CK_ULONG len = 8;
                p1 = static_cast<CK_BYTE_PTR>(b.make(8));
                rv = CALL(C_GetOperationState, s, p1, &len);
                n1 = 8;
            } else {
                data(b, &p1, &n1);
            }
            const CK_OBJECT_HANDLE keys[] = {355, 455, 0, 4};
            CK_OBJECT_HANDLE encryption_key = in_.pick(keys);
            rv = CALL(C_SetOperationState, s, p1, n1, encryption_key, in_.pick(keys));
            break;
        }
        case ENTRY(Login): {
            CK_SESSION_HANDLE s = session();
            CK_USER_TYPE user = user_type();
            CK_UTF8CHAR_PTR pin_value = pin(b, &n1);
            rv = CALL(C_Login, s, user, pin_value, n1);
            break;
        }
        case ENTRY(Logout):
            rv = CALL(C_Logout, session());
            break;
        case ENTRY(CreateObject): {
            CK_SESSION_HANDLE s = session();
            t1 = attributes(b, &n1);
            CK_OBJECT_HANDLE_PTR handle = handle_out(b);
            rv = CALL(C_CreateObject, s, t1, n1, handle);
            keep_object(rv, handle);
            break;
        }
        case ENTRY(CopyObject): {
            CK_SESSION_HANDLE s = session();
            CK_OBJECT_HANDLE source = object();
            t1 = attributes(b, &n1);
            CK_OBJECT_HANDLE_PTR handle = handle_out(b);
            rv = CALL(C_CopyObject, s, source, t1, n1, handle);
            keep_object(rv, handle);
            break;
        }
        case ENTRY(DestroyObject): {
            CK_SESSION_HANDLE s = session();
            rv = CALL(C_DestroyObject, s, object());
            break;
        }
        case ENTRY(GetObjectSize): {
            CK_SESSION_HANDLE s = session();
            CK_OBJECT_HANDLE o = object();
            rv = CALL(C_GetObjectSize, s, o, in_.one_in(8) ? nullptr : b.make_one<CK_ULONG>());
            break;
        }
        case ENTRY(GetAttributeValue): {
            CK_SESSION_HANDLE s = session();
            CK_OBJECT_HANDLE o = object();
            t1 = attributes_out(b, &n1);
            // Sometimes the value buffers are sized from a size query first, give or take a byte.
            if (t1 != nullptr && in_.one_in(2)) {
                // Dropping these pointers leaks nothing, because the blocks remain in b. Null
                // values turn the next call into a size query.
                for (CK_ULONG i = 0; i < n1; ++i)
                    t1[i].pValue = nullptr;
                // The result is ignored on purpose: one attribute that is missing or withheld
                // makes the whole call fail, yet the lengths of the others are still filled in.
                CALL(C_GetAttributeValue, s, o, t1, n1);
                for (CK_ULONG i = 0; i < n1; ++i) {
                    // An unavailable length is too large for sized(), which gives a small fixed
                    // size instead. Length and block are then set together, so the claim stays
                    // true.
                    CK_ULONG size = sized(t1[i].ulValueLen);
                    t1[i].ulValueLen = size;
                    t1[i].pValue = b.make(size);
                }
            }
            rv = CALL(C_GetAttributeValue, s, o, t1, n1);
            break;
        }
        case ENTRY(SetAttributeValue): {
            CK_SESSION_HANDLE s = session();
            CK_OBJECT_HANDLE o = object();
            t1 = attributes(b, &n1);
            rv = CALL(C_SetAttributeValue, s, o, t1, n1);
            break;
        }
        case ENTRY(FindObjectsInit): {
            CK_SESSION_HANDLE s = session();
            t1 = attributes(b, &n1);
            rv = CALL(C_FindObjectsInit, s, t1, n1);
            break;
        }
        case ENTRY(FindObjects): {
            CK_SESSION_HANDLE s = session();
            CK_ULONG room = in_.below(8);
            auto *found = in_.one_in(10)
                              ? nullptr
                              : static_cast<CK_OBJECT_HANDLE_PTR>(b.make(room * sizeof(CK_OBJECT_HANDLE)));
            auto *count = in_.one_in(10) ? nullptr : b.make_one<CK_ULONG>();
            rv = CALL(C_FindObjects, s, found, room, count);
            if (rv == CKR_OK && found != nullptr && count != nullptr) {
                // Bounded by both numbers: found has space for room handles only, and count could
                // hold more than that, even plain filler if the module reported success without
                // writing it. With room 3 and count 2, two handles are kept.
                for (CK_ULONG i = 0; i < *count && i < room; ++i)
                    objects_.add(found[i]);
            }
            break;
        }
        case ENTRY(FindObjectsFinal):
            rv = CALL(C_FindObjectsFinal, session());
            break;
        case ENTRY(EncryptInit):
        case ENTRY(DecryptInit):
        case ENTRY(DigestInit):
        case ENTRY(SignInit):
        case ENTRY(SignRecoverInit):
        case ENTRY(VerifyInit):
        case ENTRY(VerifyRecoverInit): {
            CK_SESSION_HANDLE s = session();
            CK_MECHANISM_PTR mech = mechanism(b);
            // Drawn for all seven calls, though C_DigestInit takes no key, so that each consumes
            // the input in the same way.
            CK_OBJECT_HANDLE key = object();
            // The bare numbers here and in the groups below are positions in Entry and have to
            // equal the ENTRY labels of the enclosing case. If the order of Entry changes they
            // must change too, since a number that no longer matches sends the operation to the
            // last branch without any error.
            switch (op) {
            case 29:
                rv = CALL(C_EncryptInit, s, mech, key);
                break;
            case 33:
                rv = CALL(C_DecryptInit, s, mech, key);
                break;
            case 37:
                rv = CALL(C_DigestInit, s, mech);
                break;
            case 42:
                rv = CALL(C_SignInit, s, mech, key);
                break;
            case 46:
                rv = CALL(C_SignRecoverInit, s, mech, key);
                break;
            case 48:
                rv = CALL(C_VerifyInit, s, mech, key);
                break;
            default:
                rv = CALL(C_VerifyRecoverInit, s, mech, key);
                break;
            }
            break;
        }
        case ENTRY(Encrypt):
        case ENTRY(EncryptUpdate):
        case ENTRY(Decrypt):
        case ENTRY(DecryptUpdate):
        case ENTRY(Digest):
        case ENTRY(Sign):
        case ENTRY(SignRecover):
        case ENTRY(VerifyRecover):
        case ENTRY(DigestEncryptUpdate):
        case ENTRY(DecryptDigestUpdate):
        case ENTRY(SignEncryptUpdate):
        case ENTRY(DecryptVerifyUpdate): {
            // Calls of the shape (session, input, input length, output, output length).
            CK_SESSION_HANDLE s = session();
            // Drawn once, outside the lambda, so that the length query and the real call see the
            // same input in the same block.
            data(b, &p1, &n1);
            auto invoke = [&](CK_BYTE_PTR out, CK_ULONG_PTR out_len) -> CK_RV {
                switch (op) {
                case 30:
                    return CALL(C_Encrypt, s, p1, n1, out, out_len);
                case 31:
                    return CALL(C_EncryptUpdate, s, p1, n1, out, out_len);
                case 34:
                    return CALL(C_Decrypt, s, p1, n1, out, out_len);
                case 35:
                    return CALL(C_DecryptUpdate, s, p1, n1, out, out_len);
                case 38:
                    return CALL(C_Digest, s, p1, n1, out, out_len);
                case 43:
                    return CALL(C_Sign, s, p1, n1, out, out_len);
                case 47:
                    return CALL(C_SignRecover, s, p1, n1, out, out_len);
                case 53:
                    return CALL(C_VerifyRecover, s, p1, n1, out, out_len);
                case 54:
                    return CALL(C_DigestEncryptUpdate, s, p1, n1, out, out_len);
                case 55:
                    return CALL(C_DecryptDigestUpdate, s, p1, n1, out, out_len);
                case 56:
                    return CALL(C_SignEncryptUpdate, s, p1, n1, out, out_len);
                default:
                    return CALL(C_DecryptVerifyUpdate, s, p1, n1, out, out_len);
                }
            };
            output_for(b, invoke, &p2, &l1);
            rv = invoke(p2, l1);
            break;
        }
        case ENTRY(EncryptFinal):
        case ENTRY(DecryptFinal):
        case ENTRY(DigestFinal):
        case ENTRY(SignFinal): {
            // Final calls: (session, output, output length).
            CK_SESSION_HANDLE s = session();
            // As above, one lambda serves both the query and the call. The test on op leaves
            // C_SignFinal as the remaining entry of the four.
            auto invoke = [&](CK_BYTE_PTR out, CK_ULONG_PTR out_len) -> CK_RV {
                if (op == 32)
                    return CALL(C_EncryptFinal, s, out, out_len);
                if (op == 36)
                    return CALL(C_DecryptFinal, s, out, out_len);
                if (op == 41)
                    return CALL(C_DigestFinal, s, out, out_len);
                return CALL(C_SignFinal, s, out, out_len);
            };
            output_for(b, invoke, &p1, &l1);
            rv = invoke(p1, l1);
            break;
        }
        case ENTRY(DigestUpdate):
        case ENTRY(SignUpdate):
        case ENTRY(VerifyUpdate): {
            CK_SESSION_HANDLE s = session();
            data(b, &p1, &n1);
            if (op == 39)
                rv = CALL(C_DigestUpdate, s, p1, n1);
            else if (op == 44)
                rv = CALL(C_SignUpdate, s, p1, n1);
            else
                rv = CALL(C_VerifyUpdate, s, p1, n1);
            break;
        }
        case ENTRY(DigestKey): {
            CK_SESSION_HANDLE s = session();
            rv = CALL(C_DigestKey, s, object());
            break;
        }
        case ENTRY(Verify): {
            CK_SESSION_HANDLE s = session();
            data(b, &p1, &n1);
            // The signature is arbitrary and seldom correct, so this mostly drives the mismatch
            // and wrong-length paths.
            data(b, &p2, &n2);
            rv = CALL(C_Verify, s, p1, n1, p2, n2);
            break;
        }
        case ENTRY(VerifyFinal): {
            CK_SESSION_HANDLE s = session();
            data(b, &p1, &n1);
            rv = CALL(C_VerifyFinal, s, p1, n1);
            break;
        }
        case ENTRY(GenerateKey): {
            CK_SESSION_HANDLE s = session();
            CK_MECHANISM_PTR mech = mechanism(b);
            t1 = attributes(b, &n1);
            CK_OBJECT_HANDLE_PTR key = handle_out(b);
            rv = CALL(C_GenerateKey, s, mech, t1, n1, key);
            keep_object(rv, key);
            break;
        }
        case ENTRY(GenerateKeyPair): {
            CK_SESSION_HANDLE s = session();
            CK_MECHANISM_PTR mech = mechanism(b);
            t1 = attributes(b, &n1);
            // The public and private templates are drawn separately, so they may contradict each
            // other or differ in length.
            t2 = attributes(b, &n2);
            CK_OBJECT_HANDLE_PTR public_key = handle_out(b);
            CK_OBJECT_HANDLE_PTR private_key = handle_out(b);
            rv = CALL(C_GenerateKeyPair, s, mech, t1, n1, t2, n2, public_key, private_key);
            // Each handle is tested for null on its own, so when one output was null the other key
            // is still remembered.
            keep_object(rv, public_key);
            keep_object(rv, private_key);
            break;
        }
        case ENTRY(WrapKey): {
            CK_SESSION_HANDLE s = session();
            CK_MECHANISM_PTR mech = mechanism(b);
            CK_OBJECT_HANDLE wrapping = object();
            CK_OBJECT_HANDLE key = object();
            auto invoke = [&](CK_BYTE_PTR out, CK_ULONG_PTR out_len) {
                return CALL(C_WrapKey, s, mech, wrapping, key, out, out_len);
            };
            output_for(b, invoke, &p1, &l1);
            rv = invoke(p1, l1);
            break;
        }
        case ENTRY(UnwrapKey): {
            CK_SESSION_HANDLE s = session();
            CK_MECHANISM_PTR mech = mechanism(b);
            CK_OBJECT_HANDLE unwrapping = object();
            data(b, &p1, &n1);
            // Here n1 is the length of the wrapped bytes and n2 the number of template attributes;
            // they must not be swapped in the call.
            t1 = attributes(b, &n2);
            CK_OBJECT_HANDLE_PTR key = handle_out(b);
            rv = CALL(C_UnwrapKey, s, mech, unwrapping, p1, n1, t1, n2, key);
            keep_object(rv, key);
            break;
        }
        case ENTRY(DeriveKey): {
            CK_SESSION_HANDLE s = session();
            CK_MECHANISM_PTR mech = mechanism(b);
            CK_OBJECT_HANDLE base = object();
            t1 = attributes(b, &n1);
            CK_OBJECT_HANDLE_PTR key = handle_out(b);
            rv = CALL(C_DeriveKey, s, mech, base, t1, n1, key);
            keep_object(rv, key);
            break;
        }
        case ENTRY(SeedRandom): {
            CK_SESSION_HANDLE s = session();
            data(b, &p1, &n1);
            rv = CALL(C_SeedRandom, s, p1, n1);
            break;
        }
        case ENTRY(GenerateRandom): {
            CK_SESSION_HANDLE s = session();
            if (in_.one_in(8)) {
                // A null buffer with a length that is zero half of the time and otherwise
                // invented.
                rv = CALL(C_GenerateRandom, s, nullptr, in_.below(2) ? 0 : length());
            } else {
                n1 = in_.pick(OUT_SIZES);
                rv = CALL(C_GenerateRandom, s, static_cast<CK_BYTE_PTR>(b.make(n1)), n1);
            }
            break;
        }
        case ENTRY(GetFunctionStatus):
            // Made through m for every table; when the self-passing one was chosen, that means the
            // main list.
            rv = m->C_GetFunctionStatus(session());
            break;
        case ENTRY(CancelFunction):
            rv = m->C_CancelFunction(session());
            break;
        case ENTRY(WaitForSlotEvent): {
            auto *slot_out = in_.one_in(8) ? nullptr : b.make_one<CK_SLOT_ID>();
            CK_FLAGS wait_flags = flags();
            // One thread has nobody to pull the token out for it: a real wait would never end.
            if (slot_waits_are_real())
                wait_flags |= CKF_DONT_BLOCK;
            rv = CALL(C_WaitForSlotEvent, wait_flags, slot_out, nullptr);
            break;
        }
        case EXTRA(0):
            mock_module_initialized();
            break;
        case EXTRA(1):
            if (in_.one_in(4))
                mock_module_reset();
            break;
        case EXTRA(2): {
            // The array stays the property of this case even when it is what the module was given,
            // so it is freed after the call in either event. That is the contrast with the next
            // operation, which hands its array over.
            CK_ATTRIBUTE *attrs = owned_array();
            CK_SLOT_ID id = slot();
            mock_module_add_object(id, in_.one_in(10) ? nullptr : attrs);
            vantor_attrs_free(attrs);
            break;
        }
        case EXTRA(3): {
            // The store takes the array only when it accepts the call; otherwise it stays ours.
            CK_ATTRIBUTE *attrs = owned_array();
            CK_SLOT_ID slot_id = slot();
            // Worked out before the call, from the state the module will see. It has to mirror the
            // condition on which mock_module_take_object() accepts: calling too much taken would
            // leak the array, calling too little taken would free it twice.
            bool taken = slot_id == MOCK_SLOT_ONE_ID && attrs != nullptr && the_objects != nullptr;
            mock_module_take_object(slot_id, attrs);
            if (!taken)
                vantor_attrs_free(attrs);
            break;
        }
        case EXTRA(4): {
            // The walker needs a token store and a visitor; it visits at most the chosen number.
            if (the_objects == nullptr)
                break;
            // From 1 to 10, which visit() counts down; it needs at least 1 because it decrements
            // before it tests.
            int visits = 1 + static_cast<int>(in_.below(10));
            mock_module_enumerate_objects(session(), visit, &visits);
            break;
        }
        case EXTRA(7): {
            // The entries of version 3.0, through their public functions: the lookups, the login with
            // a user name, the cancel and the message families.
            CK_SESSION_HANDLE s = session();
            switch (in_.below(8)) {
            case 0: {
                CK_ULONG room = in_.below(4);
                // The block has space for four interfaces while room claims 0 to 3, so the list is
                // larger than the module is told.
                auto *list =
                    in_.one_in(4) ? nullptr : static_cast<CK_INTERFACE *>(b.make(4 * sizeof(CK_INTERFACE)));
                rv = mock_C_GetInterfaceList(list, in_.one_in(10) ? nullptr : &room);
                break;
            }
            case 1: {
                CK_VERSION version = {static_cast<CK_BYTE>(in_.below(4)),
                                      static_cast<CK_BYTE>(in_.below(41))};
                CK_INTERFACE *found = nullptr;
                data(b, &p1, &n1);
                CK_UTF8CHAR_PTR name = nullptr;
                if (p1 != nullptr && n1 > 0) {
                    // Ends the name inside its own block by giving up the last byte: three bytes
                    // "abc" become the name "ab". The test for n1 > 0 keeps n1 - 1 from wrapping,
                    // and null or empty data leaves name null.
                    p1[n1 - 1] = 0;
                    name = p1;
                }
                rv = mock_C_GetInterface(name, in_.one_in(2) ? nullptr : &version,
                                         in_.one_in(10) ? nullptr : &found, flags());
                break;
            }
            case 2:
                data(b, &p1, &n1);
                data(b, &p2, &n2);
                // PIN and user name are both arbitrary bytes here; pin() is not used, so a correct
                // PIN is left to chance.
                rv = mock_C_LoginUser(s, user_type(), p1, n1, p2, n2);
                break;
            case 3:
                rv = mock_C_SessionCancel(s, flags());
                break;
            case 4: {
                CK_MECHANISM_PTR mech = mechanism(b);
                CK_OBJECT_HANDLE key = object();
                // The four message families start alike, with a mechanism and a key, so one draw
                // of each serves whichever is chosen.
                switch (in_.below(4)) {
                case 0:
                    rv = mock_C_MessageEncryptInit(s, mech, key);
                    break;
                case 1:
                    rv = mock_C_MessageDecryptInit(s, mech, key);
                    break;
                case 2:
                    rv = mock_C_MessageSignInit(s, mech, key);
                    break;
                default:
                    rv = mock_C_MessageVerifyInit(s, mech, key);
                    break;
                }
                break;
            }
            case 5: {
                data(b, &p1, &n1);
                CK_GCM_MESSAGE_PARAMS params = {};
                // At most 63, so the claimed length lies inside the 64-byte block. The zeroed
                // parameters carry null pointers with zero lengths, and p1 serves twice, as
                // associated data and as the message.
                CK_ULONG out_len = in_.below(64);
                auto *out = static_cast<CK_BYTE *>(b.make(64));
                switch (in_.below(4)) {
                case 0:
                    rv = mock_C_EncryptMessage(s, &params, sizeof params, p1, n1, p1, n1, out, &out_len);
                    break;
                case 1:
                    rv = mock_C_DecryptMessage(s, &params, sizeof params, p1, n1, p1, n1, out, &out_len);
                    break;
                case 2:
                    rv = mock_C_SignMessage(s, nullptr, 0, p1, n1, out, &out_len);
                    break;
                default:
                    rv = mock_C_VerifyMessage(s, nullptr, 0, p1, n1, p1, n1);
                    break;
                }
                break;
            }
            case 6: {
                data(b, &p1, &n1);
                CK_ULONG out_len = in_.below(64);
                auto *out = static_cast<CK_BYTE *>(b.make(64));
                // Nothing ensures that a matching init or begin came first, so these steps also
                // arrive out of order. The parameter is null throughout.
                switch (in_.below(6)) {
                case 0:
                    rv = mock_C_EncryptMessageBegin(s, nullptr, 0, p1, n1);
                    break;
                case 1:
                    rv = mock_C_EncryptMessageNext(s, nullptr, 0, p1, n1, out, &out_len, flags());
                    break;
                case 2:
                    rv = mock_C_DecryptMessageBegin(s, nullptr, 0, p1, n1);
                    break;
                case 3:
                    rv = mock_C_DecryptMessageNext(s, nullptr, 0, p1, n1, out, &out_len, flags());
                    break;
                case 4:
                    rv = mock_C_SignMessageBegin(s, nullptr, 0);
                    break;
                default:
                    rv = mock_C_VerifyMessageNext(s, nullptr, 0, p1, n1, p1, n1);
                    break;
                }
                break;
            }
            default:
                // The finals take the session alone; with no message operation active they test
                // the refusal.
                switch (in_.below(4)) {
                case 0:
                    rv = mock_C_MessageEncryptFinal(s);
                    break;
                case 1:
                    rv = mock_C_MessageDecryptFinal(s);
                    break;
                case 2:
                    rv = mock_C_MessageSignFinal(s);
                    break;
                default:
                    rv = mock_C_MessageVerifyFinal(s);
                    break;
                }
                break;
            }
            break;
        }
        case EXTRA(5):
        case EXTRA(6):
            if (plugging_) {
                // With a token removed or inserted in mid-sequence, the handles kept in sessions_
                // and objects_ stay on offer, so later calls try them against the changed slot.
                rv = op == EXTRA(5) ? mock_module_remove_token() : mock_module_insert_token();
                break;
            }
            [[fallthrough]];
        default:
            // Session-bound calls on a handle one past the newest, which no session holds.
            rv = CALL(C_GetSessionInfo, unique_identifier + 1UL, b.make_one<CK_SESSION_INFO>());
            break;
        }
        // EXTRA(0) to EXTRA(4) do not set rv, so they are listed as 0x0. For a call preceded by a
        // length query, just the result of the last call is shown.
        if (trace_)
            fprintf(stderr, "call %zu (table %zu): 0x%lx\n", op, table, rv);
    }

    FuzzInput &in_;
    bool plugging_;
    // VANTOR_FUZZ_TRACE=1 lists each decoded call and its result, for reading a finding.
    bool trace_ = getenv("VANTOR_FUZZ_TRACE") != nullptr;
    CK_FUNCTION_LIST *main_ = nullptr;
    // These belong to one Caller and so to one input, which keeps handles from passing to the
    // next. session() sometimes draws from objects_ and object() from sessions_, to offer handles
    // of the wrong kind.
    Recent sessions_, objects_;
};

// An input that begins with "PLAN" first installs a fault plan that its next bytes spell: up to four
// rules, each an entry, a range, a call number, an action and a code (delays are 0 ms, to keep the
// fuzzer fast). One that begins with "PLUG" does the same with remove and insert among the actions,
// and may remove and insert the token itself. Inputs without a marker run with no plan, as before.
constexpr char PLAN_MARKER[] = "PLAN";
constexpr char PLUG_MARKER[] = "PLUG";
// CKR_OK is among the codes, so a rule may also ask for plain success.
constexpr CK_RV PLAN_CODES[] = {
    CKR_OK,         CKR_GENERAL_ERROR,          CKR_DEVICE_ERROR,     CKR_ARGUMENTS_BAD,
    CKR_PIN_LOCKED, CKR_SESSION_HANDLE_INVALID, CKR_BUFFER_TOO_SMALL, CKR_HOST_MEMORY};

// Spells one to four rules as text, each ended by a semicolon. An entry with range 2, call number
// 3 and CKR_GENERAL_ERROR becomes its name followed by "@3+=5;". The text must be valid for the
// module's parser whatever the input, because the entry function aborts when the plan is refused.
std::string decode_plan(FuzzInput &in, bool plugging) {
    std::string plan;
    size_t rules = 1 + in.below(4);
    for (size_t i = 0; i < rules; ++i) {
        auto entry = static_cast<Entry>(in.below(entry_count));
        // A plan does not name GetFunctionList: run() makes that call with the plan already in
        // force and goes on to use main_ without looking at the result.
        if (entry == Entry::GetFunctionList)
            entry = Entry::Initialize;
        plan += entry_names[static_cast<unsigned>(entry)];
        // Range 0 writes no call number, 1 writes a number alone and 2 adds a plus sign after it.
        size_t range = in.below(3);
        if (range > 0)
            plan += "@" + std::to_string(1 + in.below(8)) + (range == 2 ? "+" : "");
        // Without plugging the draw is below 3, so the remove and insert cases cannot be reached
        // and the plan consists of codes, late codes and delays.
        switch (in.below(plugging ? 5 : 3)) {
        case 3:
            plan += "=remove";
            break;
        case 4:
            plan += "=insert";
            break;
        case 0:
            plan += "=" + std::to_string(in.pick(PLAN_CODES));
            break;
        case 1:
            plan += "=after:" + std::to_string(in.pick(PLAN_CODES));
            break;
        default:
            plan += "=delay:0";
            break;
        }
        plan += ";";
    }
    return plan;
}

// The journal of the run, in a file of its own, on for one input in four (those whose size is a
// multiple of 4: writing and reading back every line makes an input several times slower): after
// such an input every line written must parse as a JSON object, and the file is emptied.
class JournalCheck {
  public:
    JournalCheck() {
        // In memory where the system has a tmpfs for it, so the journal costs the fuzzer little.
        for (const char *dir : {"/dev/shm", "/tmp"}) {
            // The template is built afresh for each directory because mkstemp() writes the chosen
            // name over the X characters in place. That leaves path_ as the real name, which
            // start() gives to the module and the destructor removes.
            path_ = std::string(dir) + "/vantor-fuzz-journal-XXXXXX";
            fd_ = mkstemp(path_.data());
            if (fd_ >= 0)
                break;
        }
        if (fd_ < 0)
            abort();
    }
    ~JournalCheck() { unlink(path_.c_str()); }

    void start() {
        // The module opens the journal by its path, while this class reads it back through its own
        // descriptor.
        if (mock_module_set_journal(path_.c_str()) != CKR_OK)
            abort();
    }

    void check() {
        std::string text;
        char chunk[65536];
        ssize_t n;
        // Reads from an explicit offset, so neither the descriptor's position nor an earlier check
        // matters. The loop ends at the end of the file, where pread() returns 0, or on an error.
        for (off_t at = 0; (n = pread(fd_, chunk, sizeof chunk, at)) > 0; at += n)
            text.append(chunk, static_cast<size_t>(n));
        size_t start = 0;
        while (start < text.size()) {
            // Each line has to be closed by a newline. A last line without one counts as a
            // failure, since it would mean a record cut short.
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                fail("a line without its newline", text.substr(start));
            std::string line = text.substr(start, end - start);
            Json value;
            std::string error;
            if (!parse_json(line, &value, &error))
                fail(error.c_str(), line);
            // A call's line, or an event's (the token pulled out or put back, a slot event handed over).
            bool call = value.has("fn") && value.has("rv");
            // The value must be an object with a sequence number, and with either both "fn" and
            // "rv" or an "event"; a line with "fn" alone is rejected.
            if (value.type != Json::Type::object || !value.has("seq") || (!call && !value.has("event")))
                fail("not a call's or an event's object", line);
            start = end + 1;
        }
        // Emptying the file means the next journaled input checks its own lines and no others. The
        // journal is then switched off, as the next input may be one that runs without it.
        if (ftruncate(fd_, 0) != 0)
            abort();
        mock_module_set_journal(nullptr);
    }

  private:
    // Prints the reason and the line before aborting, so the finding can be read from the output.
    // It does not return, which is why check() goes straight on after each test.
    [[noreturn]] static void fail(const char *why, const std::string &line) {
        fprintf(stderr, "journal line: %s: %s\n", why, line.c_str());
        abort();
    }

    int fd_;
    std::string path_;
};

} // namespace

// An input that begins with "CONF" runs in conformance mode; the rest decodes as any other input, a
// fault plan included.
constexpr char CONFORMANCE_MARKER[] = "CONF";

// Sets up the modes the input asks for, runs its calls, then undoes everything that outlives a
// call: plan, module state, hotplug state, handle counter, conformance mode and journal. Whatever
// is switched on here needs its counterpart below, or an input would behave differently depending
// on what ran before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Static, so one journal file serves the whole process and is removed when it exits normally.
    static JournalCheck journal;
    bool journaled = size % 4 == 0;
    if (journaled)
        journal.start();
    FuzzInput in(data, size);
    bool conformance = size >= 4 && memcmp(data, CONFORMANCE_MARKER, 4) == 0;
    if (conformance) {
        // The decoder and the raw pointer have to move past the marker together: the tests below
        // look at data, while decoding goes on from in. Thus "CONFPLUG" followed by more bytes
        // gives conformance mode, a plan and plugging.
        for (int i = 0; i < 4; ++i)
            in.byte();
        data += 4;
        size -= 4;
        if (mock_module_set_conformance(CK_TRUE) != CKR_OK)
            abort();
    }
    bool plugging = size >= 4 && memcmp(data, PLUG_MARKER, 4) == 0;
    bool planned = plugging || (size >= 4 && memcmp(data, PLAN_MARKER, 4) == 0);
    if (planned) {
        for (int i = 0; i < 4; ++i)
            in.byte();
        // The plan goes in before Caller makes its first call, so its call numbers count from the
        // start of the input. The string is a temporary that is gone after this statement, so the
        // module may not keep the pointer.
        if (mock_module_set_faults(decode_plan(in, plugging).c_str()) != CKR_OK)
            abort();
    }
    Caller(in, plugging).run();
    // The clean-up below must not meet the plan.
    if (planned)
        mock_module_set_faults(nullptr);
    // Every input starts from a module as loaded: no tables, no PIN, the first handle 101 again.
    if (mock_module_initialized())
        mock_C_Finalize(nullptr);
    // Runs whether or not the module was still initialised, so it also covers an input that
    // finalised the module itself or never initialised it.
    module_finalize();
    reset_hotplug();
    // The next handle is then 101, the value session() falls back on and counts its guesses from.
    unique_identifier = 100;
    if (conformance && mock_module_set_conformance(CK_FALSE) != CKR_OK)
        abort();
    // Comes last so that the lines written by the clean-up are checked as well.
    if (journaled)
        journal.check();
    return 0;
}
