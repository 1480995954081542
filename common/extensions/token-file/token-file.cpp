// SPDX-License-Identifier: MIT
// The token file's parser: lines of text to attribute arrays, file: values read from the token file's
// folder (from lines' keys and certificates decoded by libcrypto), and the reading of the token file
// itself, each within its size limit.
#include "token-file.h"
#include "crypto.h"
#include "libcrypto.h"
#include "report.h"
#include "text-cursor.h"

#include "vantor-mock/attrs.h"
#include "vantor-mock/constants.h"
#include "vantor-mock/mock.h"

#include <errno.h>
#include <functional>
#include <limits.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor_mock {

namespace {

// Marks absence for attribute positions and for the open token's index. Both count from 0, so 0 is
// a real answer and the largest size_t stands for none.
constexpr size_t NONE = SIZE_MAX;

// A folder is opened only to name files in it; O_PATH needs no read permission on it.
#ifdef O_PATH
constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH the folder is opened for reading, so this variant does need read permission on
// it. In both variants O_DIRECTORY makes open fail when the path is not a folder.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A cursor over the text of one line, without its newline.
struct Line : TextCursor {
    // Looks ahead without moving the cursor. The length is compared first, so memcmp stays inside
    // the line: with two characters left, "file:" is refused before a byte is compared.
    bool starts_with(const char *prefix) const {
        size_t n = strlen(prefix);
        return left() >= n && memcmp(at, prefix, n) == 0;
    }
    // The rest of the line up to its last non-blank character.
    size_t trimmed() const {
        // Counts back from the end, so blanks inside the text stay: "a b  " gives 3. A rest of
        // blanks gives 0, which file_value reports as a missing path.
        size_t n = left();
        while (n > 0 && is_blank(at[n - 1]))
            n--;
        return n;
    }
};

// Records what went wrong in error and answers CKR_ARGUMENTS_BAD.
__attribute__((format(printf, 2, 0))) CK_RV refuse_list(TokenFileError *error, const char *format,
                                                        va_list args) {
    // vsnprintf cuts a long message to the size of reason and still ends it with a zero byte.
    // error->line is not touched here: Parser::fail sets it, refuse leaves it as it was.
    vsnprintf(error->reason, sizeof error->reason, format, args);
    return CKR_ARGUMENTS_BAD;
}
// For refusals that belong to no single line: error->line keeps the 0 that token_file_parse and
// token_file_read set at their start.
__attribute__((format(printf, 2, 3))) CK_RV refuse(TokenFileError *error, const char *format, ...) {
    va_list args;
    va_start(args, format);
    CK_RV rv = refuse_list(error, format, args);
    va_end(args);
    return rv;
}

// The file as a whole refused for its size.
CK_RV refuse_too_large(TokenFileError *error) {
    return refuse(error, "larger than 16 MiB (%zu bytes)", TOKEN_FILE_LIMIT);
}

// The outcomes that the callers of read_whole turn into their own messages. cannot_open and
// cannot_read come with an errno value; memory becomes CKR_HOST_MEMORY, which carries no reason
// text.
enum class ReadResult { ok, cannot_open, not_regular, too_large, cannot_read, memory };

// Reads the regular file at path (relative to folder) whole into a new malloc'd block of at least one
// byte. Never blocks on a FIFO or device and never reads more than limit + 1 bytes.
ReadResult read_whole(int folder, const char *path, size_t limit, char **data, size_t *size, int *error) {
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer; the S_ISREG test
    // below then turns it away. O_NOCTTY keeps a terminal named by the path from becoming the
    // process's controlling terminal.
    int fd = openat(folder, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return ReadResult::cannot_open;
    }
    struct stat status;
    ReadResult result = ReadResult::ok;
    // Asks the open descriptor, not the path, so type and size belong to the very file that is
    // read below even if the path is replaced meanwhile.
    if (fstat(fd, &status) != 0) {
        *error = errno;
        result = ReadResult::cannot_read;
    } else if (!S_ISREG(status.st_mode)) {
        result = ReadResult::not_regular;
    } else if (static_cast<uintmax_t>(status.st_size) > limit) {
        // Refuses before anything is allocated. The loop below checks the limit again, because the
        // file may grow after its size was taken.
        result = ReadResult::too_large;
    }
    if (result != ReadResult::ok) {
        close(fd);
        return result;
    }
    // One byte beyond the size seen, so that a file that grew meanwhile is noticed.
    size_t room = static_cast<size_t>(status.st_size) + 1;
    char *block = static_cast<char *>(malloc(room));
    size_t n = 0;
    // Reads until read answers 0, the end of the file. A 10-byte file gets room 11: one read gives
    // 10 bytes and the next, asked for 1, gives 0, with no growth needed. The loop also ends when
    // a failed realloc has left block null.
    while (block != nullptr) {
        // A read interrupted by a signal is repeated. For another error errno is saved at once,
        // before close and free can change it.
        ssize_t got = read(fd, block + n, room - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = errno;
            result = ReadResult::cannot_read;
            break;
        }
        if (got == 0)
            break;
        n += static_cast<size_t>(got);
        // The block may hold limit + 1 bytes, and that extra byte tells a file of exactly limit
        // bytes, which passes, from a longer one.
        if (n > limit) {
            result = ReadResult::too_large;
            break;
        }
        // A full block must grow before the next read: a read of 0 bytes answers 0 and would pass
        // for the end of the file. Doubling stops at limit + 1: with a limit of 1000, room 400
        // becomes 800 and then 1001. A full block of 1001 bytes has already been refused by the
        // test above.
        if (n == room) {
            room = room > limit / 2 ? limit + 1 : room * 2;
            // A failed realloc leaves the old block allocated, so it is freed here; the null then
            // ends the loop and is answered as memory once the descriptor is closed.
            char *grown = static_cast<char *>(realloc(block, room));
            if (grown == nullptr)
                free(block);
            block = grown;
        }
    }
    close(fd);
    if (block == nullptr)
        return ReadResult::memory;
    // data and size are written only after a complete read, so the caller has nothing to free
    // after a failure.
    if (result != ReadResult::ok) {
        free(block);
        return result;
    }
    *data = block;
    *size = n;
    return ReadResult::ok;
}

// One attribute value: a malloc'd block of at least one byte, and its length.
struct Value {
    // Null until something is allocated, so freeing an untouched Value does nothing. An empty
    // value such as "" has a block and length 0.
    void *data = nullptr;
    CK_ULONG length = 0;
};

// The object being read: its attributes so far and, once it has many, an index of their types.
struct Pending {
    // One Pending serves all objects of the file in turn: add fills it, close_object moves the
    // values out, clear readies it for the next object and release ends it. Until they are moved
    // out, the values in attrs belong to it.
    CK_ATTRIBUTE *attrs = nullptr;
    size_t count = 0;
    size_t room = 0;
    size_t line = 0; // its "object" line; 0 while no object is open
    // Open addressing over the types: a position + 1, or 0 for an empty slot; used from INDEXED on.
    size_t *slots = nullptr;
    // The slots in use, a power of two because hash and the probing mask with slot_room - 1.
    // slot_capacity is what the buffer was allocated for and can be larger after a big object.
    size_t slot_room = 0;
    size_t slot_capacity = 0;
    // While false, find scans attrs and ignores slots. clear resets it, so entries left from the
    // previous object are not consulted.
    bool indexed = false;
    // Its "from = file:PATH" line, the file's bytes and its path as a message shows it; the object's
    // own lines win over what the file gives, so the file is read into the object when it closes.
    size_t from_line = 0;
    Value from;
    ShownInput from_path;

