// SPDX-License-Identifier: MIT
// What the module reports about its two slots, its token and its mechanisms: C_GetSlotList,
// C_GetSlotInfo, C_GetTokenInfo, C_GetMechanismList, C_GetMechanismInfo and C_WaitForSlotEvent.
// Every answer is a constant, the same whether or not the module is initialised, until the token of
// slot 52 is pulled out (hotplug.cpp): then slot 52 reports no token and C_WaitForSlotEvent real events.
#include "internal.h"
#include "tokens.h"
#include "padded.h"

namespace vantor_mock {
namespace {

constexpr CK_SLOT_INFO make_slot_info(CK_FLAGS flags) {
    CK_SLOT_INFO info{};
    pad_field(info.slotDescription, "TEST SLOT");
    pad_field(info.manufacturerID, "TEST MANUFACTURER");
    info.flags = flags;
    info.hardwareVersion = {55, 155};
    info.firmwareVersion = {65, 165};
    return info;
}

constexpr CK_SLOT_INFO MOCK_INFO_ONE = make_slot_info(CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE);
constexpr CK_SLOT_INFO MOCK_INFO_TWO = make_slot_info(CKF_REMOVABLE_DEVICE);
// Slot 52 with its token pulled out.
constexpr CK_SLOT_INFO MOCK_INFO_ONE_EMPTY = make_slot_info(CKF_REMOVABLE_DEVICE);

constexpr CK_TOKEN_INFO make_token_info() {
    CK_TOKEN_INFO info{};
    pad_field(info.label, "TEST LABEL");
    pad_field(info.manufacturerID, "TEST MANUFACTURER");
    pad_field(info.model, "TEST MODEL");
    pad_field(info.serialNumber, "TEST SERIAL");
    info.flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_CLOCK_ON_TOKEN | CKF_TOKEN_INITIALIZED;
    // Fixed counters, 1 to 10 in field order; they follow neither the sessions nor the PIN.
    info.ulMaxSessionCount = 1;
    info.ulSessionCount = 2;
    info.ulMaxRwSessionCount = 3;
    info.ulRwSessionCount = 4;
    info.ulMaxPinLen = 5;
    info.ulMinPinLen = 6;
    info.ulTotalPublicMemory = 7;
    info.ulFreePublicMemory = 8;
    info.ulTotalPrivateMemory = 9;
    info.ulFreePrivateMemory = 10;
    info.hardwareVersion = {75, 175};
    info.firmwareVersion = {85, 185};
    pad_field(info.utcTime, "1999052509195900");
    return info;
}

constexpr CK_TOKEN_INFO MOCK_TOKEN_ONE = make_token_info();

constexpr CK_MECHANISM_TYPE MOCK_MECHANISMS[] = {CKM_MOCK_CAPITALIZE, CKM_MOCK_PREFIX};
constexpr CK_ULONG N_MOCK_MECHANISMS = sizeof MOCK_MECHANISMS / sizeof MOCK_MECHANISMS[0];

constexpr CK_MECHANISM_INFO MOCK_MECH_CAPITALIZE = {512, 4096, CKF_ENCRYPT | CKF_DECRYPT};
constexpr CK_MECHANISM_INFO MOCK_MECH_PREFIX = {2048, 2048, CKF_SIGN | CKF_VERIFY};

// Conformance mode lists every mechanism the token serves, with what each one does. Key sizes are the
// bytes of key value a mechanism reads (0 when it reads none) or, for generation, makes.
struct ServedMechanism {
    CK_MECHANISM_TYPE type;
    CK_MECHANISM_INFO info;
};
constexpr ServedMechanism SERVED_MECHANISMS[] = {
    {CKM_MOCK_CAPITALIZE, {0, 0, CKF_ENCRYPT | CKF_DECRYPT}},
    {CKM_MOCK_PREFIX, {1, 128, CKF_SIGN | CKF_SIGN_RECOVER | CKF_VERIFY | CKF_VERIFY_RECOVER}},
    {CKM_MOCK_GENERATE, {9, 9, CKF_GENERATE | CKF_GENERATE_KEY_PAIR}},
    {CKM_MOCK_WRAP, {0, 0, CKF_WRAP | CKF_UNWRAP}},
    {CKM_MOCK_DERIVE, {0, 0, CKF_DERIVE}},
    {CKM_MOCK_COUNT, {0, 0, CKF_DIGEST}},
};
constexpr CK_ULONG N_SERVED_MECHANISMS = sizeof SERVED_MECHANISMS / sizeof SERVED_MECHANISMS[0];

// The token flags in conformance mode: random data works, and the PIN counter shows.
CK_FLAGS conformant_token_flags(CK_FLAGS flags) REQUIRES_SHARED(module_mutex) {
    flags |= CKF_RNG;
    if (pin_failures > 0)
        flags |= CKF_USER_PIN_COUNT_LOW;
    if (pin_failures == PIN_TRIES - 1)
        flags |= CKF_USER_PIN_FINAL_TRY;
    if (pin_locked())
        flags |= CKF_USER_PIN_LOCKED;
    return flags;
}

// The list of served mechanisms, with the standard's answer to a list too small: the count needed.
CK_RV conformant_mechanism_list(CK_MECHANISM_TYPE_PTR mechanism_list, CK_ULONG_PTR count) {
    CK_ULONG room = *count;
    *count = N_SERVED_MECHANISMS;
    if (mechanism_list == nullptr)
        return CKR_OK;
    if (room < N_SERVED_MECHANISMS)
        return CKR_BUFFER_TOO_SMALL;
    for (CK_ULONG i = 0; i < N_SERVED_MECHANISMS; ++i)
        mechanism_list[i] = SERVED_MECHANISMS[i].type;
    return CKR_OK;
}

} // namespace
} // namespace vantor_mock

