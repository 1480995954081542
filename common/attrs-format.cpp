// SPDX-License-Identifier: MIT
// Attribute formatting: the one-line texts of attributes and attribute arrays, built in a
// terminated buffer. Values of key material and of unknown types are never rendered.
#include "vantor-mock/attrs-format.h"
#include "attrs-format-internal.h"
#include "vantor-mock/attrs.h"
#include "vantor-mock/constants.h"
#include "vantor-mock/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Value bytes shown at most per attribute, so that one line stays short.
constexpr CK_ULONG max_printed_bytes = 128;

// The length must match exactly: attribute_ulong copies sizeof(CK_ULONG) bytes from pValue without
// a check of its own, so a value has to pass here before it is read as a number.
bool attribute_is_ulong(const CK_ATTRIBUTE *attr) {
    return attr->pValue != nullptr && attr->ulValueLen == sizeof(CK_ULONG);
}

bool attribute_is_ulong_of_type(const CK_ATTRIBUTE *attr, CK_ATTRIBUTE_TYPE type) {
    return attr->type == type && attribute_is_ulong(attr);
}

// Tests a numeric span, so a type numbered between the two ends counts as a trust value without
// being named here.
bool attribute_is_trust_value(const CK_ATTRIBUTE *attr) {
    return attr->type >= CKA_TRUST_DIGITAL_SIGNATURE && attr->type <= CKA_TRUST_TIME_STAMPING &&
           attribute_is_ulong(attr);
}

// memcpy is used because pValue is an untyped pointer that need not be aligned for a CK_ULONG. The
// caller must have checked the pointer and the length.
CK_ULONG attribute_ulong(const CK_ATTRIBUTE *attr) {
    CK_ULONG value;
    memcpy(&value, attr->pValue, sizeof value);
    return value;
}

// A value that the table does not name still shows, as hex padded to eight digits: 0x1a becomes
// 0x0000001A.
void format_constant(vantor_buffer *buffer, const vantor_constant *table, CK_ULONG value) {
    const char *name = vantor_constant_name(table, value);
    if (name != nullptr)
        vantor_buffer_add(buffer, name, -1);
    else
        buffer_append_printf(buffer, "0x%08lX", value);
}

// Unlike format_constant, this keeps the number in front even when a name is known, so an unnamed
// category 7 is simply "7" in decimal.
void format_category(vantor_buffer *buffer, CK_ULONG value) {
    const char *name = vantor_constant_name(vantor_constant_categories, value);
    if (name != nullptr)
        buffer_append_printf(buffer, "%lu (%s)", value, name);
    else
        buffer_append_printf(buffer, "%lu", value);
}

// Output stays within printable ASCII, so binary data or a line break in the value cannot break
// the one-line text. The data needs no terminator, as length alone bounds the read.
void format_bytes(vantor_buffer *buffer, const unsigned char *data, CK_ULONG length) {
    vantor_buffer_add(buffer, "\"", 1);
    // With a length of 200, shown is 128 and the dots below mark the cut; with exactly 128 every
    // byte is shown and no dots follow. The length that format_value prints in front is the full
    // one in both cases.
    CK_ULONG shown = length < max_printed_bytes ? length : max_printed_bytes;
    for (CK_ULONG i = 0; i < shown; i++) {
        unsigned char byte = data[i];
        if (byte == '\t') {
            vantor_buffer_add(buffer, "\\t", 2);
        } else if (byte == '\n') {
            vantor_buffer_add(buffer, "\\n", 2);
        } else if (byte == '\r') {
            vantor_buffer_add(buffer, "\\r", 2);
        } else if (byte >= 0x20 && byte <= 0x7e) {
            vantor_buffer_add(buffer, &byte, 1);
        } else {
            char escaped[8];
            // %02x yields two digits for any byte, so 0x07 becomes the four characters \x07. The
            // fixed count of 4 in the add below depends on that width.
            snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
            vantor_buffer_add(buffer, escaped, 4);
        }
    }
    if (length > max_printed_bytes)
        vantor_buffer_add(buffer, "...", 3);
    vantor_buffer_add(buffer, "\"", 1);
}