    // Up to 15 attributes are searched one by one; the 16th makes add build an index of 64 slots.
    static constexpr size_t INDEXED = 16;

    // The multiplication and the shift mix high bits into the low ones that the mask keeps, so
    // that neighbouring types spread over the slots. The mask replaces a modulo and is right only
    // when room is a power of two.
    static size_t hash(CK_ULONG type, size_t room) {
        uint64_t h = static_cast<uint64_t>(type) * 0x9E3779B97F4A7C15ULL;
        return static_cast<size_t>(h ^ (h >> 29)) & (room - 1);
    }
    // Linear probing: steps from the hashed slot to the first empty one, wrapping at the end. It
    // ends because add keeps at least half of the slots empty. Duplicates are not noticed here;
    // the callers of add ask find first.
    void index(size_t position) {
        size_t s = hash(attrs[position].type, slot_room);
        while (slots[s] != 0)
            s = (s + 1) & (slot_room - 1);
        slots[s] = position + 1;
    }
    // Rebuilds the index over attributes 0 to count - 1. When the allocation fails, slots,
    // slot_room and indexed are unchanged, so the old index still works for the attributes it
    // held.
    bool reindex(size_t room) {
        // The buffer outlives the object, but only the slots in use are cleared, so a large object
        // does not slow down every later one.
        if (room > slot_capacity) {
            size_t *grown = static_cast<size_t *>(reallocarray(slots, room, sizeof *slots));
            if (grown == nullptr)
                return false;
            slots = grown;
            slot_capacity = room;
        }
        slot_room = room;
        memset(slots, 0, slot_room * sizeof *slots);
        for (size_t i = 0; i < count; i++)
            index(i);
        indexed = true;
        return true;
    }
    // Answers a position in attrs or NONE. A position stays right while attributes are added; a
    // pointer into attrs does not, because add may move the array.
    size_t find(CK_ULONG type) const {
        if (!indexed) {
            for (size_t i = 0; i < count; i++) {
                if (attrs[i].type == type)
                    return i;
            }
            return NONE;
        }
        // Follows the same path of slots as index. An empty slot ends the search, since index
        // would have put the type there and entries are not removed one by one. Position 4 is
        // stored as 5, hence the - 1.
        for (size_t s = hash(type, slot_room); slots[s] != 0; s = (s + 1) & (slot_room - 1)) {
            if (attrs[slots[s] - 1].type == type)
                return slots[s] - 1;
        }
        return NONE;
    }
    // Adds the attribute, which takes the value; false when memory ran out (the value stays the caller's).
    bool add(CK_ULONG type, const Value &value) {
        // Room for the terminator too, which closing the object writes.
        if (count + 2 > room) {
            // Starts at 8 and doubles. reallocarray fails instead of letting the multiplication
            // overflow, and after a failure attrs still holds the old block.
            size_t grown_room = room == 0 ? 8 : room * 2;
            auto *grown = static_cast<CK_ATTRIBUTE *>(reallocarray(attrs, grown_room, sizeof *attrs));
            if (grown == nullptr)
                return false;
            attrs = grown;
            room = grown_room;
        }
        attrs[count] = {type, value.data, value.length};
        // Counted before the index is touched: reindex walks up to count and must include the new
        // attribute.
        count++;
        bool ok = true;
        // Keeps the table at most half full: with 64 slots the 33rd attribute (66 > 64) moves it
        // to 128. A rebuild already covers the new attribute, so index is called only when there
        // was none.
        if (indexed && count * 2 > slot_room)
            ok = reindex(slot_room * 2);
        else if (indexed)
            index(count - 1);
        else if (count == INDEXED)
            ok = reindex(INDEXED * 4);
        // Uncounting the attribute leaves its value with the caller. If it stayed counted, clear
        // would free a block that the caller frees too.
        if (!ok)
            count--;
        return ok;
    }
    // Frees the values held and forgets them; the buffers stay for the next object.
    void clear() {
        // close_object sets count to 0 before it calls this, so values that moved to the file are
        // skipped while the bytes of a "from" file are still freed.
        for (size_t i = 0; i < count; i++)
            free(attrs[i].pValue);
        count = 0;
        line = 0;
        indexed = false;
        free(from.data);
        from = Value();
        from_line = 0;
    }
    // The last call on the object: the buffers go too and their pointers are not reset, so nothing
    // may be added afterwards. It also frees the values of an object left open by a failed parse.
    void release() {
        clear();
        free(attrs);
        free(slots);
    }
};

// name against the length bytes of word, in the order of strcmp.
int compare_name(const char *name, const char *word, size_t length) {
    // word is a piece of the line without a zero byte at its end, so at most length bytes of it
    // are compared. If they agree and name goes on, name sorts after the word: "CKA_ID" against a
    // row named "CKA_ID_X" gives 1, as strcmp would.
    int order = strncmp(name, word, length);
    if (order != 0)
        return order;
    return name[length] == '\0' ? 0 : 1;
}

// Every row of the constant tables, sorted by name for a binary search.
struct Names {
    // The array belongs to this struct and token_file_parse frees it; the rows it points to stay
    // in the constant tables.
    const vantor_constant **rows = nullptr;
    size_t count = 0;

