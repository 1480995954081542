// SPDX-License-Identifier: MIT
// Key generation, wrapping, unwrapping and derivation with the generate, wrap and derive mechanisms.
// Defines C_GenerateKey, C_GenerateKeyPair, C_WrapKey, C_UnwrapKey and C_DeriveKey.
#include "crypto.h"
#include "internal.h"
#include "key-rules.h"
#include "libcrypto.h"
#include "own-objects.h"
#include "tokens.h"

#include <memory>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

namespace {

// Mechanism parameters, compared byte for byte; the generate parameter includes its zero byte.
constexpr CK_BYTE GENERATE_PARAMETER[] = "generate";
// Spelled out character by character so that the array holds exactly four bytes. A caller who
// passes "wrap" with its terminating zero sends five bytes and is refused, while the generate
// parameter is nine bytes because its string literal keeps the zero.
constexpr CK_BYTE WRAP_PARAMETER[] = {'w', 'r', 'a', 'p'};
constexpr CK_BYTE DERIVE_PARAMETER[] = {'d', 'e', 'r', 'i', 'v', 'e'};

// Values given to new keys.
constexpr CK_BYTE GENERATED_VALUE[] = {'s', 'p', 'r', 'o', 'u', 't', 'i', 'n', 'g'};
// Seven bytes without a terminator, as GENERATED_VALUE is nine, so sizeof gives the length of the
// CKA_VALUE directly.
constexpr CK_BYTE DERIVED_VALUE[] = {'b', 'r', 'a', 'n', 'c', 'h', 'y'};

// N comes from the array's type, so the expected length cannot drift from the constant. The length
// is compared before memcmp, which therefore reads no more than the caller declared, and a null
// parameter is a mismatch.
template <size_t N> bool parameter_is(const CK_MECHANISM *mechanism, const CK_BYTE (&expected)[N]) {
    return mechanism->pParameter != nullptr && mechanism->ulParameterLen == N &&
           memcmp(mechanism->pParameter, expected, N) == 0;
}

// Resolves a key the way the wrap calls answer: an unknown handle names a bad wrapping key.
CK_RV resolve_wrapping(Session *sess, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE **attrs) REQUIRES(module_mutex) {
    // Just the unknown-handle answer is translated; other failures pass unchanged. The mock path
    // of C_WrapKey resolves the key to be wrapped this way too, so a bad handle for either key
    // gives the same code there.
    CK_RV rv = lookup_object(sess, handle, attrs, nullptr);
    return rv == CKR_OBJECT_HANDLE_INVALID ? CKR_WRAPPING_KEY_HANDLE_INVALID : rv;
}

// A new key: the caller's template, then CKA_VALUE, which replaces the first one the template
// carried. Done as one build over a copy of the template, so a failed build leaves nothing to undo.
AttrsPtr build_key(CK_ATTRIBUTE_PTR tmpl, CK_ULONG count, const CK_BYTE *value, CK_ULONG value_len) {
    // The value count stands for "no CKA_VALUE found". A template of class, value, label gives at
    // 1 and total 3, so the value is replaced in place; one of class, label gives at 2 and total
    // 3, so the value is appended.
    CK_ULONG at = count;
    for (CK_ULONG i = 0; i < count; i++) {
        if (tmpl[i].type == CKA_VALUE) {
            at = i;
            break;
        }
    }
    // Never 0: an empty template has at equal to count and still gets one entry for the value. A
    // null from calloc therefore does mean that memory ran out.
    const CK_ULONG total = at == count ? count + 1 : count;
    auto *entries = static_cast<CK_ATTRIBUTE *>(calloc(total, sizeof(CK_ATTRIBUTE)));
    if (entries == nullptr)
        return AttrsPtr();
    // A shallow copy: the entries still point at the caller's values, which is why the cleanup
    // below frees the array and nothing inside it. The caller's own template stays untouched when
    // its value entry is replaced.
    memcpy(entries, tmpl, count * sizeof(CK_ATTRIBUTE));
    entries[at] = {CKA_VALUE, const_cast<CK_BYTE *>(value), value_len};
    // The source array is freed whether or not the build worked. A failed build comes back as an
    // empty pointer, which the callers turn into CKR_HOST_MEMORY.
    AttrsPtr attrs(vantor_attrs_buildn(nullptr, entries, total));
    free(entries);
    return attrs;
}

// Builds and stores one key; the handle is issued only when the key has been built.
CK_RV make_key(Session *sess, CK_ATTRIBUTE_PTR tmpl, CK_ULONG count, const CK_BYTE *value, CK_ULONG value_len,
               CK_OBJECT_HANDLE_PTR key) REQUIRES(module_mutex) {
    AttrsPtr attrs = build_key(tmpl, count, value, value_len);
    if (!attrs)
        return CKR_HOST_MEMORY;
    // release() hands the attributes to store_object, so nothing here frees them afterwards, not
    // even when storing fails.
    return store_object(sess, attrs.release(), key);
}

// Tokens of one's own: the checks run under the lock, the cryptography after it (pending_work), on
// copies of the keys' attributes, and the new objects are stored under the lock taken again.

// The call whose work runs once the lock is let go; the caller's arguments stay valid until it returns.
struct PendingKeys {
    // The handle and not the Session pointer, because the session may be closed while the lock is
    // free; store_made looks it up again before it stores anything.
    CK_SESSION_HANDLE session;
    const CK_MECHANISM *mechanism;
    // Slot 0 holds the single template, or the public key's for a pair; slot 1 holds the private
    // key's. The counts and handles follow the same order, and the wrap call leaves all three
    // empty.
    const CK_ATTRIBUTE *templ[2];
    CK_ULONG count[2];
    CK_OBJECT_HANDLE *handles[2];
    // Read under the lock when the call is checked and carried along, since the work builds
    // attributes at a time when it may not look at the token.
    bool security_officer;
    // Copies of the keys the work uses: the wrapping key and the key (wrap), the unwrapping key
    // (unwrap), the base key (derive).
    CK_ATTRIBUTE *keys[2];
    // The wrapped bytes for an unwrap; null and 0 for the other calls. The two output fields after
    // it serve the wrap call alone.
    const CK_BYTE *in;
    CK_ULONG in_len;
    CK_BYTE *out;
    CK_ULONG *out_len;
};
// One slot for each thread, so that two threads which have both let the lock go cannot overwrite
// each other's call. The work functions copy it to a local first and take over the key copies it
// points to.
thread_local PendingKeys pending;

// Owns a key reference for one scope.
struct KeyUnref {
    void operator()(crypto::Key *key) const { crypto::key_unref(key); }
};
using KeyPtr = std::unique_ptr<crypto::Key, KeyUnref>;

// Wipes and frees key bytes.
struct SecretBytes {
    // Filled in only after crypto::start() has succeeded, since the destructor wipes through the
    // library's function table. The functions that fill it write bytes and len through their
    // addresses.
    CK_BYTE *bytes = nullptr;
    CK_ULONG len = 0;
    SecretBytes() = default;
    // Not copyable, because two owners would wipe and free the same bytes twice.
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes() {
        if (bytes != nullptr) {
            // OPENSSL_cleanse and not memset: a compiler may drop a plain write to memory that is
            // freed right after it.
            crypto::lib->OPENSSL_cleanse(bytes, len);
            free(bytes);
        }
    }
};

// True when tokens of one's own serve the mechanism for what flag names.
bool own_mechanism_does(CK_MECHANISM_TYPE type, CK_FLAGS flag) {
    // An unknown mechanism and a known one without the asked flag look the same here; the callers
    // answer CKR_MECHANISM_INVALID for both.
    const crypto::Mechanism *row = crypto::find_mechanism(type);
    return row != nullptr && (row->flags & flag) != 0;
}

bool security_officer(const Session *sess) REQUIRES_SHARED(module_mutex) {
    // A session without a token counts as not logged in, so its templates may not set CKA_TRUSTED.
    const Token *token = session_token(sess);
    return token != nullptr && token->so_logged_in;
}

// The template of a new object checked before any work is done: its rules, the login and the session.
CK_RV template_allowed(const Session *sess, const NewObject &object) REQUIRES_SHARED(module_mutex) {
    // A trial build whose result is thrown away. It is needed in full because the login and
    // session checks read CKA_PRIVATE and CKA_TOKEN after the defaults are filled in, not just
    // what the template says. The work builds the attributes again once it has the material.
    CK_ATTRIBUTE *attrs = nullptr;
    CK_RV rv = own_object_attributes(object, &attrs);
    if (rv != CKR_OK)
        return rv;
    AttrsPtr held(attrs);
    return own_new_object_allowed(sess, attrs);
}

// A copy of an object's attributes for the work, or null when memory ran out.
CK_ATTRIBUTE *copy_key(const CK_ATTRIBUTE *attrs) {
    // The work runs without the lock, when another thread may change or destroy the stored object,
    // so it must not keep a pointer into the store.
    return vantor_attrs_dup(attrs);
}

// Takes the call's arguments for the work.
CK_RV leave_work(const PendingKeys &call, CK_RV (*work)()) {
    // WORK_NEEDED is no final answer: it tells the caller that pending_work is to run after the
    // lock is let go. This has to be the last step of a locked part, because the key copies were
    // released into the call and from here on just the work function frees them.
    pending = call;
    pending_work = work;
    return WORK_NEEDED;
}

// The layer's answer for a key in the place of a wrapping or unwrapping key.
CK_RV as_wrapping(CK_RV rv, CK_RV type_inconsistent, CK_RV size_range) {
    // The lower layer speaks of a plain key, while the standard has separate codes for each role.
    // CKR_KEY_SIZE_RANGE, for instance, becomes CKR_WRAPPING_KEY_SIZE_RANGE in a wrap and
    // CKR_UNWRAPPING_KEY_SIZE_RANGE in an unwrap; codes that do not blame the key, such as
    // CKR_HOST_MEMORY, pass through.
    switch (rv) {
    case CKR_KEY_TYPE_INCONSISTENT:
    case CKR_ATTRIBUTE_VALUE_INVALID:
        return type_inconsistent;
    case CKR_KEY_SIZE_RANGE:
        return size_range;
    default:
        return rv;
    }
}

// Runs without the lock: computes the key, merges it with the template into a full set of
// attributes, and takes the lock again just to store the result.
CK_RV generate_key_work() {
    const PendingKeys call = pending;
    if (!crypto::start())
        return CKR_GENERAL_ERROR;
    CK_ATTRIBUTE *material = nullptr;
    CK_RV rv = crypto::generate_key(call.mechanism, call.templ[0], call.count[0], &material);
    if (rv != CKR_OK)
        return rv;
    AttrsPtr held(material);
    CK_ATTRIBUTE *made = nullptr;
    // The same rules as in template_allowed, now with the material present and the generating
    // mechanism named, from which attributes such as CKA_KEY_GEN_MECHANISM follow.
    rv = own_object_attributes({Origin::generated, CKO_SECRET_KEY, call.templ[0], call.count[0], material,
                                call.mechanism->mechanism, nullptr, call.security_officer},
                               &made);
    if (rv != CKR_OK)
        return rv;
    // The single object and its output are passed as arrays of one. The made attributes belong to
    // the storing function from here on, so they are not held by an AttrsPtr.
    return own_store_made(call.session, &made, &call.handles[0], 1);
}

// Works like generate_key_work for two objects, which are handed over together so that either both
// keys are stored or neither is.
CK_RV generate_key_pair_work() {
    const PendingKeys call = pending;
    if (!crypto::start())
        return CKR_GENERAL_ERROR;
    CK_ATTRIBUTE *public_material = nullptr;
    CK_ATTRIBUTE *private_material = nullptr;
    CK_RV rv = crypto::generate_key_pair(call.mechanism, call.templ[0], call.count[0], call.templ[1],
                                         call.count[1], &public_material, &private_material);
    if (rv != CKR_OK)
        return rv;
    // Both materials are taken into owners before the first attributes are built, so each later
    // return frees them.
    AttrsPtr held_public(public_material);
    AttrsPtr held_private(private_material);
    CK_ATTRIBUTE *made[2] = {nullptr, nullptr};
    rv = own_object_attributes({Origin::generated, CKO_PUBLIC_KEY, call.templ[0], call.count[0],
                                public_material, call.mechanism->mechanism, nullptr, call.security_officer},
                               &made[0]);
    if (rv != CKR_OK)
        return rv;
    // Guards the public key's attributes while the private key's may still fail.
    AttrsPtr public_attrs(made[0]);
    rv = own_object_attributes({Origin::generated, CKO_PRIVATE_KEY, call.templ[1], call.count[1],
                                private_material, call.mechanism->mechanism, nullptr, call.security_officer},
                               &made[1]);
    if (rv != CKR_OK)
        return rv;
    // made[0] still points at the same attributes, and storing takes them over. Without this
    // release they would be freed a second time at the end of the scope.
    public_attrs.release();
    return own_store_made(call.session, made, call.handles, 2);
}

// Needs no second turn under the lock, as it creates no object: the wrapped bytes go straight to
// the caller's buffer.
CK_RV wrap_key_work() {
    const PendingKeys call = pending;
    // Both copies are owned before anything can return, so a library that fails to start does not
    // leak them.
    AttrsPtr wrapping(call.keys[0]);
    AttrsPtr target(call.keys[1]);
    if (!crypto::start())
        return CKR_GENERAL_ERROR;
    crypto::Key *made = nullptr;
    CK_RV rv = crypto::key_from_object(wrapping.get(), &made);
    if (rv != CKR_OK)
        return as_wrapping(rv, CKR_WRAPPING_KEY_TYPE_INCONSISTENT, CKR_WRAPPING_KEY_SIZE_RANGE);
    KeyPtr wrapping_key(made);

    // What is wrapped: a secret key's value, a private key's PKCS #8.
    SecretBytes der;
    // Borrowed, never owned: it points either into target or into der, both of which live until
    // the function returns and so outlast the encryption below.
    const CK_BYTE *bytes = nullptr;
    CK_ULONG len = 0;
    CK_ULONG object_class = 0;
    // When the class is missing the variable stays 0, which is not CKO_SECRET_KEY, so the object
    // goes the private key's way.
    vantor_attrs_find_ulong(target.get(), CKA_CLASS, &object_class);
    if (object_class == CKO_SECRET_KEY) {
        const CK_ATTRIBUTE *value = vantor_attrs_find_valid(target.get(), CKA_VALUE);
        if (value == nullptr)
            return CKR_KEY_NOT_WRAPPABLE;
        bytes = static_cast<const CK_BYTE *>(value->pValue);
        len = value->ulValueLen;
    } else {
        // made can be used again because wrapping_key already owns the first reference. A target
        // that yields no key is reported as not wrappable, except that lack of memory keeps its
        // own code.
        rv = crypto::key_from_object(target.get(), &made);
        if (rv != CKR_OK)
            return rv == CKR_HOST_MEMORY ? rv : CKR_KEY_NOT_WRAPPABLE;
        KeyPtr key(made);
        rv = crypto::private_key_to_pkcs8(key.get(), &der.bytes, &der.len);
        if (rv != CKR_OK)
            return rv;
        bytes = der.bytes;
        len = der.len;
    }

    crypto::Operation *operation = nullptr;
    // Wrapping is an encryption of the key's bytes, so the mechanism is set up as for C_Encrypt. A
    // wrapping key that does not suit the mechanism shows up here, later than one that cannot be
    // read at all, and gets the same translation.
    rv = crypto::make_operation(call.mechanism, crypto::Method::encrypt, wrapping_key.get(), &operation);
    if (rv != CKR_OK)
        return as_wrapping(rv, CKR_WRAPPING_KEY_TYPE_INCONSISTENT, CKR_WRAPPING_KEY_SIZE_RANGE);
    std::unique_ptr<crypto::Operation> running(operation);
    rv = running->once(bytes, len, call.out, call.out_len);
    // A key the mechanism cannot take whole (AES key wrap of a length not a multiple of 8).
    return rv == CKR_DATA_LEN_RANGE ? CKR_KEY_SIZE_RANGE : rv;
}

// The reverse of wrap_key_work: decrypts the wrapped bytes, reads them as the class the template
// names, and stores the result as a new object.
CK_RV unwrap_key_work() {
    const PendingKeys call = pending;
    AttrsPtr unwrapping(call.keys[0]);
    if (!crypto::start())
        return CKR_GENERAL_ERROR;
    crypto::Key *made = nullptr;
    CK_RV rv = crypto::key_from_object(unwrapping.get(), &made);
    if (rv != CKR_OK)
        return as_wrapping(rv, CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, CKR_UNWRAPPING_KEY_SIZE_RANGE);
    KeyPtr unwrapping_key(made);
    crypto::Operation *operation = nullptr;
    rv = crypto::make_operation(call.mechanism, crypto::Method::decrypt, unwrapping_key.get(), &operation);
    if (rv != CKR_OK)
        return as_wrapping(rv, CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, CKR_UNWRAPPING_KEY_SIZE_RANGE);
    std::unique_ptr<crypto::Operation> running(operation);

    // The recovered bytes: their bound first, then the bytes themselves.
    SecretBytes plain;
    // A null output asks for the length alone. The same operation is then run a second time with a
    // buffer.
    rv = running->once(call.in, call.in_len, nullptr, &plain.len);
    if (rv == CKR_OK) {
        // Room for the whole input too: no mechanism recovers more, and a failing unwrap may clear it all.
        if (plain.len < call.in_len)
            plain.len = call.in_len;
        // At least one byte, since malloc(0) may return null and would be mistaken for lack of
        // memory. If the first call answers 32 for an input of 40 bytes, 40 are allocated, and the
        // second call sets len to what it recovered.
        plain.bytes = static_cast<CK_BYTE *>(malloc(plain.len > 0 ? plain.len : 1));
        if (plain.bytes == nullptr)
            return CKR_HOST_MEMORY;
        rv = running->once(call.in, call.in_len, plain.bytes, &plain.len);
    }
    // Judges whichever call ran last: if the length query failed, the second one was skipped and
    // its code arrives here. Errors about encrypted data are renamed to those about a wrapped key.
    switch (rv) {
    case CKR_OK:
        break;
    case CKR_ENCRYPTED_DATA_INVALID:
        return CKR_WRAPPED_KEY_INVALID;
    case CKR_ENCRYPTED_DATA_LEN_RANGE:
    case CKR_DATA_LEN_RANGE:
        return CKR_WRAPPED_KEY_LEN_RANGE;
    default:
        return rv;
    }

    // A secret key takes the bytes as its value; a private key is the PKCS #8 they hold.
    CK_ULONG object_class = 0;
    // The class is read from the caller's template because nothing else says how to read the
    // bytes. If it is absent, 0 remains and the call ends in CKR_TEMPLATE_INCONSISTENT.
    vantor_attrs_findn_ulong(call.templ[0], call.count[0], CKA_CLASS, &object_class);
    // The material carries no count, so the CKA_INVALID entry marks its end. The value points into
    // plain, which must therefore outlive the build of the attributes.
    CK_ATTRIBUTE value[] = {{CKA_VALUE, plain.bytes, plain.len}, {CKA_INVALID, nullptr, 0}};
    const CK_ATTRIBUTE *material = value;
    AttrsPtr decoded;
    if (object_class == CKO_PRIVATE_KEY) {
        CK_ATTRIBUTE *from_der = nullptr;
        rv = crypto::private_key_from_pkcs8(plain.bytes, plain.len, &from_der);
        if (rv != CKR_OK)
            return rv == CKR_HOST_MEMORY ? rv : CKR_WRAPPED_KEY_INVALID;
        // decoded owns the parsed attributes and material merely points at them; for a secret key
        // decoded stays empty.
        decoded.reset(from_der);
        material = from_der;
    } else if (object_class != CKO_SECRET_KEY) {
        return CKR_TEMPLATE_INCONSISTENT;
    }
    CK_ATTRIBUTE *attrs = nullptr;
    // Class 0 leaves the class to the template, as in the check made under the lock. An unwrapped
    // key has no generating mechanism, hence CK_UNAVAILABLE_INFORMATION.
    rv = own_object_attributes({Origin::unwrapped, 0, call.templ[0], call.count[0], material,
                                CK_UNAVAILABLE_INFORMATION, nullptr, call.security_officer},
                               &attrs);
    if (rv != CKR_OK)
        return rv;
    return own_store_made(call.session, &attrs, &call.handles[0], 1);
}

// Computes an ECDH shared secret with the copied base key and stores its leading bytes as a new
// secret key.
CK_RV derive_key_work() {
    const PendingKeys call = pending;
    AttrsPtr base(call.keys[0]);
    if (!crypto::start())
        return CKR_GENERAL_ERROR;
    crypto::Key *made = nullptr;
    CK_RV rv = crypto::key_from_object(base.get(), &made);
    // No role-specific codes exist for a base key, so each failure but lack of memory is reported
    // as a wrong key type.
    if (rv != CKR_OK)
        return rv == CKR_HOST_MEMORY ? rv : CKR_KEY_TYPE_INCONSISTENT;
    KeyPtr base_key(made);
    SecretBytes secret;
    // The cast relies on own_derive_key, which has already refused a null parameter and one of
    // another size.
    rv = crypto::ecdh_derive(base_key.get(),
                             static_cast<const CK_ECDH1_DERIVE_PARAMS *>(call.mechanism->pParameter),
                             &secret.bytes, &secret.len);
    if (rv != CKR_OK)
        return rv;
    // The template's CKA_VALUE_LEN takes the leading bytes of the shared secret.
    CK_ULONG take = secret.len;
    // take keeps the full length when the template has no CKA_VALUE_LEN. With a secret of 32
    // bytes, a length of 16 keeps the first 16, while 0 and 33 are refused because the secret
    // cannot be stretched.
    if (vantor_attrs_findn_ulong(call.templ[0], call.count[0], CKA_VALUE_LEN, &take) &&
        (take == 0 || take > secret.len))
        return CKR_TEMPLATE_INCONSISTENT;
    const CK_ATTRIBUTE value[] = {{CKA_VALUE, secret.bytes, take}, {CKA_INVALID, nullptr, 0}};
    CK_ATTRIBUTE *attrs = nullptr;
    // The base key's copy goes along so that the new key can inherit its history. It shows the
    // base key as it was when the call was checked, even if the stored object has changed since.
    rv = own_object_attributes({Origin::derived, CKO_SECRET_KEY, call.templ[0], call.count[0], value,
                                CK_UNAVAILABLE_INFORMATION, base.get(), call.security_officer},
                               &attrs);
    if (rv != CKR_OK)
        return rv;
    return own_store_made(call.session, &attrs, &call.handles[0], 1);
}

// The locked parts of the calls on a token of one's own.
CK_RV own_generate_key(Session *sess, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR templ, CK_ULONG count,
                       CK_OBJECT_HANDLE_PTR key) REQUIRES(module_mutex) {
    // The mechanism is checked first, so an unsupported one is reported even when the template is
    // wrong as well.
    if (!own_mechanism_does(mechanism->mechanism, CKF_GENERATE))
        return CKR_MECHANISM_INVALID;
    const bool so = security_officer(sess);
    // No material exists yet, hence the null. A bad template is refused here, before time is spent
    // on generating a key.
    CK_RV rv = template_allowed(
        sess, {Origin::generated, CKO_SECRET_KEY, templ, count, nullptr, mechanism->mechanism, nullptr, so});
    if (rv != CKR_OK)
        return rv;
    return leave_work({sess->handle,
                       mechanism,
                       {templ, nullptr},
                       {count, 0},
                       {key, nullptr},
                       so,
                       {},
                       nullptr,
                       0,
                       nullptr,
                       nullptr},
                      generate_key_work);
}

// Both templates are checked before any key is computed, the public one first, so its error is the
// one reported when both are wrong.
CK_RV own_generate_key_pair(Session *sess, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR public_templ,
                            CK_ULONG n_public, CK_ATTRIBUTE_PTR private_templ, CK_ULONG n_private,
                            CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key)
    REQUIRES(module_mutex) {
    if (!own_mechanism_does(mechanism->mechanism, CKF_GENERATE_KEY_PAIR))
        return CKR_MECHANISM_INVALID;
    const bool so = security_officer(sess);
    CK_RV rv = template_allowed(sess, {Origin::generated, CKO_PUBLIC_KEY, public_templ, n_public, nullptr,
                                       mechanism->mechanism, nullptr, so});
    if (rv != CKR_OK)
        return rv;
    rv = template_allowed(sess, {Origin::generated, CKO_PRIVATE_KEY, private_templ, n_private, nullptr,
                                 mechanism->mechanism, nullptr, so});
    if (rv != CKR_OK)
        return rv;
    return leave_work({sess->handle,
                       mechanism,
                       {public_templ, private_templ},
                       {n_public, n_private},
                       {public_key, private_key},
                       so,
                       {},
                       nullptr,
                       0,
                       nullptr,
                       nullptr},
                      generate_key_pair_work);
}

// The order of the checks decides which error a call with several mistakes gets: mechanism,
// wrapping key handle, key handle, the wrapping key's usage, then whether the key may leave the
// token.
CK_RV own_wrap_key(Session *sess, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrapping_key,
                   CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key, CK_ULONG_PTR wrapped_key_len)
    REQUIRES(module_mutex) {
    if (!own_mechanism_does(mechanism->mechanism, CKF_WRAP))
        return CKR_MECHANISM_INVALID;
    CK_ATTRIBUTE *wrapping_attrs = nullptr;
    CK_RV rv = resolve_wrapping(sess, wrapping_key, &wrapping_attrs);
    if (rv != CKR_OK)
        return rv;
    CK_ATTRIBUTE *key_attrs = nullptr;
    rv = lookup_object(sess, key, &key_attrs, nullptr);
    if (rv != CKR_OK)
        return rv == CKR_OBJECT_HANDLE_INVALID ? CKR_KEY_HANDLE_INVALID : rv;
    // Only the wrong-type answer is renamed for the wrapping role; CKR_KEY_FUNCTION_NOT_PERMITTED
    // is returned as it is.
    rv = own_key_usage(wrapping_attrs, CKA_WRAP);
    if (rv != CKR_OK)
        return rv == CKR_KEY_TYPE_INCONSISTENT ? CKR_WRAPPING_KEY_TYPE_INCONSISTENT : rv;
    rv = own_key_wrappable(key_attrs, wrapping_attrs);
    if (rv != CKR_OK)
        return rv;
    // Both copies are held until both are known to exist, so that if one fails the other is freed.
    // They are released just as the work takes them.
    AttrsPtr wrapping_copy(copy_key(wrapping_attrs));
    AttrsPtr key_copy(copy_key(key_attrs));
    if (wrapping_copy == nullptr || key_copy == nullptr)
        return CKR_HOST_MEMORY;
    // No template, no new handle and no officer flag, since a wrap makes no object; the last two
    // fields are the caller's output.
    return leave_work({sess->handle,
                       mechanism,
                       {},
                       {},
                       {},
                       false,
                       {wrapping_copy.release(), key_copy.release()},
                       nullptr,
                       0,
                       wrapped_key,
                       wrapped_key_len},
                      wrap_key_work);
}

// Follows the order of own_wrap_key for the unwrapping key and then checks the template, as an
// unwrap also makes a new object.
CK_RV own_unwrap_key(Session *sess, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrapping_key,
                     CK_BYTE_PTR wrapped_key, CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR templ,
                     CK_ULONG count, CK_OBJECT_HANDLE_PTR key) REQUIRES(module_mutex) {
    if (!own_mechanism_does(mechanism->mechanism, CKF_UNWRAP))
        return CKR_MECHANISM_INVALID;
    CK_ATTRIBUTE *unwrapping_attrs = nullptr;
    CK_RV rv = lookup_object(sess, unwrapping_key, &unwrapping_attrs, nullptr);
    if (rv != CKR_OK)
        return rv == CKR_OBJECT_HANDLE_INVALID ? CKR_UNWRAPPING_KEY_HANDLE_INVALID : rv;
    rv = own_key_usage(unwrapping_attrs, CKA_UNWRAP);
    if (rv != CKR_OK)
        return rv == CKR_KEY_TYPE_INCONSISTENT ? CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT : rv;
    const bool so = security_officer(sess);
    // Class 0 because the caller's template decides whether a secret or a private key comes out.
    rv = template_allowed(
        sess, {Origin::unwrapped, 0, templ, count, nullptr, CK_UNAVAILABLE_INFORMATION, nullptr, so});
    if (rv != CKR_OK)
        return rv;
    AttrsPtr unwrapping_copy(copy_key(unwrapping_attrs));
    if (unwrapping_copy == nullptr)
        return CKR_HOST_MEMORY;
    return leave_work({sess->handle,
                       mechanism,
                       {templ, nullptr},
                       {count, 0},
                       {key, nullptr},
                       so,
                       {unwrapping_copy.release(), nullptr},
                       wrapped_key,
                       wrapped_key_len,
                       nullptr,
                       nullptr},
                      unwrap_key_work);
}

CK_RV own_derive_key(Session *sess, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base_key,
                     CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR key)
    REQUIRES(module_mutex) {
    // The explicit test for ECDH stands beside the table's flag because derive_key_work knows no
    // other derivation and reads the parameter as CK_ECDH1_DERIVE_PARAMS.
    if (mechanism->mechanism != CKM_ECDH1_DERIVE || !own_mechanism_does(mechanism->mechanism, CKF_DERIVE))
        return CKR_MECHANISM_INVALID;
    // Must come before the work is queued, which casts the pointer without looking at it again.
    if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_ECDH1_DERIVE_PARAMS))
        return CKR_MECHANISM_PARAM_INVALID;
    CK_ATTRIBUTE *base_attrs = nullptr;
    CK_RV rv = lookup_object(sess, base_key, &base_attrs, nullptr);
    if (rv != CKR_OK)
        return rv == CKR_OBJECT_HANDLE_INVALID ? CKR_KEY_HANDLE_INVALID : rv;
    rv = own_key_usage(base_attrs, CKA_DERIVE);
    if (rv != CKR_OK)
        return rv;
    CK_ULONG object_class = 0;
    CK_ULONG key_type = 0;
    // The usage attribute alone does not suffice: a secret key may allow CKA_DERIVE too. A missing
    // class or key type fails like a wrong one.
    if (!vantor_attrs_find_ulong(base_attrs, CKA_CLASS, &object_class) || object_class != CKO_PRIVATE_KEY ||
        !vantor_attrs_find_ulong(base_attrs, CKA_KEY_TYPE, &key_type) || key_type != CKK_EC)
        return CKR_KEY_TYPE_INCONSISTENT;
    const bool so = security_officer(sess);
    // The stored attributes can be passed directly here, as the lock is still held; only the work
    // needs a copy.
    rv = template_allowed(sess, {Origin::derived, CKO_SECRET_KEY, templ, count, nullptr,
                                 CK_UNAVAILABLE_INFORMATION, base_attrs, so});
    if (rv != CKR_OK)
        return rv;
    AttrsPtr base_copy(copy_key(base_attrs));
    if (base_copy == nullptr)
        return CKR_HOST_MEMORY;
    return leave_work({sess->handle,
                       mechanism,
                       {templ, nullptr},
                       {count, 0},
                       {key, nullptr},
                       so,
                       {base_copy.release(), nullptr},
                       nullptr,
                       0,
                       nullptr,
                       nullptr},
                      derive_key_work);
}