// The order of the branches matters: the length (CK_ULONG)-1 is caught before the branch that
// reads ulValueLen bytes, where it would run far past the value.
void format_value(vantor_buffer *buffer, const CK_ATTRIBUTE *attr, CK_OBJECT_CLASS klass) {
    const vantor_constant *table = attribute_constant_table(attr);
    if (attr->ulValueLen == static_cast<CK_ULONG>(-1)) {
        vantor_buffer_add(buffer, "(-1) INVALID", -1);
    } else if (table == vantor_constant_categories) {
        // A non-null table implies a readable CK_ULONG, because attribute_constant_table checks
        // pointer and length first. A CKA_CLASS of some other length gets no table and is shown as
        // plain bytes further down.
        format_category(buffer, attribute_ulong(attr));
    } else if (table != nullptr) {
        format_constant(buffer, table, attribute_ulong(attr));
    } else if (attribute_is_printable(attr->type, klass)) {
        // With the length in front, an empty value reads (0) "" while a missing one reads (0)
        // NULL, so the two can be told apart.
        buffer_append_printf(buffer, "(%lu) ", attr->ulValueLen);
        if (attr->pValue == nullptr)
            vantor_buffer_add(buffer, "NULL", 4);
        else
            format_bytes(buffer, static_cast<const unsigned char *>(attr->pValue), attr->ulValueLen);
    } else {
        buffer_append_printf(buffer, "(%lu) NOT-PRINTED", attr->ulValueLen);
    }
}

} // namespace

