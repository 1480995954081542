// SPDX-License-Identifier: MIT
// A small strict JSON reader for the tests (RFC 8259): the journal's lines are checked as parsed
// values, never as text. Numbers keep their text, so handles up to 2^64 - 1 compare exactly.
#ifndef VANTOR_TEST_JSON_H
#define VANTOR_TEST_JSON_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Reads JSON text into a tree of Json values by recursive descent, and writes a tree back as
// compact text. JsonReader::value chooses by the first character and, for an array or object, is
// called again for each element one level deeper. The reader's methods share at_, the offset of
// the next unread byte, and error_, the first reason given: a method that succeeds leaves at_ just
// past what it read, and one that fails returns false up the whole chain. The Json passed in must
// be fresh, because items and members are added to what it already holds.
struct Json {
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    std::string text; // a number's digits as written, or a string's decoded bytes
    std::vector<Json> items;
    std::map<std::string, Json> members;

    bool is_null() const { return type == Type::null; }
    bool has(const std::string &key) const { return type == Type::object && members.count(key) > 0; }
    // The member, or a null value when there is none.
    const Json &operator[](const std::string &key) const {
        // The shared null lives until the program ends, so the returned reference stays valid and
        // lookups can be chained: value["a"]["b"] on an empty object gives null twice instead of
        // failing.
        static const Json none;
        auto it = members.find(key);
        return type == Type::object && it != members.end() ? it->second : none;
    }
    const Json &operator[](size_t index) const {
        static const Json none;
        return type == Type::array && index < items.size() ? items[index] : none;
    }
    // Conversion stops at the first character that does not fit, so "1.5" gives 1. A missing
    // member has empty text and gives 0, so a caller that must tell 0 from absent checks the type
    // as well.
    unsigned long long number() const { return strtoull(text.c_str(), nullptr, 10); }
    bool operator==(const Json &other) const {
        // Numbers are equal only when written alike: 100 and 1e2 differ. Items must match in
        // order, while members sit in a map sorted by name, so their order in the text has no
        // effect.
        return type == other.type && boolean == other.boolean && text == other.text && items == other.items &&
               members == other.members;
    }