// Stores the made objects with the lock held; see own_store_made.
CK_RV store_made(CK_SESSION_HANDLE session, CK_ATTRIBUTE *const *made, CK_OBJECT_HANDLE *const *handles,
                 size_t n) REQUIRES(module_mutex) {
    // Room for a key pair, the most any caller passes. All objects are owned before the first
    // check, so an early return frees every one of them.
    AttrsPtr held[2];
    for (size_t i = 0; i < n; i++)
        held[i].reset(made[i]);
    Session *sess = nullptr;
    // The lock was free during the cryptography, so the session may be gone by now; the finished
    // keys are then dropped.
    if (lookup_session(session, &sess) != CKR_OK)
        return CKR_SESSION_CLOSED;
    for (size_t i = 0; i < n; i++) {
        // Asked again although template_allowed has asked before: a logout in the meantime must
        // stop a private object. All objects pass before the first is stored, so a refusal here
        // leaves nothing to undo.
        CK_RV rv = own_new_object_allowed(sess, held[i].get());
        if (rv != CKR_OK)
            return rv;
    }
    // Taken before the first handle is issued, so that a failure can set the numbering back to
    // this point.
    const uint32_t mark = handle_mark();
    CK_OBJECT_HANDLE issued[2] = {0, 0};
    for (size_t i = 0; i < n; i++) {
        // The object leaves held here and belongs to the store, so the destructor of held does not
        // touch it again.
        CK_RV rv = store_object(sess, held[i].release(), &issued[i]);
        if (rv == CKR_OK)
            continue;
        // Take the objects stored so far back out, so that the failed call leaves none.
        for (size_t j = 0; j < i; j++) {
            // When the second key of a pair fails, i is 1 and this loop removes the first one. An
            // object may lie in the token's store or in the session's, so the session's is tried
            // when the token has no store or does not hold it.
            void *stored = handle_key(issued[j]);
            vantor_dict *store = token_store_of(sess);
            if (store == nullptr || !vantor_dict_remove(store, stored))
                vantor_dict_remove(sess->objects, stored);
        }
        give_back_handles(mark);
        return rv;
    }
    // The caller's outputs are written last, so a failed call leaves them as they were.
    for (size_t i = 0; i < n; i++)
        *handles[i] = issued[i];
    return CKR_OK;
}

} // namespace

