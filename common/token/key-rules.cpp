// SPDX-License-Identifier: MIT
// The standard's attribute rules for the objects of tokens of one's own: one row per attribute and the
// classes and key types it belongs to, what each call may give it, its default and whether it changes.
#include "key-rules.h"

#include "vantor-mock/attrs.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

namespace {

// The classes an attribute belongs to, as bits.
// A vendor's class (an NSS trust object) keeps whatever its template gives, with the storage defaults.
constexpr unsigned DATA = 1, CERTIFICATE = 2, PUBLIC = 4, PRIVATE = 8, SECRET = 16, VENDOR = 32;
constexpr unsigned KEYS = PUBLIC | PRIVATE | SECRET, ASYMMETRIC = PUBLIC | PRIVATE;
constexpr unsigned STORAGE = DATA | CERTIFICATE | KEYS | VENDOR;

// The key types (or, for certificates, the certificate types) an attribute belongs to; 0 is any.
constexpr unsigned RSA = 1, EC = 2, EDWARDS = 4, AES = 8, DES = 16, DES2 = 32, DES3 = 64, GENERIC = 128;
constexpr unsigned X509 = 1, ATTRIBUTE_CERT = 2, WTLS = 4;
constexpr unsigned ECS = EC | EDWARDS;

// What an attribute's value is.
enum class Kind : uint8_t { boolean, ulong, bytes, date };

// What the calls may do with an attribute.
constexpr unsigned CREATE_NEEDS = 1;   // C_CreateObject must give it
constexpr unsigned CREATE_REFUSES = 2; // C_CreateObject may not give it (the object holds it otherwise)
constexpr unsigned MADE_REFUSES = 4;   // generation, unwrapping and derivation compute it
constexpr unsigned READ_ONLY = 8;      // no template gives it
constexpr unsigned SETTABLE = 16;      // C_SetAttributeValue and C_CopyObject may change it
constexpr unsigned COPY_SETS = 32;     // C_CopyObject may change it
constexpr unsigned HIDDEN = 64;        // a sensitive or unextractable key's secret part

// The value an object gets when its template leaves the attribute out.
enum class Default : uint8_t { none, no, yes, empty, zero, derived };

struct Row {
    CK_ATTRIBUTE_TYPE type;
    unsigned classes;
    unsigned types;
    Kind kind;
    unsigned rules;
    Default fallback;
};

// Usage attributes default to true for what the class does; CKA_DERIVE to false, as the standard says.
constexpr Row rows[] = {
    {CKA_CLASS, STORAGE, 0, Kind::ulong, 0, Default::none},
    {CKA_TOKEN, STORAGE, 0, Kind::boolean, COPY_SETS, Default::no},
    {CKA_PRIVATE, PRIVATE | SECRET, 0, Kind::boolean, COPY_SETS, Default::yes},
    {CKA_PRIVATE, DATA | CERTIFICATE | PUBLIC | VENDOR, 0, Kind::boolean, COPY_SETS, Default::no},
    {CKA_MODIFIABLE, STORAGE, 0, Kind::boolean, COPY_SETS, Default::yes},
    {CKA_COPYABLE, STORAGE, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_DESTROYABLE, STORAGE, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_LABEL, STORAGE, 0, Kind::bytes, SETTABLE, Default::empty},
    // Data objects.
    {CKA_APPLICATION, DATA, 0, Kind::bytes, SETTABLE, Default::empty},
    {CKA_OBJECT_ID, DATA, 0, Kind::bytes, SETTABLE, Default::empty},
    {CKA_VALUE, DATA, 0, Kind::bytes, SETTABLE, Default::empty},
    // Certificates, and X.509, attribute and WTLS certificates.
    {CKA_CERTIFICATE_TYPE, CERTIFICATE, 0, Kind::ulong, CREATE_NEEDS, Default::none},
    {CKA_TRUSTED, CERTIFICATE, 0, Kind::boolean, SETTABLE, Default::no},
    {CKA_CERTIFICATE_CATEGORY, CERTIFICATE, 0, Kind::ulong, SETTABLE, Default::zero},
    {CKA_CHECK_VALUE, CERTIFICATE, 0, Kind::bytes, 0, Default::none},
    {CKA_START_DATE, CERTIFICATE, 0, Kind::date, SETTABLE, Default::empty},
    {CKA_END_DATE, CERTIFICATE, 0, Kind::date, SETTABLE, Default::empty},
    {CKA_PUBLIC_KEY_INFO, CERTIFICATE, 0, Kind::bytes, 0, Default::empty},
    {CKA_VALUE, CERTIFICATE, 0, Kind::bytes, CREATE_NEEDS, Default::none},
    {CKA_SUBJECT, CERTIFICATE, X509 | WTLS, Kind::bytes, 0, Default::empty},
    {CKA_ID, CERTIFICATE, X509, Kind::bytes, SETTABLE, Default::empty},
    {CKA_ISSUER, CERTIFICATE, X509 | WTLS, Kind::bytes, 0, Default::empty},
    {CKA_SERIAL_NUMBER, CERTIFICATE, X509 | ATTRIBUTE_CERT, Kind::bytes, 0, Default::empty},
    {CKA_URL, CERTIFICATE, X509 | WTLS, Kind::bytes, 0, Default::empty},
    {CKA_HASH_OF_SUBJECT_PUBLIC_KEY, CERTIFICATE, X509 | WTLS, Kind::bytes, 0, Default::empty},
    {CKA_HASH_OF_ISSUER_PUBLIC_KEY, CERTIFICATE, X509 | WTLS, Kind::bytes, 0, Default::empty},
    {CKA_JAVA_MIDP_SECURITY_DOMAIN, CERTIFICATE, X509, Kind::ulong, 0, Default::zero},
    {CKA_NAME_HASH_ALGORITHM, CERTIFICATE, X509 | WTLS, Kind::ulong, 0, Default::none},
    {CKA_OWNER, CERTIFICATE, ATTRIBUTE_CERT, Kind::bytes, CREATE_NEEDS, Default::none},
    {CKA_AC_ISSUER, CERTIFICATE, ATTRIBUTE_CERT, Kind::bytes, 0, Default::empty},
    {CKA_ATTR_TYPES, CERTIFICATE, ATTRIBUTE_CERT, Kind::bytes, 0, Default::empty},
    // Every key.
    {CKA_KEY_TYPE, KEYS, 0, Kind::ulong, 0, Default::none},
    {CKA_ID, KEYS, 0, Kind::bytes, SETTABLE, Default::empty},
    {CKA_START_DATE, KEYS, 0, Kind::date, SETTABLE, Default::empty},
    {CKA_END_DATE, KEYS, 0, Kind::date, SETTABLE, Default::empty},
    {CKA_DERIVE, KEYS, 0, Kind::boolean, SETTABLE, Default::no},
    {CKA_LOCAL, KEYS, 0, Kind::boolean, READ_ONLY, Default::derived},
    {CKA_KEY_GEN_MECHANISM, KEYS, 0, Kind::ulong, READ_ONLY, Default::derived},
    {CKA_ALLOWED_MECHANISMS, KEYS, 0, Kind::bytes, 0, Default::none},
    // Public keys.
    {CKA_SUBJECT, PUBLIC | PRIVATE, 0, Kind::bytes, SETTABLE, Default::empty},
    {CKA_ENCRYPT, PUBLIC | SECRET, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_VERIFY, PUBLIC | SECRET, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_VERIFY_RECOVER, PUBLIC, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_WRAP, PUBLIC | SECRET, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_TRUSTED, PUBLIC | SECRET, 0, Kind::boolean, SETTABLE, Default::no},
    {CKA_PUBLIC_KEY_INFO, ASYMMETRIC, 0, Kind::bytes, 0, Default::empty},
    // Private and secret keys.
    {CKA_SENSITIVE, PRIVATE | SECRET, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_DECRYPT, PRIVATE | SECRET, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_SIGN, PRIVATE | SECRET, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_SIGN_RECOVER, PRIVATE, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_UNWRAP, PRIVATE | SECRET, 0, Kind::boolean, SETTABLE, Default::yes},
    {CKA_EXTRACTABLE, PRIVATE | SECRET, 0, Kind::boolean, SETTABLE, Default::no},
    {CKA_ALWAYS_SENSITIVE, PRIVATE | SECRET, 0, Kind::boolean, READ_ONLY, Default::derived},
    {CKA_NEVER_EXTRACTABLE, PRIVATE | SECRET, 0, Kind::boolean, READ_ONLY, Default::derived},
    {CKA_WRAP_WITH_TRUSTED, PRIVATE | SECRET, 0, Kind::boolean, SETTABLE, Default::no},
    {CKA_ALWAYS_AUTHENTICATE, PRIVATE, 0, Kind::boolean, 0, Default::no},
    {CKA_CHECK_VALUE, SECRET, 0, Kind::bytes, 0, Default::none},
    // RSA keys.
    {CKA_MODULUS, PUBLIC, RSA, Kind::bytes, CREATE_NEEDS | MADE_REFUSES, Default::none},
    {CKA_MODULUS_BITS, PUBLIC, RSA, Kind::ulong, CREATE_REFUSES, Default::none},
    {CKA_PUBLIC_EXPONENT, PUBLIC, RSA, Kind::bytes, CREATE_NEEDS, Default::none},
    {CKA_MODULUS, PRIVATE, RSA, Kind::bytes, CREATE_NEEDS | MADE_REFUSES, Default::none},
    {CKA_PUBLIC_EXPONENT, PRIVATE, RSA, Kind::bytes, CREATE_NEEDS | MADE_REFUSES, Default::none},
    {CKA_PRIVATE_EXPONENT, PRIVATE, RSA, Kind::bytes, CREATE_NEEDS | MADE_REFUSES | HIDDEN, Default::none},
    {CKA_PRIME_1, PRIVATE, RSA, Kind::bytes, MADE_REFUSES | HIDDEN, Default::none},
    {CKA_PRIME_2, PRIVATE, RSA, Kind::bytes, MADE_REFUSES | HIDDEN, Default::none},
    {CKA_EXPONENT_1, PRIVATE, RSA, Kind::bytes, MADE_REFUSES | HIDDEN, Default::none},
    {CKA_EXPONENT_2, PRIVATE, RSA, Kind::bytes, MADE_REFUSES | HIDDEN, Default::none},
    {CKA_COEFFICIENT, PRIVATE, RSA, Kind::bytes, MADE_REFUSES | HIDDEN, Default::none},
    // EC and Edwards keys: the public key's parameters name the curve to generate on.
    {CKA_EC_PARAMS, PUBLIC, ECS, Kind::bytes, CREATE_NEEDS, Default::none},
    {CKA_EC_POINT, PUBLIC, ECS, Kind::bytes, CREATE_NEEDS | MADE_REFUSES, Default::none},
    {CKA_EC_PARAMS, PRIVATE, ECS, Kind::bytes, CREATE_NEEDS | MADE_REFUSES, Default::none},
    {CKA_VALUE, PRIVATE, ECS, Kind::bytes, CREATE_NEEDS | MADE_REFUSES | HIDDEN, Default::none},
    // Secret keys: the length is computed from the value, or asked for on generation and derivation.
    {CKA_VALUE, SECRET, 0, Kind::bytes, CREATE_NEEDS | MADE_REFUSES | HIDDEN, Default::none},
    {CKA_VALUE_LEN, SECRET, 0, Kind::ulong, CREATE_REFUSES, Default::derived},
};
constexpr size_t n_rows = sizeof rows / sizeof rows[0];

constexpr CK_BBOOL TRUE_VALUE = CK_TRUE;
constexpr CK_BBOOL FALSE_VALUE = CK_FALSE;
constexpr CK_ULONG ZERO_VALUE = 0;

unsigned class_bit(CK_OBJECT_CLASS object_class) {
    switch (object_class) {
    case CKO_DATA:
        return DATA;
    case CKO_CERTIFICATE:
        return CERTIFICATE;
    case CKO_PUBLIC_KEY:
        return PUBLIC;
    case CKO_PRIVATE_KEY:
        return PRIVATE;
    case CKO_SECRET_KEY:
        return SECRET;
    default:
        return object_class >= CKO_VENDOR_DEFINED ? VENDOR : 0;
    }
}

unsigned key_type_bit(CK_KEY_TYPE key_type) {
    switch (key_type) {
    case CKK_RSA:
        return RSA;
    case CKK_EC:
        return EC;
    case CKK_EC_EDWARDS:
        return EDWARDS;
    case CKK_AES:
        return AES;
    case CKK_DES:
        return DES;
    case CKK_DES2:
        return DES2;
    case CKK_DES3:
        return DES3;
    case CKK_GENERIC_SECRET:
        return GENERIC;
    default:
        return 0;
    }
}

unsigned certificate_type_bit(CK_CERTIFICATE_TYPE type) {
    switch (type) {
    case CKC_X_509:
        return X509;
    case CKC_X_509_ATTR_CERT:
        return ATTRIBUTE_CERT;
    case CKC_WTLS:
        return WTLS;
    default:
        return 0;
    }
}

// The key type a generation mechanism makes, or 0.
CK_KEY_TYPE generated_type(CK_MECHANISM_TYPE mechanism) {
    switch (mechanism) {
    case CKM_RSA_PKCS_KEY_PAIR_GEN:
        return CKK_RSA;
    case CKM_EC_KEY_PAIR_GEN:
        return CKK_EC;
    case CKM_EC_EDWARDS_KEY_PAIR_GEN:
        return CKK_EC_EDWARDS;
    case CKM_AES_KEY_GEN:
        return CKK_AES;
    case CKM_DES_KEY_GEN:
        return CKK_DES;
    case CKM_DES2_KEY_GEN:
        return CKK_DES2;
    case CKM_DES3_KEY_GEN:
        return CKK_DES3;
    case CKM_GENERIC_SECRET_KEY_GEN:
        return CKK_GENERIC_SECRET;
    default:
        return CK_UNAVAILABLE_INFORMATION;
    }
}

// The row of type for an object of the class and key (or certificate) type, or null.
const Row *find_row(CK_ATTRIBUTE_TYPE type, unsigned object_class, unsigned sub_type) {
    for (const Row &row : rows) {
        if (row.type == type && (row.classes & object_class) != 0 &&
            (row.types == 0 || (row.types & sub_type) != 0))
            return &row;
    }
    return nullptr;
}

// Vendor attributes are the application's own; the rules leave them as they are.
bool vendor_attribute(CK_ATTRIBUTE_TYPE type) {
    return type >= CKA_VENDOR_DEFINED;
}

bool value_fits(const Row &row, const CK_ATTRIBUTE &attr) {
    if (attr.ulValueLen != 0 && attr.pValue == nullptr)
        return false;
    switch (row.kind) {
    case Kind::boolean:
        return attr.ulValueLen == sizeof(CK_BBOOL);
    case Kind::ulong:
        return attr.ulValueLen == sizeof(CK_ULONG);
    case Kind::date:
        return attr.ulValueLen == 0 || attr.ulValueLen == sizeof(CK_DATE);
    case Kind::bytes:
        return true;
    }
    return false;
}

// The value lengths a secret key type allows: exactly those, or at least one byte for generic secrets.
bool secret_length_fits(CK_KEY_TYPE key_type, CK_ULONG length) {
    switch (key_type) {
    case CKK_AES:
        return length == 16 || length == 24 || length == 32;
    case CKK_DES:
        return length == 8;
    case CKK_DES2:
        return length == 16;
    case CKK_DES3:
        return length == 24;
    default:
        return length > 0;
    }
}

bool bool_of(const CK_ATTRIBUTE *attr) {
    return attr->ulValueLen == sizeof(CK_BBOOL) && attr->pValue != nullptr &&
           *static_cast<const CK_BBOOL *>(attr->pValue) != CK_FALSE;
}

// The flag of an object, or fallback when it has none.
bool flag_of(const CK_ATTRIBUTE *attrs, CK_ATTRIBUTE_TYPE type, bool fallback) {
    CK_BBOOL value = CK_FALSE;
    if (!vantor_attrs_find_bool(attrs, type, &value))
        return fallback;
    return value != CK_FALSE;
}

// The one ulong value of type given by the template and the material: CKR_OK with *found, or
// CKR_ATTRIBUTE_VALUE_INVALID for a value of another size, CKR_TEMPLATE_INCONSISTENT when they differ.
CK_RV ulong_given(const NewObject &object, CK_ATTRIBUTE_TYPE type, bool *found, CK_ULONG *value) {
    *found = false;
    for (CK_ULONG i = 0; i < object.count; i++) {
        const CK_ATTRIBUTE &attr = object.templ[i];
        if (attr.type != type)
            continue;
        if (attr.pValue == nullptr || attr.ulValueLen != sizeof(CK_ULONG))
            return CKR_ATTRIBUTE_VALUE_INVALID;
        CK_ULONG given = 0;
        memcpy(&given, attr.pValue, sizeof given);
        if (*found && given != *value)
            return CKR_TEMPLATE_INCONSISTENT;
        *found = true;
        *value = given;
    }
    CK_ULONG computed = 0;
    if (object.material != nullptr && vantor_attrs_find_ulong(object.material, type, &computed)) {
        if (*found && computed != *value)
            return CKR_TEMPLATE_INCONSISTENT;
        *found = true;
        *value = computed;
    }
    return CKR_OK;
}

// Room for the new object's entries before they are packed into one block.
class Entries {
  public:
    explicit Entries(CK_ULONG room) : room_(room) {
        list_ = static_cast<CK_ATTRIBUTE *>(calloc(room > 0 ? room : 1, sizeof(CK_ATTRIBUTE)));
    }
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;
    ~Entries() { free(list_); }
    bool ready() const { return list_ != nullptr; }
    // Adds the entry, or replaces the value of the entry of its type already there.
    void put(CK_ATTRIBUTE_TYPE type, const void *value, CK_ULONG length) {
        CK_ATTRIBUTE *at = vantor_attrs_findn(list_, used_, type);
        if (at == nullptr && used_ < room_)
            at = &list_[used_++];
        if (at != nullptr)
            *at = {type, const_cast<void *>(value), length};
    }
    const CK_ATTRIBUTE *find(CK_ATTRIBUTE_TYPE type) const { return vantor_attrs_findn(list_, used_, type); }
    CK_ATTRIBUTE *pack() const { return vantor_attrs_packn(list_, used_, true); }