    // qsort passes pointers to elements, and the elements are themselves pointers to rows, hence
    // the two levels. The order has to agree with compare_name, or the binary search would miss
    // names.
    static int by_name(const void *one, const void *two) {
        return strcmp((*static_cast<const vantor_constant *const *>(one))->name,
                      (*static_cast<const vantor_constant *const *>(two))->name);
    }
    bool build() {
        const vantor_constant *tables[] = {
            vantor_constant_types,      vantor_constant_classes,    vantor_constant_trusts,
            vantor_constant_certs,      vantor_constant_keys,       vantor_constant_asserts,
            vantor_constant_categories, vantor_constant_mechanisms, vantor_constant_states,
            vantor_constant_users,      vantor_constant_returns};
        // Two passes over the tables, one to count and one to fill, so the array is allocated once
        // at its exact size. A row with a null name ends each table.
        size_t total = 0;
        for (const vantor_constant *table : tables) {
            for (const vantor_constant *row = table; row->name != nullptr; row++)
                total++;
        }
        rows = static_cast<const vantor_constant **>(reallocarray(nullptr, total, sizeof *rows));
        if (rows == nullptr)
            return false;
        for (const vantor_constant *table : tables) {
            for (const vantor_constant *row = table; row->name != nullptr; row++)
                rows[count++] = row;
        }
        // Must be done before the first call of Parser::constant, which relies on the order.
        qsort(rows, count, sizeof *rows, by_name);
        return true;
    }
};

// The properties of a token block, by their names in the file.
enum Property : size_t {
    SLOT,
    LABEL,
    MANUFACTURER,
    MODEL,
    SERIAL,
    PIN,
    SO_PIN,
    FLAGS,
    MIN_PIN,
    MAX_PIN,
    MAX_SESSIONS,
    MAX_RW_SESSIONS,
    PRESENT,
    REMOVABLE,
    USER_NAME,
    // Not a property but their number: it sizes PROPERTY_NAMES and property_lines, and
    // property_line's search ends on it when the name is unknown.
    PROPERTY_COUNT
};
// In the order of Property: property_line casts a position in this array to the enumerator. A name
// added in one place and not in the other would shift the meaning of those after it, or leave a
// null entry for same_word to compare.
constexpr const char *PROPERTY_NAMES[PROPERTY_COUNT] = {
    "slot",    "label",   "manufacturer", "model",           "serial",  "pin",       "so-pin",   "flags",
    "min-pin", "max-pin", "max-sessions", "max-rw-sessions", "present", "removable", "user-name"};

// The token flags a file may add; the PIN counter flags follow the token's own counters instead.
struct TokenFlag {
    const char *name;
    CK_FLAGS value;
};
// flags_property accepts these names and no others, so a CKF_ name that is not listed here is
// refused.
constexpr TokenFlag TOKEN_FLAGS[] = {
    {"CKF_RNG", CKF_RNG},
    {"CKF_WRITE_PROTECTED", CKF_WRITE_PROTECTED},
    {"CKF_LOGIN_REQUIRED", CKF_LOGIN_REQUIRED},
    {"CKF_USER_PIN_INITIALIZED", CKF_USER_PIN_INITIALIZED},
    {"CKF_RESTORE_KEY_NOT_NEEDED", CKF_RESTORE_KEY_NOT_NEEDED},
    {"CKF_CLOCK_ON_TOKEN", CKF_CLOCK_ON_TOKEN},
    {"CKF_PROTECTED_AUTHENTICATION_PATH", CKF_PROTECTED_AUTHENTICATION_PATH},
    {"CKF_DUAL_CRYPTO_OPERATIONS", CKF_DUAL_CRYPTO_OPERATIONS},
    {"CKF_TOKEN_INITIALIZED", CKF_TOKEN_INITIALIZED},
    {"CKF_SECONDARY_AUTHENTICATION", CKF_SECONDARY_AUTHENTICATION},
    {"CKF_USER_PIN_TO_BE_CHANGED", CKF_USER_PIN_TO_BE_CHANGED},
    {"CKF_SO_PIN_TO_BE_CHANGED", CKF_SO_PIN_TO_BE_CHANGED},
    {"CKF_ERROR_STATE", CKF_ERROR_STATE},
};

// Copies text into a blank-padded field.
template <size_t N> void pad_into(CK_UTF8CHAR (&field)[N], const void *text, size_t length) {
    // The field gets no terminating zero: with N of 8, "AB" becomes AB and six blanks. Text of N
    // bytes fills the field, longer text is cut, and length 0 leaves it all blank.
    memset(field, ' ', N);
    memcpy(field, text, length < N ? length : N);
}

// The length of a property word: lower-case letters and hyphens.
size_t property_word(const TextCursor &in) {
    // "so-pin = ..." gives 6 and "slot = 3" gives 4. An upper-case name such as CKA_LABEL gives 0,
    // which sends the line to attribute_line.
    size_t n = 0;
    while (in.at + n < in.end && ((in.at[n] >= 'a' && in.at[n] <= 'z') || in.at[n] == '-'))
        n++;
    return n;
}

// Reads the text line by line and builds file as it goes. token_file_parse must set folder, error,
// types_end, file and names before it calls parse, and frees names.rows and object afterwards, as
// there is no destructor. An object or token is checked and completed when the next one opens or
// the text ends. The first failure ends the parse, so methods may leave state half changed on an
// error.
struct Parser {
    int folder = -1;
    TokenFileError *error = nullptr;
    Names names;
    const vantor_constant *types_end = nullptr;
    TokenFile *file = nullptr;
    // The allocated length of file->objects, as tokens_room is for file->tokens. A token keeps the
    // length of its own object list in its room.
    size_t file_room = 0;
    Pending object;
    // Counted from 1, which leaves 0 free to mean "not given" in object.line, object.from_line and
    // property_lines. It is moved for a while when an earlier line is to be blamed.
    size_t line = 0;
    // The open token block, as its index in the file's tokens; its properties are read until its
    // first object, and each property's line is kept to tell a repeated one.
    size_t token = NONE;
    size_t tokens_room = 0;
    // True from a "token" line to the first "object" line after it, the only stretch where
    // property lines are accepted.
    bool properties = false;
    // 0 for a property not given. close_token uses these to find missing properties, to decide
    // which defaults to fill in and to pick the line a message names.
    size_t property_lines[PROPERTY_COUNT] = {};
    // The bytes the file: values read so far pulled in.
    size_t pulled_in = 0;

    // Records what went wrong at the current line and answers CKR_ARGUMENTS_BAD.
    CK_RV fail(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        // The message is tied to the parser's current line, so a method that finds a mistake in an
        // earlier one moves line there first, as fill_from_file, close_object and close_token do.
        error->line = line;
        va_list args;
        va_start(args, format);
        CK_RV rv = refuse_list(error, format, args);
        va_end(args);
        return rv;
    }