// The login is checked before the session: a private token object in a read-only session without a
// login gets CKR_USER_NOT_LOGGED_IN. Both tests share flag, which works because a missing
// attribute makes the lookup false and the old value is then not read.
CK_RV own_new_object_allowed(const Session *session, const CK_ATTRIBUTE *attrs) {
    CK_BBOOL flag = CK_FALSE;
    if (vantor_attrs_find_bool(attrs, CKA_PRIVATE, &flag) && flag != CK_FALSE && !user_sees_private(session))
        return CKR_USER_NOT_LOGGED_IN;
    if (vantor_attrs_find_bool(attrs, CKA_TOKEN, &flag) && flag != CK_FALSE && read_only(session))
        return CKR_SESSION_READ_ONLY;
    return CKR_OK;
}

// Takes the module lock itself, so it is to be called without it, as the work functions do.
CK_RV own_store_made(CK_SESSION_HANDLE session, CK_ATTRIBUTE *const *made, CK_OBJECT_HANDLE *const *handles,
                     size_t n) {
    return enter_unnumbered([&]() REQUIRES(module_mutex) { return store_made(session, made, handles, n); });
}

// Tries the attributes by building a key from them and dropping it at once. Lack of memory says
// nothing about the attributes and keeps its own code; any other failure means that they do not
// form a usable key.
CK_RV own_material_usable(const CK_ATTRIBUTE *attrs) {
    crypto::Key *key = nullptr;
    CK_RV rv = crypto::key_from_object(attrs, &key);
    if (rv == CKR_HOST_MEMORY)
        return rv;
    if (rv != CKR_OK)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    crypto::key_unref(key);
    return CKR_OK;
}