  private:
    CK_ATTRIBUTE *list_;
    CK_ULONG used_ = 0;
    CK_ULONG room_;
};

// Puts the default of every row of the class and type that the entries do not hold yet.
void put_defaults(Entries &entries, unsigned class_bits, unsigned sub_bits) {
    for (const Row &row : rows) {
        if (!(row.classes & class_bits) || (row.types != 0 && !(row.types & sub_bits)) ||
            entries.find(row.type))
            continue;
        switch (row.fallback) {
        case Default::none:
        case Default::derived:
            break;
        case Default::no:
            entries.put(row.type, &FALSE_VALUE, sizeof FALSE_VALUE);
            break;
        case Default::yes:
            entries.put(row.type, &TRUE_VALUE, sizeof TRUE_VALUE);
            break;
        case Default::empty:
            entries.put(row.type, nullptr, 0);
            break;
        case Default::zero:
            entries.put(row.type, &ZERO_VALUE, sizeof ZERO_VALUE);
            break;
        }
    }
}

// Whether a template entry that a row allows may be given by a call of this origin.
CK_RV origin_allows(const Row &row, Origin origin) {
    if (row.rules & READ_ONLY)
        return CKR_ATTRIBUTE_READ_ONLY;
    if (origin == Origin::created && (row.rules & CREATE_REFUSES))
        return CKR_TEMPLATE_INCONSISTENT;
    if (origin != Origin::created && (row.rules & MADE_REFUSES))
        return CKR_TEMPLATE_INCONSISTENT;
    return CKR_OK;
}

} // namespace