    // The table row the word names, or null.
    const vantor_constant *constant(const char *word, size_t length) const {
        // Binary search over the half-open range from low to high, which is empty when the word is
        // unknown. The rows of all tables are mixed here, so a caller that wants one kind of
        // constant must check where the row comes from.
        size_t low = 0, high = names.count;
        while (low < high) {
            size_t middle = low + (high - low) / 2;
            int order = compare_name(names.rows[middle]->name, word, length);
            if (order == 0)
                return names.rows[middle];
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return nullptr;
    }

    // Reads the type as a number or by name and moves the cursor past it on success only. With no
    // word at the cursor, the message shows the rest of the line instead.
    CK_RV attribute_type(Line &in, CK_ULONG *type) {
        size_t n = in.word();
        ShownInput token = quoted(in.at, n > 0 ? n : in.trimmed());
        if (n == 0)
            return fail("expected \"object\" or an attribute name, found %s", token.text);
        if (is_digit(*in.at)) {
            if (!parse_number(in.at, n, true, ULONG_MAX, type))
                return fail("expected an attribute type such as CKA_LABEL or 0x80000001, found %s",
                            token.text);
            if (*type == CKA_INVALID)
                return fail("attribute type %s is reserved: it ends every attribute array", token.text);
        } else {
            // The lookup covers all tables, so a row counts as an attribute only when its address
            // lies from vantor_constant_types up to types_end. CKO_CERTIFICATE is a known constant
            // but is refused here. std::less is used because < between pointers into different
            // arrays has no specified result.
            const vantor_constant *row = constant(in.at, n);
            std::less<const vantor_constant *> before;
            if (row == nullptr || before(row, vantor_constant_types) || !before(row, types_end))
                return fail("unknown attribute %s", token.text);
            *type = row->value;
        }
        in.at += n;
        return CKR_OK;
    }

    // Decodes a quoted string and leaves the cursor after the closing quote. The length counts the
    // decoded bytes, zero bytes included, and no terminator is added.
    CK_RV string_value(Line &in, Value *value) {
        in.at++; // the opening quote
        // A plain character gives one byte and an escape gives fewer bytes than it has characters,
        // so the rest of the line bounds the result. The 1 keeps the promise of a block of at
        // least one byte.
        auto *out = static_cast<unsigned char *>(malloc(in.left() > 0 ? in.left() : 1));
        if (out == nullptr)
            return CKR_HOST_MEMORY;
        // Handed over before anything below can fail, so the caller's free also covers a string
        // refused halfway.
        value->data = out;
        size_t n = 0;
        for (;;) {
            if (in.done())
                return fail("expected the closing quote of the string");
            char c = *in.at++;
            if (c == '"')
                break;
            if (c != '\\') {
                out[n++] = static_cast<unsigned char>(c);
                continue;
            }
            if (in.done())
                return fail("expected the closing quote of the string");
            char e = *in.at++;
            // Pairs of an escape letter and the byte it stands for, hence the step of 2 in the
            // loop. For "\n" in the file, e is the letter n and hit points to the newline stored
            // after it.
            static constexpr char simple[] = "n\nt\tr\ra\ab\bf\fv\v\\\\\"\"''??";
            const char *hit = nullptr;
            for (size_t i = 0; simple[i] != '\0'; i += 2) {
                if (simple[i] == e)
                    hit = &simple[i + 1];
            }
            if (hit != nullptr) {
                out[n++] = static_cast<unsigned char>(*hit);
            } else if (e == 'x') {
                // Takes exactly two digits: "\x41" gives 4 << 4 | 1 = 65, and "\x414" gives that
                // byte followed by the character 4. left() is asked first so that neither digit is
                // read past the end of the line.
                int high = in.left() >= 2 ? hex_value(in.at[0]) : -1;
                int low = in.left() >= 2 ? hex_value(in.at[1]) : -1;
                if (high < 0 || low < 0)
                    return fail("expected two hex digits after \"\\x\" in the string");
                out[n++] = static_cast<unsigned char>(high << 4 | low);
                in.at += 2;
            } else if (e >= '0' && e <= '7') {
                unsigned code = static_cast<unsigned>(e - '0');
                // One to three octal digits: "\101" gives 64 + 0 + 1 = 65, and "\18" gives byte 1
                // followed by the character 8. Three digits can reach 0777, so "\400" (256) has to
                // be refused before the cast to a byte would turn it into 0.
                for (int i = 0; i < 2 && !in.done() && *in.at >= '0' && *in.at <= '7'; i++)
                    code = code * 8 + static_cast<unsigned>(*in.at++ - '0');
                if (code > 0377)
                    return fail("octal escape above \\377 in the string");
                out[n++] = static_cast<unsigned char>(code);
            } else {
                ShownInput escape = quoted(in.at - 2, 2);
                return fail("unknown escape %s in the string", escape.text);
            }
        }
        value->length = n;
        return CKR_OK;
    }

    // Decodes pairs of hex digits and stops at the first character that is no hex digit, which the
    // caller then reports as unexpected text. "0x" with nothing after it is an empty value.
    CK_RV bytes_value(Line &in, Value *value) {
        in.at += 2; // 0x
        // Two digits make one byte, so half of what is left is enough; the + 1 keeps the block
        // from being empty.
        auto *out = static_cast<unsigned char *>(malloc(in.left() / 2 + 1));
        if (out == nullptr)
            return CKR_HOST_MEMORY;
        value->data = out;
        size_t n = 0;
        while (!in.done() && hex_value(*in.at) >= 0) {
            int low = in.left() >= 2 ? hex_value(in.at[1]) : -1;
            if (low < 0)
                return fail("expected an even number of hex digits after \"0x\"");
            out[n++] = static_cast<unsigned char>(hex_value(in.at[0]) << 4 | low);
            in.at += 2;
            // A colon between bytes is optional: "0x01:02" and "0x0102" both give the bytes 1 and
            // 2. One at the end, as in "0x01:", is refused.
            if (!in.done() && *in.at == ':') {
                in.at++;
                if (in.done() || hex_value(*in.at) < 0)
                    return fail("expected two hex digits after \":\"");
            }
        }
        value->length = n;
        return CKR_OK;
    }

    // Takes everything up to the last non-blank character as the path, so a path may contain
    // blanks and nothing else can follow it on the line.
    CK_RV file_value(Line &in, Value *value) {
        in.at += 5; // file:
        in.skip_blanks();
        size_t n = in.trimmed();
        ShownInput shown = quoted(in.at, n);
        if (n == 0)
            return fail("expected a path after \"file:\"");
        if (*in.at == '/')
            return fail("expected a path relative to the token file's folder, found %s", shown.text);
        // The path goes to openat as a C string, which would end at the zero byte and name another
        // file than the line shows.
        if (memchr(in.at, '\0', n) != nullptr)
            return fail("expected a path without a zero byte, found %s", shown.text);
        char *path = static_cast<char *>(malloc(n + 1));
        if (path == nullptr)
            return CKR_HOST_MEMORY;
        memcpy(path, in.at, n);
        path[n] = '\0';
        // The whole line is used up, so the callers' check for text after the value finds none.
        in.at = in.end;
        char *data = nullptr;
        size_t size = 0;
        int code = 0;
        ReadResult read = read_whole(folder, path, TOKEN_VALUE_FILE_LIMIT, &data, &size, &code);
        free(path);
        char text[128] = "";
        switch (read) {
        case ReadResult::ok:
            // The subtraction cannot wrap: pulled_in grows only by sizes that passed this test, so
            // it stays within the total. Files that add up to exactly 64 MiB pass; one more byte
            // is refused. The block is not yet in value here, so it is freed on the spot.
            if (size > TOKEN_VALUE_FILES_TOTAL_LIMIT - pulled_in) {
                free(data);
                return fail("%s takes the file: values past 64 MiB in all (%zu bytes)", shown.text,
                            TOKEN_VALUE_FILES_TOTAL_LIMIT);
            }
            pulled_in += size;
            value->data = data;
            value->length = size;
            return CKR_OK;
        case ReadResult::memory:
            return CKR_HOST_MEMORY;
        case ReadResult::cannot_open:
            return fail("cannot open %s: %s", shown.text, error_text(code, text));
        case ReadResult::cannot_read:
            return fail("cannot read %s: %s", shown.text, error_text(code, text));
        case ReadResult::not_regular:
            return fail("%s is not a regular file", shown.text);
        case ReadResult::too_large:
            break;
        }
        return fail("%s is larger than 1 MiB (%zu bytes)", shown.text, TOKEN_VALUE_FILE_LIMIT);
    }

    // A CK_ULONG or CK_BBOOL value in a new block.
    CK_RV fixed_value(const void *bytes, size_t length, Value *value) {
        // The value takes the size and byte order of the C type, as a caller of the attribute
        // array would read it: a number is stored as sizeof(CK_ULONG) bytes, true as
        // sizeof(CK_BBOOL).
        value->data = malloc(length);
        if (value->data == nullptr)
            return CKR_HOST_MEMORY;
        memcpy(value->data, bytes, length);
        value->length = length;
        return CKR_OK;
    }

    // The first characters choose the form. "0x" is tested before the number branch because it
    // begins with a digit too, so 16 becomes a CK_ULONG while 0x16 becomes a single byte. The
    // attribute's type plays no part in the choice. After a failure value may already hold a
    // block, which the caller frees.
    CK_RV parse_value(Line &in, Value *value) {
        if (in.done())
            return fail("expected a value after \"=\"");
        if (*in.at == '"')
            return string_value(in, value);
        if (in.starts_with("0x") || in.starts_with("0X"))
            return bytes_value(in, value);
        if (in.starts_with("file:"))
            return file_value(in, value);
        size_t n = in.word();
        ShownInput token = quoted(in.at, n);
        if (n == 0) {
            ShownInput rest = quoted(in.at, in.trimmed());
            return fail("expected a value (a constant name, true, false, a decimal number, a quoted string, "
                        "0x and hex digits, or file:PATH), found %s",
                        rest.text);
        }
        const char *word = in.at;
        in.at += n;
        if (is_digit(*word)) {
            CK_ULONG number = 0;
            if (!parse_number(word, n, false, ULONG_MAX, &number))
                return fail("expected a decimal number up to 18446744073709551615, found %s", token.text);
            return fixed_value(&number, sizeof number, value);
        }
        if (same_word(word, n, "true") || same_word(word, n, "false")) {
            CK_BBOOL flag = same_word(word, n, "true") ? CK_TRUE : CK_FALSE;
            return fixed_value(&flag, sizeof flag, value);
        }
        const vantor_constant *row = constant(word, n);
        if (row == nullptr)
            return fail("unknown constant %s", token.text);
        return fixed_value(&row->value, sizeof row->value, value);
    }

    // The attribute's name for a message: its constant name, or its number.
    void type_name(CK_ULONG type, char (&out)[32]) {
        const char *name = vantor_constant_name(vantor_constant_types, type);
        if (name != nullptr)
            snprintf(out, sizeof out, "%s", name);
        else
            snprintf(out, sizeof out, "0x%lX", type);
    }

    CK_RV attribute_line(Line &in) {
        // The name first: a line that names no attribute (a stray byte order mark, a typo) is
        // reported as that, wherever it stands.
        CK_ULONG type = 0;
        CK_RV rv = attribute_type(in, &type);
        if (rv != CKR_OK)
            return rv;
        // object.line is also 0 between a "token" line and the first "object" after it, because
        // open_token has closed the object before.
        if (object.line == 0)
            return fail("attribute line before the first \"object\" line");
        in.skip_blanks();
        if (in.done() || *in.at != '=') {
            ShownInput found = quoted(in.at, in.trimmed());
            return in.done() ? fail("expected \"=\" after the attribute name")
                             : fail("expected \"=\" after the attribute name, found %s", found.text);
        }
        in.at++;
        in.skip_blanks();
        Value value;
        rv = parse_value(in, &value);
        if (rv == CKR_OK) {
            in.skip_blanks();
            if (!in.done()) {
                ShownInput rest = quoted(in.at, in.trimmed());
                rv = fail("unexpected text %s after the value", rest.text);
            }
        }
        if (rv == CKR_OK && object.find(type) != NONE) {
            char name[32];
            type_name(type, name);
            rv = fail("attribute %s appears twice in the object", name);
        }
        if (rv == CKR_OK && !object.add(type, value))
            rv = CKR_HOST_MEMORY;
        // add takes the value only when it succeeds, so until then it belongs to this method. One
        // free covers every failure: a value read halfway, text after it, a repeated attribute or
        // lack of memory.
        if (rv != CKR_OK)
            free(value.data);
        return rv;
    }

    // What a file holds, for a message: the first class that its bytes give material for, or null;
    // CKR_HOST_MEMORY when memory ran out on the way.
    static CK_RV held_by(const Value &bytes, const char **held) {
        // Serves the wording of fill_from_file's message only. The classes are tried in this
        // order, and a refusal other than CKR_HOST_MEMORY just means the next one is tried.
        static constexpr struct {
            CK_OBJECT_CLASS object_class;
            const char *what;
        } kinds[] = {{CKO_CERTIFICATE, "a certificate"},
                     {CKO_PRIVATE_KEY, "a private key"},
                     {CKO_PUBLIC_KEY, "a public key"}};
        *held = nullptr;
        for (const auto &kind : kinds) {
            CK_ATTRIBUTE *material = nullptr;
            const CK_RV rv = crypto::material_from_encoded(
                kind.object_class, static_cast<CK_BYTE *>(bytes.data), bytes.length, &material);
            // Freed whatever the answer was, since only the return code matters here.
            crypto::free_material(material);
            if (rv == CKR_HOST_MEMORY)
                return rv;
            if (rv == CKR_OK) {
                *held = kind.what;
                break;
            }
        }
        return CKR_OK;
    }

    // Adds what the open object's "from" file gives for its class, except the attributes its own
    // lines set, whatever their order.
    CK_RV fill_from_file() {
        // Messages from here on name the "from" line, not the later line that made the object
        // close. The old line is put back only on success; after a failure the parse is over.
        const size_t here = line;
        line = object.from_line;
        // find's answer is used as an index without a check, because close_object has already
        // refused an object without CKA_CLASS. class_attr points into object.attrs and must not be
        // used once add has run, as add may move the array.
        const CK_ATTRIBUTE &class_attr = object.attrs[object.find(CKA_CLASS)];
        CK_OBJECT_CLASS object_class = CK_UNAVAILABLE_INFORMATION;
        // The value may have been written in a form of another size, such as CKA_CLASS = true, so
        // the length is checked before copying. Otherwise object_class keeps a placeholder that
        // matches none of the three classes.
        if (class_attr.ulValueLen == sizeof object_class)
            memcpy(&object_class, class_attr.pValue, sizeof object_class);
        const char *wanted = object_class == CKO_CERTIFICATE   ? "a certificate"
                             : object_class == CKO_PRIVATE_KEY ? "a private key"
                             : object_class == CKO_PUBLIC_KEY  ? "a public key"
                                                               : nullptr;
        if (wanted == nullptr) {
            char found[32] = "a value of another size";
            if (class_attr.ulValueLen == sizeof object_class) {
                const char *name = vantor_constant_name(vantor_constant_classes, object_class);
                if (name != nullptr)
                    snprintf(found, sizeof found, "%s", name);
                else
                    snprintf(found, sizeof found, "0x%lX", object_class);
            }
            return fail("expected CKA_CLASS CKO_CERTIFICATE, CKO_PRIVATE_KEY or CKO_PUBLIC_KEY for an object "
                        "from a file, found %s",
                        found);
        }
        // libcrypto is asked for here and not at the start, so a token file without "from" lines
        // is parsed without it. This must come before material_from_encoded and before crypto::lib
        // is used.
        if (!crypto::start())
            return fail("cannot read %s: libcrypto 3 (libcrypto.so.3) cannot be loaded",
                        object.from_path.text);
        CK_ATTRIBUTE *material = nullptr;
        CK_RV rv = crypto::material_from_encoded(object_class, static_cast<CK_BYTE *>(object.from.data),
                                                 object.from.length, &material);
        if (rv == CKR_HOST_MEMORY)
            return rv;
        // The bytes do not fit the class. The other kinds are tried to make the message useful,
        // for example a certificate found where CKO_PRIVATE_KEY was expected.
        if (rv != CKR_OK) {
            const char *held = nullptr;
            if (held_by(object.from, &held) != CKR_OK)
                return CKR_HOST_MEMORY;
            if (held == nullptr)
                return fail("expected %s in PEM or DER in %s, found no key or certificate", wanted,
                            object.from_path.text);
            return fail("expected %s in %s for CKA_CLASS %s, found %s", wanted, object.from_path.text,
                        vantor_constant_name(vantor_constant_classes, object_class), held);
        }
        rv = CKR_OK;
        // Copies the attributes into the open object. Those the object's lines have set, CKA_CLASS
        // among them, are skipped, which is how the lines win. The values are copied because the
        // material is freed below.
        for (CK_ATTRIBUTE *a = material; rv == CKR_OK && !vantor_attrs_terminator(a); a++) {
            if (object.find(a->type) != NONE)
                continue;
            // Every value a block of at least one byte, as the file's own values are.
            Value value;
            value.data = malloc(a->ulValueLen > 0 ? a->ulValueLen : 1);
            if (value.data == nullptr) {
                rv = CKR_HOST_MEMORY;
                break;
            }
            if (a->ulValueLen > 0)
                memcpy(value.data, a->pValue, a->ulValueLen);
            value.length = a->ulValueLen;
            if (!object.add(a->type, value)) {
                free(value.data);
                rv = CKR_HOST_MEMORY;
            }
        }
        // A private key's material is wiped before it goes.
        for (CK_ATTRIBUTE *a = material; !vantor_attrs_terminator(a); a++) {
            // A compiler may drop a memset of memory that is about to be freed; OPENSSL_cleanse is
            // made not to be dropped. The loop also runs when the copying above failed.
            if (a->pValue != nullptr && a->ulValueLen > 0)
                crypto::lib->OPENSSL_cleanse(a->pValue, a->ulValueLen);
        }
        vantor_attrs_free(material);
        if (rv == CKR_OK)
            line = here;
        return rv;
    }

    // A "from = file:PATH" line of the open object: the file is read now, its material taken when
    // the object closes and its class is known.
    CK_RV from_line(Line &in) {
        if (object.line == 0 || properties)
            return fail("\"from\" outside an object: expected it after an \"object\" line");
        if (object.from_line != 0)
            return fail("\"from\" appears twice in the object (first at line %zu)", object.from_line);
        in.at++; // =
        in.skip_blanks();
        if (!in.starts_with("file:")) {
            ShownInput found = quoted(in.at, in.trimmed());
            return fail("expected \"file:PATH\" after \"from =\", found %s", found.text);
        }
        // A second cursor finds the path for later messages, since file_value moves in to the end
        // of the line.
        Line path = in;
        path.at += 5;
        path.skip_blanks();
        ShownInput shown = quoted(path.at, path.trimmed());
        Value value;
        CK_RV rv = file_value(in, &value);
        if (rv != CKR_OK) {
            free(value.data);
            return rv;
        }
        // From here the bytes belong to the object and clear frees them. A from_line other than 0
        // is what tells close_object that there is a file to take material from.
        object.from = value;
        object.from_line = line;
        object.from_path = shown;
        return CKR_OK;
    }

    // Moves the open object into the file as an attribute array of exactly its size.
    CK_RV close_object() {
        // Called for each "object" and "token" line and at the end of the text, so it is often
        // called with nothing open and then does nothing.
        if (object.line == 0)
            return CKR_OK;
        // The class may stand on any line of the object, so its absence is known only now; the
        // message names the "object" line.
        if (object.find(CKA_CLASS) == NONE) {
            line = object.line;
            return fail("object without CKA_CLASS");
        }
        if (object.from_line != 0) {
            CK_RV rv = fill_from_file();
            if (rv != CKR_OK)
                return rv;
        }
        // Inside a token block the object is that token's.
        size_t &count = token != NONE ? file->tokens[token].count : file->count;
        // References, so the growth below writes the new array, its room and the count back to
        // their owner. Objects before the first "token" line go to the file, and all later ones to
        // the token open at that point.
        CK_ATTRIBUTE **&objects = token != NONE ? file->tokens[token].objects : file->objects;
        size_t &objects_room = token != NONE ? file->tokens[token].room : file_room;
        if (count == objects_room) {
            size_t grown_room = objects_room == 0 ? 8 : objects_room * 2;
            auto *grown =
                static_cast<CK_ATTRIBUTE **>(reallocarray(objects, grown_room, sizeof(CK_ATTRIBUTE *)));
            if (grown == nullptr)
                return CKR_HOST_MEMORY;
            objects = grown;
            objects_room = grown_room;
        }
        // One more element than the object has, for the CKA_INVALID terminator. If this fails, the
        // object still owns its values and release frees them, because the list's count has not
        // been raised yet.
        auto *attrs =
            static_cast<CK_ATTRIBUTE *>(reallocarray(nullptr, object.count + 1, sizeof(CK_ATTRIBUTE)));
        if (attrs == nullptr)
            return CKR_HOST_MEMORY;
        memcpy(attrs, object.attrs, object.count * sizeof *attrs);
        attrs[object.count].type = CKA_INVALID;
        attrs[object.count].pValue = nullptr;
        attrs[object.count].ulValueLen = 0;
        // Counted only once the array is complete and terminated, since token_file_free walks each
        // counted array.
        objects[count++] = attrs;
        // The values belong to the array now.
        object.count = 0;
        object.clear();
        return CKR_OK;
    }

    // A string property: a quoted string or 0x and hex digits, of at most room bytes.
    CK_RV text_property(Line &in, const char *name, size_t room, Value *value) {
        // A value that is too long is still left in value, for property_value to free.
        CK_RV rv = CKR_OK;
        if (!in.done() && *in.at == '"')
            rv = string_value(in, value);
        else if (in.starts_with("0x") || in.starts_with("0X"))
            rv = bytes_value(in, value);
        else
            return fail("expected a quoted string or 0x and hex digits for %s", name);
        if (rv == CKR_OK && value->length > room)
            return fail("%s of %lu bytes is longer than %zu bytes", name, value->length, room);
        return rv;
    }

    CK_RV number_property(Line &in, const char *name, CK_ULONG *number) {
        size_t n = in.word();
        ShownInput found = quoted(in.at, n > 0 ? n : in.trimmed());
        if (n == 0 || !parse_number(in.at, n, false, ULONG_MAX, number))
            return fail("expected a decimal number for %s, found %s", name, found.text);
        in.at += n;
        return CKR_OK;
    }

    CK_RV bool_property(Line &in, const char *name, bool *flag) {
        size_t n = in.word();
        ShownInput found = quoted(in.at, n > 0 ? n : in.trimmed());
        if (!same_word(in.at, n, "true") && !same_word(in.at, n, "false"))
            return fail("expected true or false for %s, found %s", name, found.text);
        *flag = same_word(in.at, n, "true");
        in.at += n;
        return CKR_OK;
    }

    // Token flags by name, joined with "|".
    CK_RV flags_property(Line &in, CK_FLAGS *flags) {
        // Reads "CKF_RNG | CKF_LOGIN_REQUIRED" one name per round, combining the bits, so a name
        // given twice does no harm. After a "|" another name must follow, so one at the end of the
        // line is refused.
        for (;;) {
            in.skip_blanks();
            size_t n = in.word();
            ShownInput found = quoted(in.at, n > 0 ? n : in.trimmed());
            const TokenFlag *row = nullptr;
            for (const TokenFlag &flag : TOKEN_FLAGS) {
                if (same_word(in.at, n, flag.name))
                    row = &flag;
            }
            if (row == nullptr)
                return fail("expected a token flag such as CKF_WRITE_PROTECTED, found %s", found.text);
            *flags |= row->value;
            in.at += n;
            in.skip_blanks();
            if (!in.take('|'))
                return CKR_OK;
        }
    }

    // Takes a PIN's bytes from value into pin.
    static void take_pin(Value &value, CK_UTF8CHAR **pin, CK_ULONG *n_pin) {
        // Ownership moves from value to the token, and clearing value.data turns property_value's
        // final free into a no-op. The bytes are kept with their length and no terminator. The
        // user name is taken the same way.
        free(*pin);
        *pin = static_cast<CK_UTF8CHAR *>(value.data);
        *n_pin = value.length;
        value.data = nullptr;
    }

    CK_RV property_value(Line &in, Property property, TokenProperties &props) {
        const char *name = PROPERTY_NAMES[property];
        Value value;
        CK_RV rv = CKR_OK;
        switch (property) {
        case SLOT: {
            CK_ULONG slot = 0;
            rv = number_property(in, name, &slot);
            if (rv != CKR_OK)
                return rv;
            if (slot == MOCK_SLOT_ONE_ID)
                return fail("slot %lu holds the module's own token: expected another slot", slot);
            // Compares with the tokens before the open one, whose index is token. Each of them has
            // a slot of its own, because close_token refuses a token without one.
            for (size_t i = 0; i < token; i++) {
                if (file->tokens[i].slot == slot)
                    return fail("slot %lu is already the slot of the token at line %zu", slot,
                                file->tokens[i].line);
            }
            props.slot = slot;
            return CKR_OK;
        }
        case LABEL:
        case MANUFACTURER:
            // One limit serves both fields: the conditional below can pass an array to pad_into
            // only when the two have the same size.
            rv = text_property(in, name, sizeof props.label, &value);
            if (rv == CKR_OK)
                pad_into(property == LABEL ? props.label : props.manufacturer, value.data, value.length);
            break;
        case MODEL:
        case SERIAL:
            rv = text_property(in, name, sizeof props.model, &value);
            if (rv == CKR_OK)
                pad_into(property == MODEL ? props.model : props.serial, value.data, value.length);
            break;
        case PIN:
        case SO_PIN:
            // No length limit yet, because min-pin and max-pin may stand on later lines;
            // close_token checks the length once the block is complete.
            rv = text_property(in, name, SIZE_MAX, &value);
            if (rv == CKR_OK && property == PIN)
                take_pin(value, &props.pin, &props.n_pin);
            else if (rv == CKR_OK)
                take_pin(value, &props.so_pin, &props.n_so_pin);
            break;
        case USER_NAME:
            rv = text_property(in, name, SIZE_MAX, &value);
            if (rv == CKR_OK)
                take_pin(value, &props.user_name, &props.n_user_name);
            break;
        case FLAGS:
            return flags_property(in, &props.flags);
        case MIN_PIN:
            return number_property(in, name, &props.min_pin);
        case MAX_PIN:
            return number_property(in, name, &props.max_pin);
        case MAX_SESSIONS:
            return number_property(in, name, &props.max_sessions);
        case MAX_RW_SESSIONS:
            return number_property(in, name, &props.max_rw_sessions);
        case PRESENT:
            return bool_property(in, name, &props.present);
        case REMOVABLE:
            return bool_property(in, name, &props.removable);
        case PROPERTY_COUNT:
            break;
        }
        // The padded fields hold copies, so their block is no longer needed; after take_pin this
        // frees null, and after a failure it frees what had been read.
        free(value.data);
        return rv;
    }

    // A "NAME = VALUE" line of the open token block's properties.
    CK_RV property_line(Line &in, size_t n) {
        ShownInput name = quoted(in.at, n);
        size_t property = 0;
        // Ends at the property's index or, for an unknown name, at PROPERTY_COUNT, so the index
        // must be tested before it is used in property_lines.
        while (property < PROPERTY_COUNT && !same_word(in.at, n, PROPERTY_NAMES[property]))
            property++;
        if (property == PROPERTY_COUNT)
            return fail("unknown token property %s", name.text);
        if (!properties)
            return fail("property %s outside a token block: expected it after a \"token\" line, before "
                        "the block's first \"object\" line",
                        name.text);
        if (property_lines[property] != 0)
            return fail("property %s appears twice in the token (first at line %zu)", name.text,
                        property_lines[property]);
        in.at += n;
        in.skip_blanks();
        if (!in.take('='))
            return fail("expected \"=\" after the property name");
        in.skip_blanks();
        if (in.done())
            return fail("expected a value after \"=\"");
        CK_RV rv = property_value(in, static_cast<Property>(property), file->tokens[token]);
        if (rv != CKR_OK)
            return rv;
        in.skip_blanks();
        if (!in.done()) {
            ShownInput rest = quoted(in.at, in.trimmed());
            return fail("unexpected text %s after the value", rest.text);
        }
        // Recorded after the whole line has been accepted. From now on the property counts as
        // given and a second line for it is refused.
        property_lines[property] = line;
        return CKR_OK;
    }

    // Checks the open token block once it is complete: what it must name, and PINs its limits allow.
    CK_RV close_token() {
        // Runs when the next "token" line comes or the text ends, so the checks do not depend on
        // the order of the property lines.
        if (token == NONE)
            return CKR_OK;
        TokenProperties &props = file->tokens[token];
        const size_t here = line;
        line = props.line;
        if (property_lines[SLOT] == 0)
            return fail("token without a slot: expected a line \"slot = NUMBER\"");
        if (property_lines[SO_PIN] == 0)
            return fail("token without an SO PIN: expected a line \"so-pin = \\\"...\\\"\"");
        // One limit may be the default of 4 or 255. "min-pin = 300" alone gives 300 > 255 and the
        // message names that line; "max-pin = 2" alone gives 4 > 2 and names the max-pin line.
        if (props.min_pin > props.max_pin) {
            line = property_lines[MIN_PIN] != 0 ? property_lines[MIN_PIN] : property_lines[MAX_PIN];
            return fail("min-pin %lu is above max-pin %lu", props.min_pin, props.max_pin);
        }
        // A user PIN that was not given is not checked; the SO PIN has been required above. With
        // the default limits an empty PIN, or one of 3 bytes, is refused.
        for (Property property : {PIN, SO_PIN}) {
            CK_ULONG n = property == PIN ? props.n_pin : props.n_so_pin;
            if (property_lines[property] != 0 && (n < props.min_pin || n > props.max_pin)) {
                line = property_lines[property];
                return fail("%s of %lu bytes is outside min-pin %lu to max-pin %lu", PROPERTY_NAMES[property],
                            n, props.min_pin, props.max_pin);
            }
        }
        // Filled in here because the slot is certain only now: slot 7 gives the label "TOKEN 7"
        // and the serial "7". The buffers fit the largest 64-bit slot of 20 digits, 26 characters
        // with the prefix, so n is the length actually written.
        if (property_lines[LABEL] == 0) {
            char label[32];
            int n = snprintf(label, sizeof label, "TOKEN %lu", props.slot);
            pad_into(props.label, label, static_cast<size_t>(n));
        }
        if (property_lines[SERIAL] == 0) {
            char serial[24];
            int n = snprintf(serial, sizeof serial, "%lu", props.slot);
            pad_into(props.serial, serial, static_cast<size_t>(n));
        }
        line = here;
        token = NONE;
        return CKR_OK;
    }

    // A "token" line: the previous block ends and a new one opens with the usual properties.
    CK_RV open_token() {
        // The order matters: the last object must go to the previous token before close_token sets
        // token to NONE, or it would land in the file's own list.
        CK_RV rv = close_object();
        if (rv == CKR_OK)
            rv = close_token();
        if (rv != CKR_OK)
            return rv;
        if (file->n_tokens == tokens_room) {
            size_t grown_room = tokens_room == 0 ? 4 : tokens_room * 2;
            auto *grown = static_cast<TokenProperties *>(
                reallocarray(file->tokens, grown_room, sizeof(TokenProperties)));
            if (grown == nullptr)
                return CKR_HOST_MEMORY;
            file->tokens = grown;
            tokens_room = grown_room;
        }
        // An index, not a pointer, is kept in token, because the next growth may move the array.
        // The token counts from here on, so token_file_free will visit it even if the parse fails
        // later.
        token = file->n_tokens++;
        TokenProperties &props = file->tokens[token];
        // reallocarray leaves new memory unset. The zeros give null pointers and a zero object
        // count, which take_pin, close_object and token_file_free depend on.
        memset(&props, 0, sizeof props);
        props.line = line;
        pad_into(props.manufacturer, "TEST MANUFACTURER", 17);
        pad_into(props.model, "TEST MODEL", 10);
        props.min_pin = 4;
        props.max_pin = 255;
        props.max_sessions = CK_EFFECTIVELY_INFINITE;
        props.max_rw_sessions = CK_EFFECTIVELY_INFINITE;
        props.present = true;
        properties = true;
        memset(property_lines, 0, sizeof property_lines);
        return CKR_OK;
    }

    // Decides by the first word what kind of line it is: blank or comment, "token", "object",
    // "from", a property, and otherwise an attribute. The cursor is a copy, and rest looks past
    // the word without moving it, so a line that does not match is judged again from its start.
    CK_RV parse_line(Line in) {
        in.skip_blanks();
        if (in.done() || *in.at == '#')
            return CKR_OK;
        size_t n = in.word();
        if (same_word(in.at, n, "token")) {
            Line rest{{in.at + n, in.end}};
            rest.skip_blanks();
            if (rest.done())
                return open_token();
            ShownInput found = quoted(rest.at, rest.trimmed());
            return fail("unexpected text %s after \"token\"", found.text);
        }
        if (same_word(in.at, n, "object")) {
            Line rest{{in.at + n, in.end}};
            rest.skip_blanks();
            if (rest.done()) {
                // The previous object is closed first, because close_object reads object.line to
                // see whether one is open and resets it at the end.
                CK_RV rv = close_object();
                object.line = line;
                properties = false;
                return rv;
            }
            if (*rest.at != '=') {
                ShownInput found = quoted(rest.at, rest.trimmed());
                return fail("unexpected text %s after \"object\"", found.text);
            }
        }
        if (same_word(in.at, n, "from")) {
            Line rest{{in.at + n, in.end}};
            rest.skip_blanks();
            if (!rest.done() && *rest.at == '=')
                return from_line(rest);
        }
        // A lower-case name is a token property: inside a block's properties every line is one.
        size_t p = property_word(in);
        // Inside a block's properties a misspelt "lable" goes to property_line and is reported as
        // an unknown property. Elsewhere only known names go there, to be told that they stand
        // outside a token block; other words are reported as attributes.
        if (p > 0 && (properties || is_property(in.at, p)))
            return property_line(in, p);
        return attribute_line(in);
    }

    CK_RV parse(const char *text, size_t length) {
        // Splits at newlines. The last line may lack one, and a text that ends with a newline gets
        // no extra empty line.
        const char *at = text;
        const char *end = text + length;
        while (at < end) {
            line++;
            const char *newline = static_cast<const char *>(memchr(at, '\n', static_cast<size_t>(end - at)));
            const char *stop = newline != nullptr ? newline : end;
            CK_RV rv = parse_line(Line{{at, stop}});
            if (rv != CKR_OK)
                return rv;
            at = newline != nullptr ? newline + 1 : end;
        }
        // The end of the text closes what is open, the object before the token as in open_token.
        CK_RV rv = close_object();
        return rv == CKR_OK ? close_token() : rv;
    }

    static bool is_property(const char *word, size_t n) {
        for (const char *name : PROPERTY_NAMES) {
            if (same_word(word, n, name))
                return true;
        }
        return false;
    }
};

} // namespace

// Accepts null and files that a failed parse left incomplete: lists are walked by their counts,
// and pointers not yet set are null from calloc or from the memset in open_token. Values, arrays
// and PINs all belong to the file and go with it.
void token_file_free(TokenFile *file) {
    if (file == nullptr)
        return;
    for (size_t i = 0; i < file->count; i++)
        vantor_attrs_free(file->objects[i]);
    free(file->objects);
    for (size_t t = 0; t < file->n_tokens; t++) {
        TokenProperties &props = file->tokens[t];
        for (size_t i = 0; i < props.count; i++)
            vantor_attrs_free(props.objects[i]);
        free(props.objects);
        free(props.pin);
        free(props.so_pin);
        free(props.user_name);
    }
    free(file->tokens);
    free(file->path);
    free(file);
}

// The file's own objects and those of all its tokens together; 0 for null.
size_t token_file_objects(const TokenFile *file) {
    if (file == nullptr)
        return 0;
    size_t total = file->count;
    for (size_t t = 0; t < file->n_tokens; t++)
        total += file->tokens[t].count;
    return total;
}

// On success the caller owns *file and releases it with token_file_free; on failure *file is null.
// A refused text gives CKR_ARGUMENTS_BAD with a reason, lack of memory gives CKR_HOST_MEMORY with
// an empty one. folder stays open and belongs to the caller.
CK_RV token_file_parse(const char *text, size_t length, int folder, TokenFile **file, TokenFileError *error) {
    *file = nullptr;
    error->line = 0;
    error->reason[0] = '\0';
    if (length > TOKEN_FILE_LIMIT)
        return refuse_too_large(error);
    Parser parser;
    parser.folder = folder;
    parser.error = error;
    // Finds the row with the null name that ends the attribute types, the upper bound of
    // attribute_type's range test.
    parser.types_end = vantor_constant_types;
    while (parser.types_end->name != nullptr)
        parser.types_end++;
    parser.file = static_cast<TokenFile *>(calloc(1, sizeof(TokenFile)));
    CK_RV rv = CKR_HOST_MEMORY;
    if (parser.file != nullptr && parser.names.build())
        rv = parser.parse(text, length);
    // Done on success and on failure alike. Values of closed objects have moved to the file by
    // now, so release frees only the buffers and what an unfinished object still holds.
    free(parser.names.rows);
    parser.object.release();
    if (rv != CKR_OK) {
        token_file_free(parser.file);
        return rv;
    }
    *file = parser.file;
    return CKR_OK;
}

CK_RV token_file_read(const char *path, TokenFile **file, TokenFileError *error) {
    *file = nullptr;
    error->line = 0;
    error->reason[0] = '\0';
    char *text = nullptr;
    size_t length = 0;
    int code = 0;
    char errno_text[128] = "";
    switch (read_whole(AT_FDCWD, path, TOKEN_FILE_LIMIT, &text, &length, &code)) {
    case ReadResult::ok:
        break;
    case ReadResult::memory:
        return CKR_HOST_MEMORY;
    case ReadResult::cannot_open:
        return refuse(error, "cannot open the file: %s", error_text(code, errno_text));
    case ReadResult::cannot_read:
        return refuse(error, "cannot read the file: %s", error_text(code, errno_text));
    case ReadResult::not_regular:
        return refuse(error, "not a regular file");
    case ReadResult::too_large:
        return refuse_too_large(error);
    }

    // file: values are read relative to the folder of the path as given, like a relative path there.
    const char *slash = strrchr(path, '/');
    // A path without a slash means the current folder, "conf/a.txt" means "conf", and "/a.txt"
    // means "/", which needs the length 1 because cutting at the slash would leave nothing.
    int folder = -1;
    int open_error = 0;
    if (slash == nullptr) {
        folder = open(".", FOLDER_FLAGS);
        open_error = errno;
    } else {
        size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
        char *name = static_cast<char *>(malloc(n + 1));
        if (name == nullptr) {
            free(text);
            return CKR_HOST_MEMORY;
        }
        memcpy(name, path, n);
        name[n] = '\0';
        folder = open(name, FOLDER_FLAGS);
        // Saved before free can change errno; the value is used only when open failed.
        open_error = errno;
        free(name);
    }
    if (folder < 0) {
        CK_RV refused =
            refuse(error, "cannot open the file's folder: %s", error_text(open_error, errno_text));
        free(text);
        return refused;
    }
    CK_RV rv = token_file_parse(text, length, folder, file, error);
    // The parsed file holds copies of everything it took from the text and from the folder's
    // files, so both can go before it is returned.
    close(folder);
    free(text);
    return rv;
}

} // namespace vantor_mock
