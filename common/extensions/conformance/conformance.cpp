// SPDX-License-Identifier: MIT
// Conformance mode: VANTOR_MOCK_CONFORMANCE and mock_module_set_conformance, and the checks the entry
// points share in that mode (attribute lengths, read-only sessions, the end of a failed operation).
#include "faults.h"
#include "internal.h"
#include "report.h"
#include "tokens.h"

#include <stdlib.h>
#include <string.h>

namespace vantor_mock {

constinit std::atomic<bool> conformance_mode{false};

namespace {

// The attributes whose value is one CK_BBOOL.
constexpr CK_ATTRIBUTE_TYPE BOOL_ATTRIBUTES[] = {
    CKA_TOKEN,
    CKA_PRIVATE,
    CKA_TRUSTED,
    CKA_SENSITIVE,
    CKA_ENCRYPT,
    CKA_DECRYPT,
    CKA_WRAP,
    CKA_UNWRAP,
    CKA_SIGN,
    CKA_SIGN_RECOVER,
    CKA_VERIFY,
    CKA_VERIFY_RECOVER,
    CKA_DERIVE,
    CKA_EXTRACTABLE,
    CKA_LOCAL,
    CKA_NEVER_EXTRACTABLE,
    CKA_ALWAYS_SENSITIVE,
    CKA_MODIFIABLE,
    CKA_COPYABLE,
    CKA_DESTROYABLE,
    CKA_SECONDARY_AUTH,
    CKA_ALWAYS_AUTHENTICATE,
    CKA_WRAP_WITH_TRUSTED,
    CKA_RESET_ON_INIT,
    CKA_HAS_RESET,
    CKA_COLOR,
};

// The attributes whose value is one CK_ULONG.
constexpr CK_ATTRIBUTE_TYPE ULONG_ATTRIBUTES[] = {
    CKA_CLASS,
    CKA_CERTIFICATE_TYPE,
    CKA_CERTIFICATE_CATEGORY,
    CKA_JAVA_MIDP_SECURITY_DOMAIN,
    CKA_NAME_HASH_ALGORITHM,
    CKA_KEY_TYPE,
    CKA_MODULUS_BITS,
    CKA_PRIME_BITS,
    CKA_SUBPRIME_BITS,
    CKA_VALUE_BITS,
    CKA_VALUE_LEN,
    CKA_KEY_GEN_MECHANISM,
    CKA_AUTH_PIN_FLAGS,
    CKA_HW_FEATURE_TYPE,
    CKA_PIXEL_X,
    CKA_PIXEL_Y,
    CKA_RESOLUTION,
    CKA_CHAR_ROWS,
    CKA_CHAR_COLUMNS,
    CKA_BITS_PER_PIXEL,
    CKA_MECHANISM_TYPE,
};

template <size_t N> bool listed(const CK_ATTRIBUTE_TYPE (&types)[N], CK_ATTRIBUTE_TYPE type) {
    for (CK_ATTRIBUTE_TYPE listed_type : types) {
        if (listed_type == type)
            return true;
    }
    return false;
}

// The length a value of this type must have, or 0 when any length will do.
CK_ULONG required_length(CK_ATTRIBUTE_TYPE type) {
    if (listed(BOOL_ATTRIBUTES, type))
        return sizeof(CK_BBOOL);
    if (listed(ULONG_ATTRIBUTES, type))
        return sizeof(CK_ULONG);
    return 0;
}

} // namespace

CK_RV conformance_read_environment(const char *value) {
    // 0 is off as well, so that a CI matrix can set the variable to 0 and 1.
    if (value == nullptr || value[0] == '\0' || strcmp(value, "0") == 0) {
        conformance_mode.store(false, std::memory_order_relaxed);
        return CKR_OK;
    }
    if (strcmp(value, "1") == 0) {
        conformance_mode.store(true, std::memory_order_relaxed);
        return CKR_OK;
    }
    report_input("VANTOR_MOCK_CONFORMANCE", nullptr, "value %s: expected 0 or 1, or empty or unset",
                 quoted(value).text);
    return CKR_ARGUMENTS_BAD;
}

CK_RV check_value_lengths(const CK_ATTRIBUTE *attrs, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; i++) {
        CK_ULONG length = required_length(attrs[i].type);
        if (length != 0 && attrs[i].ulValueLen != length)
            return CKR_ATTRIBUTE_VALUE_INVALID;
    }
    return CKR_OK;
}