CK_RV own_object_attributes(const NewObject &object, CK_ATTRIBUTE **attrs) {
    // The class: the call's, the template's and the material's must agree.
    bool found = false;
    CK_ULONG object_class = object.object_class;
    CK_RV rv = ulong_given(object, CKA_CLASS, &found, &object_class);
    if (rv != CKR_OK)
        return rv;
    if (found && object.object_class != 0 && object_class != object.object_class)
        return CKR_TEMPLATE_INCONSISTENT;
    if (!found && object.object_class == 0)
        return CKR_TEMPLATE_INCOMPLETE;
    const unsigned class_bits = class_bit(object_class);
    if (class_bits == 0)
        return object.object_class != 0 ? CKR_TEMPLATE_INCONSISTENT : CKR_ATTRIBUTE_VALUE_INVALID;

    // The key type (a generation's comes from its mechanism) or the certificate type.
    CK_ULONG sub_type = CK_UNAVAILABLE_INFORMATION;
    unsigned sub_bits = 0;
    if (class_bits & KEYS) {
        if (object.origin == Origin::generated)
            sub_type = generated_type(object.mechanism);
        const CK_ULONG made_type = sub_type;
        rv = ulong_given(object, CKA_KEY_TYPE, &found, &sub_type);
        if (rv != CKR_OK)
            return rv;
        if (made_type != CK_UNAVAILABLE_INFORMATION && sub_type != made_type)
            return CKR_TEMPLATE_INCONSISTENT;
        if (!found && made_type == CK_UNAVAILABLE_INFORMATION) {
            // A derived secret is a generic secret unless the template says otherwise.
            if (object.origin != Origin::derived)
                return CKR_TEMPLATE_INCOMPLETE;
            sub_type = CKK_GENERIC_SECRET;
        }
        sub_bits = key_type_bit(sub_type);
        if (sub_bits == 0)
            return made_type != CK_UNAVAILABLE_INFORMATION ? CKR_TEMPLATE_INCONSISTENT
                                                           : CKR_ATTRIBUTE_VALUE_INVALID;
        const bool secret_type = (sub_bits & (AES | DES | DES2 | DES3 | GENERIC)) != 0;
        if (secret_type != (class_bits == SECRET))
            return CKR_TEMPLATE_INCONSISTENT;
    } else if (class_bits == CERTIFICATE) {
        rv = ulong_given(object, CKA_CERTIFICATE_TYPE, &found, &sub_type);
        if (rv != CKR_OK)
            return rv;
        if (!found)
            return CKR_TEMPLATE_INCOMPLETE;
        sub_bits = certificate_type_bit(sub_type);
        if (sub_bits == 0)
            return CKR_ATTRIBUTE_VALUE_INVALID;
    }

    // Each template entry: known to the class, of its type's size, and allowed to this call.
    for (CK_ULONG i = 0; i < object.count; i++) {
        const CK_ATTRIBUTE &attr = object.templ[i];
        if (attr.type == CKA_INVALID || vendor_attribute(attr.type))
            continue;
        const Row *row = find_row(attr.type, class_bits, sub_bits);
        if (row == nullptr && class_bits == VENDOR)
            continue;
        if (row == nullptr)
            return CKR_ATTRIBUTE_TYPE_INVALID;
        if (!value_fits(*row, attr))
            return CKR_ATTRIBUTE_VALUE_INVALID;
        rv = origin_allows(*row, object.origin);
        if (rv != CKR_OK)
            return rv;
        // Trust is the security officer's to give.
        if (attr.type == CKA_TRUSTED && bool_of(&attr) && !object.security_officer)
            return CKR_ATTRIBUTE_READ_ONLY;
        if (attr.type == CKA_VALUE && class_bits == SECRET && !secret_length_fits(sub_type, attr.ulValueLen))
            return CKR_ATTRIBUTE_VALUE_INVALID;
    }

    const CK_ULONG n_material = vantor_attrs_count(object.material);
    Entries entries(object.count + n_material + n_rows);
    if (!entries.ready())
        return CKR_HOST_MEMORY;
    for (CK_ULONG i = 0; i < object.count; i++) {
        if (object.templ[i].type != CKA_INVALID)
            entries.put(object.templ[i].type, object.templ[i].pValue, object.templ[i].ulValueLen);
    }
    for (CK_ULONG i = 0; i < n_material; i++)
        entries.put(object.material[i].type, object.material[i].pValue, object.material[i].ulValueLen);
    entries.put(CKA_CLASS, &object_class, sizeof object_class);
    if (class_bits & KEYS)
        entries.put(CKA_KEY_TYPE, &sub_type, sizeof sub_type);

    // What C_CreateObject must give; the other calls' material comes from their mechanism.
    if (object.origin == Origin::created) {
        for (const Row &row : rows) {
            if ((row.rules & CREATE_NEEDS) && (row.classes & class_bits) &&
                (row.types == 0 || (row.types & sub_bits)) && entries.find(row.type) == nullptr)
                return CKR_TEMPLATE_INCOMPLETE;
        }
    }

    // A secret's value, whoever gave it, fits its key type; its length is the value's.
    CK_ULONG value_len = 0;
    if (class_bits == SECRET) {
        const CK_ATTRIBUTE *value = entries.find(CKA_VALUE);
        if (value != nullptr) {
            if (!secret_length_fits(sub_type, value->ulValueLen))
                return CKR_TEMPLATE_INCONSISTENT;
            value_len = value->ulValueLen;
            const CK_ATTRIBUTE *asked = entries.find(CKA_VALUE_LEN);
            CK_ULONG asked_len = 0;
            if (asked != nullptr && asked->ulValueLen == sizeof asked_len) {
                memcpy(&asked_len, asked->pValue, sizeof asked_len);
                if (asked_len != value_len)
                    return CKR_TEMPLATE_INCONSISTENT;
            }
            entries.put(CKA_VALUE_LEN, &value_len, sizeof value_len);
        }
    }

    // The defaults, and what follows from how the key came to be.
    const bool local = object.origin == Origin::generated;
    const CK_BBOOL local_value = local ? CK_TRUE : CK_FALSE;
    const CK_ULONG mechanism = local ? object.mechanism : CK_UNAVAILABLE_INFORMATION;
    put_defaults(entries, class_bits, sub_bits);
    if (class_bits & KEYS) {
        entries.put(CKA_LOCAL, &local_value, sizeof local_value);
        entries.put(CKA_KEY_GEN_MECHANISM, &mechanism, sizeof mechanism);
    }
    // A key keeps "always sensitive" and "never extractable" only while nobody saw its value: a
    // generated key from the start, a derived one while its base key did, others never.
    CK_BBOOL always_sensitive = CK_FALSE;
    CK_BBOOL never_extractable = CK_FALSE;
    if (class_bits & (PRIVATE | SECRET)) {
        const CK_ATTRIBUTE *sensitive = entries.find(CKA_SENSITIVE);
        const CK_ATTRIBUTE *extractable = entries.find(CKA_EXTRACTABLE);
        bool kept = local;
        if (object.origin == Origin::derived && object.base != nullptr)
            kept = true;
        bool base_sensitive = true, base_unextracted = true;
        if (object.origin == Origin::derived && object.base != nullptr) {
            base_sensitive = flag_of(object.base, CKA_ALWAYS_SENSITIVE, false);
            base_unextracted = flag_of(object.base, CKA_NEVER_EXTRACTABLE, false);
        }
        if (kept && sensitive != nullptr && bool_of(sensitive) && base_sensitive)
            always_sensitive = CK_TRUE;
        if (kept && extractable != nullptr && !bool_of(extractable) && base_unextracted)
            never_extractable = CK_TRUE;
        entries.put(CKA_ALWAYS_SENSITIVE, &always_sensitive, sizeof always_sensitive);
        entries.put(CKA_NEVER_EXTRACTABLE, &never_extractable, sizeof never_extractable);
    }

    CK_ATTRIBUTE *made = entries.pack();
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    *attrs = made;
    return CKR_OK;
}