// Types whose values are harmless to show; everything else may be key material.
bool attribute_is_printable(CK_ATTRIBUTE_TYPE type, CK_OBJECT_CLASS klass) {
    // This is an allow list: a type that is not named here falls to the default and shows only its
    // length, so a new constant stays hidden until it is added. The class matters for CKA_VALUE
    // alone, and the unknown class (CK_ULONG)-1 keeps that value hidden.
    switch (type) {
    case CKA_CLASS:
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_LABEL:
    case CKA_APPLICATION:
    case CKA_OBJECT_ID:
    case CKA_CERTIFICATE_TYPE:
    case CKA_ISSUER:
    case CKA_SERIAL_NUMBER:
    case CKA_AC_ISSUER:
    case CKA_OWNER:
    case CKA_ATTR_TYPES:
    case CKA_TRUSTED:
    case CKA_CERTIFICATE_CATEGORY:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN:
    case CKA_URL:
    case CKA_HASH_OF_SUBJECT_PUBLIC_KEY:
    case CKA_HASH_OF_ISSUER_PUBLIC_KEY:
    case CKA_CHECK_VALUE:
    case CKA_KEY_TYPE:
    case CKA_SUBJECT:
    case CKA_ID:
    case CKA_SENSITIVE:
    case CKA_ENCRYPT:
    case CKA_DECRYPT:
    case CKA_WRAP:
    case CKA_UNWRAP:
    case CKA_SIGN:
    case CKA_SIGN_RECOVER:
    case CKA_VERIFY:
    case CKA_VERIFY_RECOVER:
    case CKA_DERIVE:
    case CKA_START_DATE:
    case CKA_END_DATE:
    case CKA_MODULUS_BITS:
    case CKA_PUBLIC_KEY_INFO:
    case CKA_PRIME_BITS:
    case CKA_VALUE_BITS:
    case CKA_VALUE_LEN:
    case CKA_EXTRACTABLE:
    case CKA_LOCAL:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_KEY_GEN_MECHANISM:
    case CKA_MODIFIABLE:
    case CKA_SECONDARY_AUTH:
    case CKA_AUTH_PIN_FLAGS:
    case CKA_ALWAYS_AUTHENTICATE:
    case CKA_WRAP_WITH_TRUSTED:
    case CKA_HW_FEATURE_TYPE:
    case CKA_RESET_ON_INIT:
    case CKA_HAS_RESET:
    case CKA_PIXEL_X:
    case CKA_PIXEL_Y:
    case CKA_RESOLUTION:
    case CKA_CHAR_ROWS:
    case CKA_CHAR_COLUMNS:
    case CKA_COLOR:
    case CKA_BITS_PER_PIXEL:
    case CKA_CHAR_SETS:
    case CKA_ENCODING_METHODS:
    case CKA_MIME_TYPES:
    case CKA_MECHANISM_TYPE:
    case CKA_REQUIRED_CMS_ATTRIBUTES:
    case CKA_DEFAULT_CMS_ATTRIBUTES:
    case CKA_SUPPORTED_CMS_ATTRIBUTES:
    case CKA_WRAP_TEMPLATE:
    case CKA_UNWRAP_TEMPLATE:
    case CKA_ALLOWED_MECHANISMS:
    case CKA_NSS_URL:
    case CKA_NSS_EMAIL:
    case CKA_NSS_SMIME_INFO:
    case CKA_NSS_SMIME_TIMESTAMP:
    case CKA_NSS_PKCS8_SALT:
    case CKA_NSS_PASSWORD_CHECK:
    case CKA_NSS_EXPIRES:
    case CKA_NSS_KRL:
    case CKA_NSS_PQG_COUNTER:
    case CKA_NSS_PQG_SEED:
    case CKA_NSS_PQG_H:
    case CKA_NSS_PQG_SEED_BITS:
    case CKA_NSS_MODULE_SPEC:
    case CKA_TRUST_DIGITAL_SIGNATURE:
    case CKA_TRUST_NON_REPUDIATION:
    case CKA_TRUST_KEY_ENCIPHERMENT:
    case CKA_TRUST_DATA_ENCIPHERMENT:
    case CKA_TRUST_KEY_AGREEMENT:
    case CKA_TRUST_KEY_CERT_SIGN:
    case CKA_TRUST_CRL_SIGN:
    case CKA_TRUST_SERVER_AUTH:
    case CKA_TRUST_CLIENT_AUTH:
    case CKA_TRUST_CODE_SIGNING:
    case CKA_TRUST_EMAIL_PROTECTION:
    case CKA_TRUST_IPSEC_END_SYSTEM:
    case CKA_TRUST_IPSEC_TUNNEL:
    case CKA_TRUST_IPSEC_USER:
    case CKA_TRUST_TIME_STAMPING:
    case CKA_TRUST_STEP_UP_APPROVED:
    case CKA_CERT_SHA1_HASH:
    case CKA_CERT_MD5_HASH:
    case CKA_X_ASSERTION_TYPE:
    case CKA_X_CERTIFICATE_VALUE:
    case CKA_X_PURPOSE:
    case CKA_X_PEER:
    case CKA_X_DISTRUSTED:
    case CKA_X_CRITICAL:
        return true;
    case CKA_VALUE:
        // A certificate's value is public; any other object's value may be a key.
        return klass == CKO_CERTIFICATE || klass == CKO_X_CERTIFICATE_EXTENSION;
    default:
        return false;
    }
}

// Each test includes the size check, so a caller may hand the attribute to attribute_ulong
// whenever the result is non-null. format_value also compares the result with
// vantor_constant_categories by address, so that table itself must be returned and not a copy.
const vantor_constant *attribute_constant_table(const CK_ATTRIBUTE *attr) {
    if (attribute_is_ulong_of_type(attr, CKA_CLASS))
        return vantor_constant_classes;
    if (attribute_is_ulong_of_type(attr, CKA_X_ASSERTION_TYPE))
        return vantor_constant_asserts;
    if (attribute_is_ulong_of_type(attr, CKA_CERTIFICATE_TYPE))
        return vantor_constant_certs;
    if (attribute_is_ulong_of_type(attr, CKA_CERTIFICATE_CATEGORY))
        return vantor_constant_categories;
    if (attribute_is_ulong_of_type(attr, CKA_KEY_TYPE))
        return vantor_constant_keys;
    if (attribute_is_trust_value(attr))
        return vantor_constant_trusts;
    return nullptr;
}