namespace vantor_mock {

CK_RV locked_mock_C_GetSlotList(CK_BBOOL token_present, CK_SLOT_ID_PTR slot_list, CK_ULONG_PTR count) {
    mock_precond_check(count, CKR_ARGUMENTS_BAD);

    // Only slot 52 holds a token, and only while it is not pulled out.
    const bool with_one = !token_present || vantor_mock::token_inserted;
    // A token of one's own in slot 134 lists it while present, as every slot with a token is listed.
    const Token *in_two = n_tokens > 0 ? live_token(MOCK_SLOT_TWO_ID) : nullptr;
    const bool with_two = !token_present || (in_two != nullptr && in_two->present);
    CK_ULONG n_own = n_tokens > 0 ? own_slots(token_present, nullptr, 0) : 0;
    CK_ULONG n_slots = (with_one ? 1 : 0) + (with_two ? 1 : 0) + n_own;
    if (slot_list == nullptr) {
        *count = n_slots;
        return CKR_OK;
    }
    if (*count < n_slots) {
        // The standard's answer: the count needed, and no report, for this is no caller's mistake.
        if (conformant()) {
            *count = n_slots;
            return CKR_BUFFER_TOO_SMALL;
        }
        mock_precond_unreachable(CKR_BUFFER_TOO_SMALL);
    }

    *count = n_slots;
    CK_ULONG at = 0;
    if (with_one)
        slot_list[at++] = MOCK_SLOT_ONE_ID;
    if (with_two)
        slot_list[at++] = MOCK_SLOT_TWO_ID;
    if (n_own > 0)
        own_slots(token_present, slot_list, at);
    return CKR_OK;
}

CK_RV locked_mock_C_GetSlotInfo(CK_SLOT_ID slot_id, CK_SLOT_INFO_PTR info) {
    mock_precond_check(info, CKR_ARGUMENTS_BAD);
    if (const Token *own = live_token(slot_id))
        return own_slot_info(own, info);
    if (slot_id == MOCK_SLOT_ONE_ID) {
        *info = token_inserted ? MOCK_INFO_ONE : MOCK_INFO_ONE_EMPTY;
        return CKR_OK;
    }
    if (slot_id == MOCK_SLOT_TWO_ID) {
        *info = MOCK_INFO_TWO;
        return CKR_OK;
    }
    return CKR_SLOT_ID_INVALID;
}

CK_RV locked_mock_C_GetTokenInfo(CK_SLOT_ID slot_id, CK_TOKEN_INFO_PTR info) {
    mock_precond_check(info != NULL, CKR_ARGUMENTS_BAD);
    if (const Token *own = live_token(slot_id))
        return own_token_info(own, info);
    CK_RV rv = check_token_slot(slot_id);
    if (rv != CKR_OK)
        return rv;
    *info = MOCK_TOKEN_ONE;
    if (conformant())
        info->flags = conformant_token_flags(info->flags);
    return CKR_OK;
}

CK_RV locked_mock_C_GetMechanismList(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE_PTR mechanism_list,
                                     CK_ULONG_PTR count) {
    mock_precond_check(count != NULL, CKR_ARGUMENTS_BAD);
    if (const Token *own = live_token(slot_id))
        return own_mechanism_list(own, mechanism_list, count);
    CK_RV rv = check_token_slot(slot_id);
    if (rv != CKR_OK)
        return rv;

    if (conformant())
        return conformant_mechanism_list(mechanism_list, count);
    if (mechanism_list == nullptr) {
        *count = N_MOCK_MECHANISMS;
        return CKR_OK;
    }
    if (*count < N_MOCK_MECHANISMS)
        mock_precond_unreachable(CKR_BUFFER_TOO_SMALL);

    for (CK_ULONG i = 0; i < N_MOCK_MECHANISMS; ++i)
        mechanism_list[i] = MOCK_MECHANISMS[i];
    *count = N_MOCK_MECHANISMS;
    return CKR_OK;
}

CK_RV locked_mock_C_GetMechanismInfo(CK_SLOT_ID slot_id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    mock_precond_check(info, CKR_ARGUMENTS_BAD);
    if (const Token *own = live_token(slot_id))
        return own_mechanism_info(own, type, info);
    CK_RV rv = check_token_slot(slot_id);
    if (rv != CKR_OK)
        return rv;

    if (conformant()) {
        for (const ServedMechanism &served : SERVED_MECHANISMS) {
            if (served.type == type) {
                *info = served.info;
                return CKR_OK;
            }
        }
        return CKR_MECHANISM_INVALID;
    }
    if (type == CKM_MOCK_CAPITALIZE) {
        *info = MOCK_MECH_CAPITALIZE;
        return CKR_OK;
    }
    if (type == CKM_MOCK_PREFIX) {
        *info = MOCK_MECH_PREFIX;
        return CKR_OK;
    }
    return CKR_MECHANISM_INVALID;
}

CK_RV locked_mock_C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR) {
    mock_precond_check(slot, CKR_ARGUMENTS_BAD);
    // Real events are looked for after the boundary lets the lock go, since the call may wait for one.
    if (slot_waits_are_real()) [[unlikely]]
        return SLOT_WAIT_NEEDED;
    if (flags & CKF_DONT_BLOCK)
        return CKR_NO_EVENT;
    // Never blocks: a waiting caller always learns of an event on the empty slot.
    *slot = MOCK_SLOT_TWO_ID;
    return CKR_OK;
}

} // namespace vantor_mock

// The public functions of this file, each passing the boundary once (scripts/shells.py writes them).
#include "slots.gen.cpp"