CK_RV own_file_object(const CK_ATTRIBUTE *given, CK_ATTRIBUTE **attrs) {
    CK_ULONG object_class = 0;
    const unsigned class_bits =
        vantor_attrs_find_ulong(given, CKA_CLASS, &object_class) ? class_bit(object_class) : 0;
    unsigned sub_bits = 0;
    CK_ULONG sub_type = 0;
    if ((class_bits & KEYS) && vantor_attrs_find_ulong(given, CKA_KEY_TYPE, &sub_type))
        sub_bits = key_type_bit(sub_type);
    else if (class_bits == CERTIFICATE && vantor_attrs_find_ulong(given, CKA_CERTIFICATE_TYPE, &sub_type))
        sub_bits = certificate_type_bit(sub_type);

    const CK_ULONG n_given = vantor_attrs_count(given);
    Entries entries(n_given + n_rows + 5);
    if (!entries.ready())
        return CKR_HOST_MEMORY;
    for (CK_ULONG i = 0; i < n_given; i++)
        entries.put(given[i].type, given[i].pValue, given[i].ulValueLen);
    // Only classes and types the rules know get their defaults; the file's own lines always stand.
    if (class_bits != 0 && class_bits != VENDOR &&
        ((class_bits & (KEYS | CERTIFICATE)) == 0 || sub_bits != 0)) {
        // On the token, and private only as the file says, as its objects always were.
        if (entries.find(CKA_TOKEN) == nullptr)
            entries.put(CKA_TOKEN, &TRUE_VALUE, sizeof TRUE_VALUE);
        if (entries.find(CKA_PRIVATE) == nullptr)
            entries.put(CKA_PRIVATE, &FALSE_VALUE, sizeof FALSE_VALUE);
        put_defaults(entries, class_bits, sub_bits);
        // Written in a file, the key was not made on the token and its value was seen.
        static const CK_ULONG unavailable = CK_UNAVAILABLE_INFORMATION;
        if (class_bits & KEYS) {
            if (entries.find(CKA_LOCAL) == nullptr)
                entries.put(CKA_LOCAL, &FALSE_VALUE, sizeof FALSE_VALUE);
            if (entries.find(CKA_KEY_GEN_MECHANISM) == nullptr)
                entries.put(CKA_KEY_GEN_MECHANISM, &unavailable, sizeof unavailable);
        }
        if (class_bits & (PRIVATE | SECRET)) {
            if (entries.find(CKA_ALWAYS_SENSITIVE) == nullptr)
                entries.put(CKA_ALWAYS_SENSITIVE, &FALSE_VALUE, sizeof FALSE_VALUE);
            if (entries.find(CKA_NEVER_EXTRACTABLE) == nullptr)
                entries.put(CKA_NEVER_EXTRACTABLE, &FALSE_VALUE, sizeof FALSE_VALUE);
        }
    }
    CK_ATTRIBUTE *made = entries.pack();
    if (made == nullptr)
        return CKR_HOST_MEMORY;
    *attrs = made;
    return CKR_OK;
}