// The text is first formatted into a temporary heap string, since its length is not known
// beforehand, and then appended through vantor_buffer_add, which measures it and takes care of
// growth and termination.
void buffer_append_printf(vantor_buffer *buffer, const char *format, ...) {
    va_list va;
    va_start(va, format);
    char *text = nullptr;
    int length = vasprintf(&text, format, va);
    va_end(va);
    // After a failure the content of text is not defined, so it must reach neither the add nor the
    // free below.
    if (length < 0)
        vantor_precond_unreachable();
    vantor_buffer_add(buffer, text, -1);
    free(text);
}

// Appends to what the buffer already holds, which lets vantor_attrs_format call it once per entry.
// A three-byte label comes out as { CKA_LABEL = (3) "abc" } when the types table gives that name.
void vantor_attr_format(vantor_buffer *buffer, const CK_ATTRIBUTE *attr, CK_OBJECT_CLASS klass) {
    vantor_buffer_add(buffer, "{ ", 2);
    const char *name = vantor_constant_name(vantor_constant_types, attr->type);
    if (name != nullptr)
        vantor_buffer_add(buffer, name, -1);
    else
        buffer_append_printf(buffer, "CKA_0x%08lX", attr->type);
    vantor_buffer_add(buffer, " = ", 3);
    format_value(buffer, attr, klass);
    vantor_buffer_add(buffer, " }", 2);
}

// A negative count means that the array ends with a terminator and is measured here; otherwise
// exactly count entries are read and no terminator is needed. A null array with a negative count
// gives "(0) [ ]".
void vantor_attrs_format(vantor_buffer *buffer, const CK_ATTRIBUTE *attrs, int count) {
    if (count < 0)
        count = static_cast<int>(vantor_attrs_count(attrs));
    // The class is looked up before any entry is printed, since CKA_CLASS may stand after the
    // CKA_VALUE whose display depends on it. If it is absent or has the wrong size, the class
    // counts as unknown.
    CK_OBJECT_CLASS klass;
    if (count == 0 || !vantor_attrs_findn_ulong(attrs, static_cast<CK_ULONG>(count), CKA_CLASS, &klass))
        klass = static_cast<CK_OBJECT_CLASS>(-1);

    buffer_append_printf(buffer, "(%d) [", count);
    for (int i = 0; i < count; i++) {
        // The blank before the first entry and the comma before later ones give "(2) [ {...},
        // {...} ]" for two entries.
        vantor_buffer_add(buffer, i == 0 ? " " : ", ", -1);
        vantor_attr_format(buffer, attrs + i, klass);
    }
    vantor_buffer_add(buffer, " ]", 2);
}

// The caller owns the returned text and releases it with free, because vantor_buffer_init_null
// sets up the buffer with realloc and free. The 32 is just a starting size that grows on demand.
char *vantor_attr_to_string(const CK_ATTRIBUTE *attr, CK_OBJECT_CLASS klass) {
    vantor_buffer buffer;
    if (!vantor_buffer_init_null(&buffer, 32))
        vantor_precond_unreachable(NULL);
    vantor_attr_format(&buffer, attr, klass);
    // A successful steal leaves the buffer without a block, so the uninit below does not free the
    // text that is returned.
    char *text = static_cast<char *>(vantor_buffer_steal(&buffer, nullptr));
    // After a failed allocation the steal refuses and the block is still the buffer's.
    vantor_buffer_uninit(&buffer);
    return text;
}

// Ownership is as in vantor_attr_to_string, and count follows the rule of vantor_attrs_format,
// with a negative number for a terminated array.
char *vantor_attrs_to_string(const CK_ATTRIBUTE *attrs, int count) {
    vantor_buffer buffer;
    if (!vantor_buffer_init_null(&buffer, 128))
        vantor_precond_unreachable(NULL);
    vantor_attrs_format(&buffer, attrs, count);
    char *text = static_cast<char *>(vantor_buffer_steal(&buffer, nullptr));
    // After a failed allocation the steal refuses and the block is still the buffer's.
    vantor_buffer_uninit(&buffer);
    return text;
}
