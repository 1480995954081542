// SPDX-License-Identifier: MIT
// Key generation, wrapping, unwrapping and derivation with the generate, wrap and derive mechanisms.
// Defines C_GenerateKey, C_GenerateKeyPair, C_WrapKey, C_UnwrapKey and C_DeriveKey.
#include "internal.h"
#include "tokens.h"

#include <memory>
#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

namespace {

// Mechanism parameters, compared byte for byte; the generate parameter includes its zero byte.
constexpr CK_BYTE GENERATE_PARAMETER[] = "generate";
constexpr CK_BYTE WRAP_PARAMETER[] = {'w', 'r', 'a', 'p'};
constexpr CK_BYTE DERIVE_PARAMETER[] = {'d', 'e', 'r', 'i', 'v', 'e'};

// Values given to new keys.
constexpr CK_BYTE GENERATED_VALUE[] = {'s', 'p', 'r', 'o', 'u', 't', 'i', 'n', 'g'};
constexpr CK_BYTE DERIVED_VALUE[] = {'b', 'r', 'a', 'n', 'c', 'h', 'y'};

template <size_t N> bool parameter_is(const CK_MECHANISM *mechanism, const CK_BYTE (&expected)[N]) {
    return mechanism->pParameter != nullptr && mechanism->ulParameterLen == N &&
           memcmp(mechanism->pParameter, expected, N) == 0;
}

// Resolves a key the way the wrap calls answer: an unknown handle names a bad wrapping key.
CK_RV resolve_wrapping(Session *sess, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE **attrs) REQUIRES(module_mutex) {
    CK_RV rv = lookup_object(sess, handle, attrs, nullptr);
    return rv == CKR_OBJECT_HANDLE_INVALID ? CKR_WRAPPING_KEY_HANDLE_INVALID : rv;
}

// A new key: the caller's template, then CKA_VALUE, which replaces the first one the template
// carried. Done as one build over a copy of the template, so a failed build leaves nothing to undo.
AttrsPtr build_key(CK_ATTRIBUTE_PTR tmpl, CK_ULONG count, const CK_BYTE *value, CK_ULONG value_len) {
    CK_ULONG at = count;
    for (CK_ULONG i = 0; i < count; i++) {
        if (tmpl[i].type == CKA_VALUE) {
            at = i;
            break;
        }
    }
    const CK_ULONG total = at == count ? count + 1 : count;
    auto *entries = static_cast<CK_ATTRIBUTE *>(calloc(total, sizeof(CK_ATTRIBUTE)));
    if (entries == nullptr)
        return AttrsPtr();
    memcpy(entries, tmpl, count * sizeof(CK_ATTRIBUTE));
    entries[at] = {CKA_VALUE, const_cast<CK_BYTE *>(value), value_len};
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
    return store_object(sess, attrs.release(), key);
}

} // namespace

CK_RV locked_mock_C_GenerateKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                CK_ATTRIBUTE_PTR template_, CK_ULONG count, CK_OBJECT_HANDLE_PTR key) {
    mock_precond_check(mechanism, CKR_MECHANISM_INVALID);
    template_check(template_, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(count, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(key, CKR_ARGUMENTS_BAD);
    FOUND_OR_RETURN(sess, find_session(session));
    if (mechanism->mechanism != CKM_MOCK_GENERATE || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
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
    CK_RV rv = store_object(sess, public_attrs.release(), &public_handle);
    if (rv != CKR_OK)
        return rv;
    rv = store_object(sess, private_attrs.release(), &private_handle);
    if (rv != CKR_OK) {
        // Take the public key back out so that the failed call leaves no key and consumes no handle.
        void *key = handle_key(public_handle);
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
    mock_precond_check(mechanism, CKR_MECHANISM_INVALID);
    mock_precond_check(wrapping_key, CKR_OBJECT_HANDLE_INVALID);
    mock_precond_check(key, CKR_OBJECT_HANDLE_INVALID);
    mock_precond_check(wrapped_key_len, CKR_WRAPPED_KEY_LEN_RANGE);
    FOUND_OR_RETURN(sess, find_session(session));

    // The wrapping key only has to resolve; its attributes are never consulted.
    CK_ATTRIBUTE *wrapping_attrs = nullptr;
    CK_RV rv = resolve_wrapping(sess, wrapping_key, &wrapping_attrs);
    if (rv != CKR_OK)
        return rv;
    CK_ATTRIBUTE *key_attrs = nullptr;
    rv = resolve_wrapping(sess, key, &key_attrs);
    if (rv != CKR_OK)
        return rv;
    if (mechanism->mechanism != CKM_MOCK_WRAP || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (!parameter_is(mechanism, WRAP_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;

    const CK_ATTRIBUTE *value = vantor_attrs_find_valid(key_attrs, CKA_VALUE);
    if (value == nullptr)
        return CKR_WRAPPED_KEY_INVALID;
    CK_RV answer = CKR_OK;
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
    mock_precond_check(unwrapping_key, CKR_WRAPPING_KEY_HANDLE_INVALID);
    mock_precond_check(wrapped_key, CKR_WRAPPED_KEY_INVALID);
    mock_precond_check(wrapped_key_len, CKR_WRAPPED_KEY_LEN_RANGE);
    mock_precond_check(key, CKR_ARGUMENTS_BAD);
    template_check(template_, CKR_TEMPLATE_INCOMPLETE);
    mock_precond_check(count, CKR_TEMPLATE_INCONSISTENT);
    FOUND_OR_RETURN(sess, find_session(session));

    CK_ATTRIBUTE *unwrapping_attrs = nullptr;
    CK_RV rv = resolve_wrapping(sess, unwrapping_key, &unwrapping_attrs);
    if (rv != CKR_OK)
        return rv;
    if (mechanism->mechanism != CKM_MOCK_WRAP || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (!parameter_is(mechanism, WRAP_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;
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

    // The base key only has to resolve; its value does not shape the new key.
    CK_ATTRIBUTE *base_attrs = nullptr;
    CK_RV rv = lookup_object(sess, base_key, &base_attrs, nullptr);
    if (rv == CKR_OBJECT_HANDLE_INVALID)
        return CKR_KEY_HANDLE_INVALID;
    if (rv != CKR_OK)
        return rv;
    if (mechanism->mechanism != CKM_MOCK_DERIVE || !mock_mechanisms_served(sess))
        return CKR_MECHANISM_INVALID;
    if (!parameter_is(mechanism, DERIVE_PARAMETER))
        return CKR_MECHANISM_PARAM_INVALID;
    return make_key(sess, template_, count, DERIVED_VALUE, sizeof DERIVED_VALUE, key);
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "keys.gen.cpp"