CK_RV own_attribute_readable(const CK_ATTRIBUTE *object, CK_ATTRIBUTE_TYPE type) {
    CK_ULONG object_class = 0;
    CK_ULONG key_type = 0;
    if (!vantor_attrs_find_ulong(object, CKA_CLASS, &object_class) ||
        !vantor_attrs_find_ulong(object, CKA_KEY_TYPE, &key_type))
        return CKR_OK;
    const Row *row = find_row(type, class_bit(object_class), key_type_bit(key_type));
    if (row == nullptr || !(row->rules & HIDDEN))
        return CKR_OK;
    // A key that lacks the flags (one written in the token file) keeps its secret parts hidden.
    if (flag_of(object, CKA_SENSITIVE, true) || !flag_of(object, CKA_EXTRACTABLE, false))
        return CKR_ATTRIBUTE_SENSITIVE;
    return CKR_OK;
}

CK_RV own_object_changeable(const CK_ATTRIBUTE *object, const CK_ATTRIBUTE *templ, CK_ULONG count,
                            bool copying) {
    if (copying && !flag_of(object, CKA_COPYABLE, true))
        return CKR_ACTION_PROHIBITED;
    if (!copying && !flag_of(object, CKA_MODIFIABLE, true))
        return CKR_ACTION_PROHIBITED;
    CK_ULONG object_class = 0;
    CK_ULONG sub_type = 0;
    vantor_attrs_find_ulong(object, CKA_CLASS, &object_class);
    const unsigned class_bits = class_bit(object_class);
    unsigned sub_bits = 0;
    if (class_bits & KEYS) {
        vantor_attrs_find_ulong(object, CKA_KEY_TYPE, &sub_type);
        sub_bits = key_type_bit(sub_type);
    } else if (class_bits == CERTIFICATE) {
        vantor_attrs_find_ulong(object, CKA_CERTIFICATE_TYPE, &sub_type);
        sub_bits = certificate_type_bit(sub_type);
    }
    // An object of a class the rules do not know (one from the token file) or a vendor's class changes
    // as it always did.
    if (class_bits == 0 || class_bits == VENDOR)
        return CKR_OK;

    for (CK_ULONG i = 0; i < count; i++) {
        const CK_ATTRIBUTE &attr = templ[i];
        if (attr.type == CKA_INVALID || vendor_attribute(attr.type))
            continue;
        const Row *row = find_row(attr.type, class_bits, sub_bits);
        if (row == nullptr)
            return CKR_ATTRIBUTE_TYPE_INVALID;
        if (!value_fits(*row, attr))
            return CKR_ATTRIBUTE_VALUE_INVALID;
        const CK_ATTRIBUTE *held = vantor_attrs_find(object, attr.type);
        if (held != nullptr &&
            vantor_attr_match_value(held, attr.pValue, static_cast<ssize_t>(attr.ulValueLen)))
            continue; // the value it has already
        if (!(row->rules & SETTABLE) && !(copying && (row->rules & COPY_SETS)))
            return CKR_ATTRIBUTE_READ_ONLY;
        const bool wanted = row->kind == Kind::boolean && bool_of(&attr);
        switch (attr.type) {
        case CKA_SENSITIVE: // may only become true
        case CKA_WRAP_WITH_TRUSTED:
            if (!wanted && flag_of(object, attr.type, false))
                return CKR_ATTRIBUTE_READ_ONLY;
            break;
        case CKA_EXTRACTABLE: // may only become false
        case CKA_COPYABLE:
            if (wanted && !flag_of(object, attr.type, true))
                return CKR_ATTRIBUTE_READ_ONLY;
            break;
        case CKA_TRUSTED: // the security officer's to give
            if (wanted)
                return CKR_ATTRIBUTE_READ_ONLY;
            break;
        default:
            break;
        }
    }
    return CKR_OK;
}