CK_RV check_new_object(const Session *session, CK_ATTRIBUTE *attrs) {
    CK_RV rv = check_value_lengths(attrs, vantor_attrs_count(attrs));
    if (rv != CKR_OK)
        return rv;
    if (read_only(session) && attribute_true(attrs, CKA_TOKEN))
        return CKR_SESSION_READ_ONLY;
    return CKR_OK;
}

CK_RV check_class_kept(CK_ATTRIBUTE *object, const CK_ATTRIBUTE *templ, CK_ULONG count) {
    const CK_ATTRIBUTE *held = vantor_attrs_find(object, CKA_CLASS);
    for (CK_ULONG i = 0; i < count; i++) {
        if (templ[i].type != CKA_CLASS)
            continue;
        bool same = held != nullptr && held->ulValueLen == templ[i].ulValueLen &&
                    (held->ulValueLen == 0 || (held->pValue != nullptr && templ[i].pValue != nullptr &&
                                               memcmp(held->pValue, templ[i].pValue, held->ulValueLen) == 0));
        if (!same)
            return CKR_ATTRIBUTE_READ_ONLY;
    }
    return CKR_OK;
}

bool refused_before_initialisation(Entry entry) {
    // C_Finalize answers for itself, with its own diagnostic line; the lookups that hand out a table
    // come before any C_Initialize.
    return conformant() && !pkcs11_initialized && entry != Entry::Initialize && entry != Entry::Finalize &&
           entry != Entry::GetFunctionList && entry != Entry::GetInterfaceList &&
           entry != Entry::GetInterface;
}

void log_out_after_last_session(void) {
    if (slot_one_sessions() > 0)
        return;
    log_everybody_out();
}

CK_RV operation_answered(CK_SESSION_HANDLE session, CK_ATTRIBUTE_TYPE method, CK_RV rv) {
    // Too small a buffer keeps the operation for the retry, and so does a call refused because
    // another call of the session works on it.
    if (rv == CKR_OK || rv == CKR_BUFFER_TOO_SMALL || rv == CKR_OPERATION_ACTIVE)
        return rv;
    Session *sess = nullptr;
    if (lookup_session(session, &sess) != CKR_OK || (!conformant() && !on_own_token(sess)))
        return rv;
    if (method == CKA_ENCRYPT || method == CKA_DECRYPT) {
        if (crypto_active(sess, method))
            end_crypto_operation(sess);
    } else if (hash_active(sess, method)) {
        // A signature that waits for its context-specific login keeps waiting; one that ends takes
        // the pending login with it, so that no later operation of the session waits for it.
        if (rv == CKR_USER_NOT_LOGGED_IN && sess->want_context_login)
            return rv;
        end_hash_operation(sess);
        sess->want_context_login = false;
    }
    return rv;
}

// Switches the mode while the module is not initialised.
CK_RV locked_mock_module_set_conformance(CK_BBOOL on) REQUIRES(module_mutex) {
    if (pkcs11_initialized)
        return CKR_FUNCTION_FAILED;
    conformance_mode.store(on == CK_TRUE, std::memory_order_relaxed);
    fault_rearm();
    return CKR_OK;
}

} // namespace vantor_mock

using namespace vantor_mock;

CK_RV mock_module_set_conformance(CK_BBOOL on) {
    if (on != CK_TRUE && on != CK_FALSE) {
        report_input("VANTOR_MOCK_CONFORMANCE", nullptr,
                     "mock_module_set_conformance(%u): expected CK_TRUE or CK_FALSE",
                     static_cast<unsigned>(on));
        return CKR_ARGUMENTS_BAD;
    }
    // The environment is read first so that it never replaces a mode set here.
    fault_read_environment();
    return enter_unnumbered([&]() REQUIRES(module_mutex) { return locked_mock_module_set_conformance(on); });
}