namespace {} // namespace

// Arguments first, then the session, and then the token decides: one's own tokens follow the
// standard's rules, others accept just the mock mechanism and give each key the same fixed value.
CK_RV locked_mock_C_GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
    mock_precond_check(mechanism, CKR_MECHANISM_INVALID);
    template_check(template_, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(count, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(key, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_generate_key(sess, mechanism, template_, count, key);
    if (mechanism->mechanism != CKM_MOCK_GENERATE || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    // Checked after the mechanism, so a wrong mechanism with a wrong parameter is reported as
    // CKR_MECHANISM_INVALID.
    if (!parameter_is(mechanism, GENERATE_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;
    return make_key(sess, template_, count, GENERATED_VALUE, sizeof GENERATED_VALUE, key);
}

CK_RV locked_mock_C_GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                    CK_ATTRIBUTE_PTR public_key_template, CK_ULONG public_key_count,
                                    CK_ATTRIBUTE_PTR private_key_template, CK_ULONG private_key_count,
                                    CK_OBJECT_HANDLE_PTR public_key, CK_OBJECT_HANDLE_PTR private_key) {
    mock_precond_check(mechanism, CKR_MECHANISM_INVALID);
    mock_precond_check(public_key_template, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(public_key_count, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(private_key_template, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(private_key_count, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(public_key, CKR_ARGUMENTS_BAD);
    mock_precond_check(private_key, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_generate_key_pair(sess, mechanism, public_key_template, public_key_count,
                                     private_key_template, private_key_count, public_key, private_key);
    if (mechanism->mechanism != CKM_MOCK_GENERATE || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (!parameter_is(mechanism, GENERATE_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;

    // Both keys are built before either is stored, and the outputs are written only when both are.
    AttrsPtr public_attrs =
        build_key(public_key_template, public_key_count, GENERATED_VALUE, sizeof GENERATED_VALUE);
    if (!public_attrs)
        return CKR_HOST_MEMORY;
    AttrsPtr private_attrs =
        build_key(private_key_template, private_key_count, GENERATED_VALUE, sizeof GENERATED_VALUE);
    if (!private_attrs)
        return CKR_HOST_MEMORY;

    const uint32_t mark = handle_mark();
    CK_OBJECT_HANDLE public_handle = 0;
    CK_OBJECT_HANDLE private_handle = 0;
    // If this first store fails there is nothing to take back, so the code is simply returned.
    CK_RV rv = store_object(sess, public_attrs.release(), &public_handle);
    if (rv != CKR_OK)
        return rv;
    rv = store_object(sess, private_attrs.release(), &private_handle);
    if (rv != CKR_OK) {
        // Take the public key back out so that the failed call leaves no key and consumes no handle.
        void *key = handle_key(public_handle);
        // The counterpart of the undo in store_made for the mock's own objects: the shared store
        // is tried first, then the session's. The handle is given back after the removal.
        if (the_objects == nullptr || !vantor_dict_remove(the_objects, key))
            vantor_dict_remove(sess->objects, key);
        give_back_handles(mark);
        return rv;
    }
    *public_key = public_handle;
    *private_key = private_handle;
    return CKR_OK;
}

CK_RV locked_mock_C_WrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                            CK_OBJECT_HANDLE wrapping_key, CK_OBJECT_HANDLE key, CK_BYTE_PTR wrapped_key,
                            CK_ULONG_PTR wrapped_key_len) {
    // wrapped_key itself is not checked, since a null buffer is how a caller asks for the length.
    // A zero handle is refused here with a different code than an unknown one gets from
    // resolve_wrapping.
    mock_precond_check(mechanism, CKR_MECHANISM_INVALID);
    mock_precond_check(wrapping_key, CKR_OBJECT_HANDLE_INVALID);
    mock_precond_check(key, CKR_OBJECT_HANDLE_INVALID);
    mock_precond_check(wrapped_key_len, CKR_WRAPPED_KEY_LEN_RANGE);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_wrap_key(sess, mechanism, wrapping_key, key, wrapped_key, wrapped_key_len);

    // The wrapping key only has to resolve; its attributes are never consulted.
    CK_ATTRIBUTE *wrapping_attrs = nullptr;
    CK_RV rv = resolve_wrapping(sess, wrapping_key, &wrapping_attrs);
    if (rv != CKR_OK)
        return rv;
    CK_ATTRIBUTE *key_attrs = nullptr;
    rv = resolve_wrapping(sess, key, &key_attrs);
    if (rv != CKR_OK)
        return rv;
    // Comes after both handles, unlike in own_wrap_key, so with a bad handle and a bad mechanism
    // the handle is reported.
    if (mechanism->mechanism != CKM_MOCK_WRAP || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (!parameter_is(mechanism, WRAP_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;

    const CK_ATTRIBUTE *value = vantor_attrs_find_valid(key_attrs, CKA_VALUE);
    if (value == nullptr)
        return CKR_WRAPPED_KEY_INVALID;
    CK_RV answer = CKR_OK;
    // When output_fits says no, its answer is the call's result and nothing is copied. The value
    // is written out unchanged, so wrapping with the mock mechanism encrypts nothing.
    if (!output_fits(wrapped_key, wrapped_key_len, value->ulValueLen, &answer))
        return answer;
    memcpy(wrapped_key, value->pValue, value->ulValueLen);
    return CKR_OK;
}

CK_RV locked_mock_C_UnwrapKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_OBJECT_HANDLE unwrapping_key, CK_BYTE_PTR wrapped_key,
                              CK_ULONG wrapped_key_len, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                              CK_OBJECT_HANDLE_PTR key) {
    mock_precond_check(mechanism, CKR_MECHANISM_INVALID);
    // A zero handle gets the code that resolve_wrapping gives for an unknown one, so the mock path
    // has one answer for both.
    mock_precond_check(unwrapping_key, CKR_WRAPPING_KEY_HANDLE_INVALID);
    mock_precond_check(wrapped_key, CKR_WRAPPED_KEY_INVALID);
    mock_precond_check(wrapped_key_len, CKR_WRAPPED_KEY_LEN_RANGE);
    mock_precond_check(key, CKR_ARGUMENTS_BAD);
    template_check(template_, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(count, CKR_TEMPLATE_INCONSISTENT);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_unwrap_key(sess, mechanism, unwrapping_key, wrapped_key, wrapped_key_len, template_, count,
                              key);

    CK_ATTRIBUTE *unwrapping_attrs = nullptr;
    CK_RV rv = resolve_wrapping(sess, unwrapping_key, &unwrapping_attrs);
    if (rv != CKR_OK)
        return rv;
    if (mechanism->mechanism != CKM_MOCK_WRAP || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (!parameter_is(mechanism, WRAP_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;
    // The wrapped bytes become the CKA_VALUE as they are, the reverse of the plain copy in the
    // wrap call, so wrapping and then unwrapping yields the same value.
    return make_key(sess, template_, count, wrapped_key, wrapped_key_len, key);
}

CK_RV locked_mock_C_DeriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                              CK_OBJECT_HANDLE base_key, CK_ATTRIBUTE_PTR template_, CK_ULONG count,
                              CK_OBJECT_HANDLE_PTR key) {
    mock_precond_check(mechanism, CKR_MECHANISM_INVALID);
    mock_precond_check(count, CKR_TEMPLATE_INCOMPLETE);
    template_check(template_, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(key, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (on_own_token(sess))
        return own_derive_key(sess, mechanism, base_key, template_, count, key);

    // The base key only has to resolve; its value does not shape the new key.
    CK_ATTRIBUTE *base_attrs = nullptr;
    // Looked up directly and not with resolve_wrapping, because a bad base key is reported as
    // CKR_KEY_HANDLE_INVALID and not as a bad wrapping key.
    CK_RV rv = lookup_object(sess, base_key, &base_attrs, nullptr);
    if (rv == CKR_OBJECT_HANDLE_INVALID)
        return CKR_KEY_HANDLE_INVALID;
    if (rv != CKR_OK)
        return rv;
    if (mechanism->mechanism != CKM_MOCK_DERIVE || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (!parameter_is(mechanism, DERIVE_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;
    // Two different base keys give the same value here; what differs between derived keys is the
    // rest of the template.
    return make_key(sess, template_, count, DERIVED_VALUE, sizeof DERIVED_VALUE, key);
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "keys.gen.cpp"