CK_RV own_object_destroyable(const CK_ATTRIBUTE *object) {
    return flag_of(object, CKA_DESTROYABLE, true) ? CKR_OK : CKR_ACTION_PROHIBITED;
}

CK_RV own_key_usage(const CK_ATTRIBUTE *key, CK_ATTRIBUTE_TYPE usage) {
    CK_ULONG object_class = 0;
    if (!vantor_attrs_find_ulong(key, CKA_CLASS, &object_class) || !(class_bit(object_class) & KEYS))
        return CKR_KEY_TYPE_INCONSISTENT;
    return flag_of(key, usage, false) ? CKR_OK : CKR_KEY_FUNCTION_NOT_PERMITTED;
}

CK_RV own_key_wrappable(const CK_ATTRIBUTE *key, const CK_ATTRIBUTE *wrapping_key) {
    CK_ULONG object_class = 0;
    if (!vantor_attrs_find_ulong(key, CKA_CLASS, &object_class) ||
        !(class_bit(object_class) & (PRIVATE | SECRET)))
        return CKR_KEY_NOT_WRAPPABLE;
    if (!flag_of(key, CKA_EXTRACTABLE, false))
        return CKR_KEY_UNEXTRACTABLE;
    if (flag_of(key, CKA_WRAP_WITH_TRUSTED, false) && !flag_of(wrapping_key, CKA_TRUSTED, false))
        return CKR_KEY_NOT_WRAPPABLE;
    return CKR_OK;
}

} // namespace vantor_mock