    // The value written back as compact JSON, for messages.
    std::string dump() const {
        switch (type) {
        case Type::null:
            return "null";
        case Type::boolean:
            return boolean ? "true" : "false";
        case Type::number:
            return text;
        case Type::string: {
            std::string out = "\"";
            // Read as unsigned, since a UTF-8 byte such as 0xC3 would be negative in a signed char
            // and fall into the branch for control characters.
            for (unsigned char c : text) {
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20) {
                    char escaped[8];
                    snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
            }
            return out + "\"";
        }
        case Type::array: {
            std::string out = "[";
            for (size_t i = 0; i < items.size(); i++)
                out += (i > 0 ? "," : "") + items[i].dump();
            return out + "]";
        }
        case Type::object: {
            std::string out = "{";
            bool first = true;
            for (const auto &[key, value] : members) {
                // The name goes through a string value of its own so that quotes and control
                // characters in it are escaped just as in any other string.
                Json name;
                name.type = Type::string;
                name.text = key;
                out += (first ? "" : ",") + name.dump() + ":" + value.dump();
                first = false;
            }
            return out + "}";
        }
        }
        return "";
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Json for failed comparisons to show readable values.
inline void PrintTo(const Json &value, std::ostream *os) {
    *os << value.dump();
}

// Good for one parse only, as neither the offset nor the error is reset between calls.
class JsonReader {
  public:
    explicit JsonReader(const std::string &text) : text_(text) {}

    // Parses the whole text as one value; false with the reason and offset in error.
    bool parse(Json *out, std::string *error) {
        skip_blanks();
        // Blanks after the value are skipped before the check for the end. For "1 2" the value
        // ends at offset 1, the blank moves at_ to 2, and as the size is 3 the text is refused;
        // error_ is still empty then, because the value itself was read without a failure.
        if (!value(out, 0) || (skip_blanks(), at_ != text_.size())) {
            if (error_.empty())
                error_ = "text after the value";
            *error = error_ + " at offset " + std::to_string(at_);
            return false;
        }
        return true;
    }

  private:
    bool fail(const char *why) {
        if (error_.empty())
            error_ = why;
        return false;
    }
    bool more() const { return at_ < text_.size(); }
    // Gives a zero character at the end of the text, which matches none of the characters the
    // callers look for, so they need no bounds check of their own.
    char peek() const { return more() ? text_[at_] : '\0'; }
    void skip_blanks() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            at_++;
    }
    bool literal(const char *word) {
        size_t n = strlen(word);
        // compare clips at the end of the text, so a cut-off "tru" simply differs. What follows
        // the word is left to the caller: "truex" is read as true, then refused for the x.
        if (text_.compare(at_, n, word) != 0)
            return fail("unknown literal");
        at_ += n;
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool value(Json *out, int depth) {
        // The outermost value has depth 0, so a number inside 64 arrays is still read and one
        // inside 65 is refused. The limit bounds the recursion, and with it the use of the stack.
        if (depth > 64)
            return fail("nested too deep");
        switch (peek()) {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"':
            out->type = Json::Type::string;
            return string(&out->text);
        case 't':
            out->type = Json::Type::boolean;
            out->boolean = true;
            return literal("true");
        case 'f':
            // Only the type is set here; the value false comes from the default of a fresh Json.
            out->type = Json::Type::boolean;
            return literal("false");
        case 'n':
            out->type = Json::Type::null;
            return literal("null");
        default:
            return number(out);
        }
    }

    bool number(Json *out) {
        size_t start = at_;
        if (peek() == '-')
            at_++;
        // A leading zero stands alone: "012" ends as the number 0 with at_ on the 1, and the
        // caller then refuses the rest.
        if (peek() == '0') {
            at_++;
        } else if (digit(peek())) {
            while (digit(peek()))
                at_++;
        } else {
            return fail("expected a value");
        }
        if (peek() == '.') {
            at_++;
            if (!digit(peek()))
                return fail("expected a digit after the point");
            while (digit(peek()))
                at_++;
        }
        if (peek() == 'e' || peek() == 'E') {
            at_++;
            if (peek() == '+' || peek() == '-')
                at_++;
            if (!digit(peek()))
                return fail("expected an exponent");
            while (digit(peek()))
                at_++;
        }
        out->type = Json::Type::number;
        // Keeps the sign, fraction and exponent exactly as written; nothing is converted or
        // rounded here.
        out->text = text_.substr(start, at_ - start);
        return true;
    }

    // Shifts in one digit at a time: 00e9 gives 0, 0, 14 and then 14 * 16 + 9 = 233. A bad digit
    // is not consumed, so the reported offset points at it.
    bool hex4(unsigned *code) {
        *code = 0;
        for (int i = 0; i < 4; i++) {
            char c = peek();
            unsigned d;
            if (digit(c))
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("expected four hexadecimal digits after \\u");
            *code = *code * 16 + d;
            at_++;
        }
        return true;
    }

    // Spreads the code's bits over one, two or three bytes. For 0xE9 the top bits give 0xC0 | 3 =
    // 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
    void put_utf8(std::string *out, unsigned code) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Must be called with at_ on the opening quote, which it skips without looking; value and
    // object have both checked for it.
    bool string(std::string *out) {
        at_++; // the opening quote
        out->clear();
        while (true) {
            if (!more())
                return fail("unterminated string");
            // The cast keeps bytes from 0x80 up out of the control character check below, so UTF-8
            // text passes through unchanged.
            unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            char e = peek();
            at_++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                *out += e;
                break;
            case 'b':
                *out += '\b';
                break;
            case 'f':
                *out += '\f';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'r':
                *out += '\r';
                break;
            case 't':
                *out += '\t';
                break;
            case 'u': {
                unsigned code;
                if (!hex4(&code))
                    return false;
                put_utf8(out, code);
                break;
            }
            default:
                return fail("unknown escape in a string");
            }
        }
    }

    bool array(Json *out, int depth) {
        out->type = Json::Type::array;
        at_++;
        skip_blanks();
        if (peek() == ']') {
            at_++;
            return true;
        }
        // After a comma another element has to follow: in "[1,]" the bracket reaches value, which
        // refuses it, so only the check above the loop accepts an empty array.
        while (true) {
            skip_blanks();
            Json item;
            if (!value(&item, depth + 1))
                return false;
            out->items.push_back(std::move(item));
            skip_blanks();
            if (peek() == ']') {
                at_++;
                return true;
            }
            if (peek() != ',')
                return fail("expected ',' or ']' in an array");
            at_++;
        }
    }

    bool object(Json *out, int depth) {
        out->type = Json::Type::object;
        at_++;
        skip_blanks();
        if (peek() == '}') {
            at_++;
            return true;
        }
        while (true) {
            skip_blanks();
            if (peek() != '"')
                return fail("expected a member name");
            std::string key;
            if (!string(&key))
                return false;
            skip_blanks();
            if (peek() != ':')
                return fail("expected ':' after a member name");
            at_++;
            skip_blanks();
            Json item;
            if (!value(&item, depth + 1))
                return false;
            if (!out->members.emplace(key, std::move(item)).second)
                return fail("member name given twice");
            skip_blanks();
            if (peek() == '}') {
                at_++;
                return true;
            }
            if (peek() != ',')
                return fail("expected ',' or '}' in an object");
            at_++;
        }
    }

    // Held by reference, so the text must outlive the reader; parse_json keeps to this by using a
    // temporary reader within one statement.
    const std::string &text_;
    size_t at_ = 0;
    std::string error_;
};

// Parses text as one JSON value; false with the reason in error.
inline bool parse_json(const std::string &text, Json *out, std::string *error) {
    return JsonReader(text).parse(out, error);
}

// The value of a JSON text written in a test, which must parse.
inline Json json(const std::string &text) {
    Json out;
    std::string error;
    if (!parse_json(text, &out, &error)) {
        // The reason travels as a string value, so a comparison with a parsed object fails and its
        // message shows why the expected text was wrong.
        out.type = Json::Type::string;
        out.text = "unparsable test text: " + error;
    }
    return out;
}

#endif
