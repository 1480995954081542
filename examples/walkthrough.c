/* SPDX-License-Identifier: MIT */
/* Walks a consumer's typical session through the mock module: loads it by path with dlopen, makes
   each call of the sequence and prints it with the result code the token gives. */
#include "vantor-mock/attrs-format.h"
#include "vantor-mock/constants.h"
#include "vantor-mock/pkcs11.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef WALKTHROUGH_MODULE
#define WALKTHROUGH_MODULE "vantor-mock.so"
#endif
/* The user PIN: the build's (WALKTHROUGH_PIN) when the build compiles it in, otherwise MOCK_INITIAL_PIN
   of the constants file that MOCK_CONSTANTS names, otherwise the default build's. */
#ifndef WALKTHROUGH_DEFAULT_PIN
#define WALKTHROUGH_DEFAULT_PIN "gral"
#endif

#ifndef WALKTHROUGH_PIN
/* A JSON string's text (what follows its opening quote) decoded into out, as constants.json writes it:
   \" and \\ escaped, other bytes outside printable ASCII as \u00XX. False if it does not fit or end. */
static int json_string(const char *text, char *out, size_t size) {
    size_t n = 0;
    while (*text != '"') {
        unsigned int byte = (unsigned char)*text;
        if (byte == '\0' || n + 1 >= size)
            return 0;
        if (byte == '\\') {
            ++text;
            if (*text == 'u') {
                if (sscanf(text + 1, "%4x", &byte) != 1 || byte > 0xff)
                    return 0;
                text += 4;
            } else if (*text == '\0') {
                return 0;
            } else {
                byte = (unsigned char)*text;
            }
        }
        out[n++] = (char)byte;
        ++text;
    }
    out[n] = '\0';
    return 1;
}
#endif

static const char *user_pin(void) {
#ifdef WALKTHROUGH_PIN
    return WALKTHROUGH_PIN;
#else
    static char pin[256];
    static char constants[4096];
    const char *path = getenv("MOCK_CONSTANTS");
    FILE *file = path != NULL && path[0] != '\0' ? fopen(path, "r") : NULL;
    if (file == NULL)
        return WALKTHROUGH_DEFAULT_PIN;
    size_t length = fread(constants, 1, sizeof constants - 1, file);
    fclose(file);
    constants[length] = '\0';
    const char *field = strstr(constants, "\"MOCK_INITIAL_PIN\"");
    if (field == NULL || (field = strchr(field + strlen("\"MOCK_INITIAL_PIN\""), '"')) == NULL ||
        !json_string(field + 1, pin, sizeof pin)) {
        fprintf(stderr, "walkthrough: %s has no MOCK_INITIAL_PIN; using the default PIN\n", path);
        return WALKTHROUGH_DEFAULT_PIN;
    }
    return pin;
#endif
}

/* Calls that answered something other than what the sequence expects. */
static int unexpected = 0;

/* Return codes by their standard names, from the support library's constant tables. */
static const char *rv_name(CK_RV rv) {
    /* Shared by all calls, so a second unknown code overwrites the first. report prints each name
       before asking for the next, which keeps its two lookups apart. */
    static char unknown[32];
    const char *name = vantor_constant_name(vantor_constant_returns, rv);
    if (name != NULL)
        return name;
    snprintf(unknown, sizeof unknown, "0x%08lx", (unsigned long)rv);
    return unknown;
}

/* The width of a blank-padded text field without its trailing blanks. */
static int trimmed(const CK_UTF8CHAR *field, size_t width) {
    /* These fields have no NUL, so callers pass the result as the precision of %.*s. A 32-byte
       field holding "ABC" and 29 blanks gives 3, and an all-blank one gives 0. */
    while (width > 0 && field[width - 1] == ' ')
        --width;
    return (int)width;
}

/* Prints one call with its result code and, when it answered as expected, the detail; true then. A
   call the module does not offer yet is shown as such and does not count as unexpected. */
static int report(CK_RV rv, CK_RV expected, const char *detail, const char *call_format, ...) {
    /* A longer call text is cut to 95 characters by vsnprintf. */
    char call[96];
    va_list va;
    va_start(va, call_format);
    vsnprintf(call, sizeof call, call_format, va);
    va_end(va);

    printf("   %-60s %s", call, rv_name(rv));
    /* The expected code is compared first, so a caller could also expect
       CKR_FUNCTION_NOT_SUPPORTED and have it count as success. */
    if (rv == expected) {
        printf("%s%s\n", detail[0] ? "  " : "", detail);
        return 1;
    }
    if (rv == CKR_FUNCTION_NOT_SUPPORTED) {
        printf("  (not built yet)\n");
        return 0;
    }
    printf("  (expected %s)\n", rv_name(expected));
    /* main turns a non-zero count into exit status 1. */
    ++unexpected;
    return 0;
}

/* Reads a few attributes of an object and prints them as the support library formats them. */
static void show_object(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
    CK_OBJECT_CLASS klass = 0;
    char label[64];
    CK_BBOOL is_private = CK_FALSE;
    /* Each length goes in as the room available and comes back as the value's real size, with
       values written straight into the locals above. A label over 64 bytes makes the call fail,
       and then no text is built. */
    CK_ATTRIBUTE attrs[] = {
        {CKA_CLASS, &klass, sizeof klass},
        {CKA_LABEL, label, sizeof label},
        {CKA_PRIVATE, &is_private, sizeof is_private},
    };
    CK_RV rv = f->C_GetAttributeValue(session, object, attrs, 3);
    /* The array has no CKA_INVALID terminator, so the count must be given; a negative one would
       read past the third entry. */
    char *text = rv == CKR_OK ? vantor_attrs_to_string(attrs, 3) : NULL;
    report(rv, CKR_OK, text != NULL ? text : "", "C_GetAttributeValue(%lu, %lu, {class, label, private}, 3)",
           session, object);
    free(text);
}

/* Runs one complete search, then reads the attributes of what it found. The handles are kept in a
   local array so that the search is finished before show_object uses the session. */
static void find_private_keys(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE session) {
    printf("6. Find the private keys (visible after login)\n");
    CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE template_[] = {{CKA_CLASS, &key_class, sizeof key_class}};
    CK_RV rv = f->C_FindObjectsInit(session, template_, 1);
    /* When this fails no search is active, so there is nothing to finish. */
    if (!report(rv, CKR_OK, "", "C_FindObjectsInit(%lu, {CKA_CLASS = CKO_PRIVATE_KEY}, 1)", session))
        return;

    CK_OBJECT_HANDLE found[8];
    CK_ULONG n_found = 0;
    char detail[96] = "";
    rv = f->C_FindObjects(session, found, 8, &n_found);
    if (rv == CKR_OK) {
        /* snprintf returns the length it wanted to write, so used can reach or pass 96 when the
           text is cut. The loop then stops before the remaining size could wrap around. Handles 7
           and 9 give "2 found: 7 9". */
        int used = snprintf(detail, sizeof detail, "%lu found:", n_found);
        for (CK_ULONG i = 0; i < n_found && used > 0 && (size_t)used < sizeof detail; ++i)
            used += snprintf(detail + used, sizeof detail - (size_t)used, " %lu", found[i]);
    }
    report(rv, CKR_OK, detail, "C_FindObjects(%lu, handles, 8, &count)", session);
    /* Finishes the search even when C_FindObjects failed, since a session left with an active
       search refuses a new one. */
    report(f->C_FindObjectsFinal(session), CKR_OK, "", "C_FindObjectsFinal(%lu)", session);
    if (rv != CKR_OK)
        return;
    for (CK_ULONG i = 0; i < n_found; ++i)
        show_object(f, session, found[i]);
}

static void encrypt_text(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE session) {
    printf("7. Encrypt with the capitalize mechanism and the public key (handle 4)\n");
    CK_MECHANISM mechanism = {CKM_MOCK_CAPITALIZE, NULL, 0};
    CK_RV rv = f->C_EncryptInit(session, &mechanism, 4);
    if (!report(rv, CKR_OK, "", "C_EncryptInit(%lu, CKM_MOCK_CAPITALIZE, 4)", session))
        return;

    const char *text = "Hello, token";
    CK_BYTE encrypted[64];
    /* Holds the capacity of 64 on the way in and the number of bytes produced on the way out. The
       output has no NUL, so this length bounds the printed text. */
    CK_ULONG n_encrypted = sizeof encrypted;
    char detail[96] = "";
    rv = f->C_Encrypt(session, (CK_BYTE_PTR)text, (CK_ULONG)strlen(text), encrypted, &n_encrypted);
    if (rv == CKR_OK)
        snprintf(detail, sizeof detail, "\"%.*s\"", (int)n_encrypted, (const char *)encrypted);
    report(rv, CKR_OK, detail, "C_Encrypt(%lu, \"%s\", ...)", session, text);
}

static void sign_text(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE session) {
    printf("8. Sign with the prefix mechanism and the private key (handle 5)\n");
    CK_MECHANISM mechanism = {CKM_MOCK_PREFIX, NULL, 0};
    CK_RV rv = f->C_SignInit(session, &mechanism, 5);
    if (!report(rv, CKR_OK, "", "C_SignInit(%lu, CKM_MOCK_PREFIX, 5)", session))
        return;

    /* The private prefix key always asks for the PIN again before each signature. */
    const char *pin = user_pin();
    CK_ULONG n_pin = (CK_ULONG)strlen(pin);
    rv = f->C_Login(session, CKU_CONTEXT_SPECIFIC, (CK_UTF8CHAR_PTR)pin, n_pin);
    if (!report(rv, CKR_OK, "", "C_Login(%lu, CKU_CONTEXT_SPECIFIC, <PIN of %lu bytes>)", session, n_pin))
        return;

    const char *text = "Hello, token";
    CK_BYTE signature[128];
    CK_ULONG n_signature = sizeof signature;
    char detail[160] = "";
    rv = f->C_Sign(session, (CK_BYTE_PTR)text, (CK_ULONG)strlen(text), signature, &n_signature);
    if (rv == CKR_OK) {
        /* The default prefix ends in a zero byte: show bytes outside printable ASCII escaped. */
        int used = snprintf(detail, sizeof detail, "%lu bytes \"", n_signature);
        for (CK_ULONG i = 0; i < n_signature && used > 0 && (size_t)used + 5 < sizeof detail; ++i) {
            CK_BYTE byte = signature[i];
            used += snprintf(detail + used, sizeof detail - (size_t)used,
                             byte >= 0x20 && byte < 0x7f ? "%c" : "\\x%02x", byte);
        }
        if (used > 0 && (size_t)used + 1 < sizeof detail)
            snprintf(detail + used, sizeof detail - (size_t)used, "\"");
    }
    report(rv, CKR_OK, detail, "C_Sign(%lu, \"%s\", ...)", session, text);
}

static void use_session(CK_FUNCTION_LIST *f, CK_SESSION_HANDLE session) {
    printf("5. Log in as the user\n");
    const char *pin = user_pin();
    CK_ULONG n_pin = (CK_ULONG)strlen(pin);
    report(f->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)pin, n_pin), CKR_OK, "",
           "C_Login(%lu, CKU_USER, <PIN of %lu bytes>)", session, n_pin);

    CK_SESSION_INFO session_info;
    char detail[96] = "";
    CK_RV rv = f->C_GetSessionInfo(session, &session_info);
    if (rv == CKR_OK)
        snprintf(detail, sizeof detail, "state %s",
                 vantor_constant_name(vantor_constant_states, session_info.state));
    report(rv, CKR_OK, detail, "C_GetSessionInfo(%lu, &info)", session);

    find_private_keys(f, session);
    encrypt_text(f, session);
    sign_text(f, session);
}

static void show_slots_and_token(CK_FUNCTION_LIST *f) {
    printf("3. Slots, token and mechanisms\n");
    CK_ULONG n_slots = 0;
    char detail[96] = "";
    /* A NULL list asks only for the number of slots. */
    CK_RV rv = f->C_GetSlotList(CK_TRUE, NULL, &n_slots);
    if (rv == CKR_OK)
        snprintf(detail, sizeof detail, "%lu slot(s) with a token", n_slots);
    report(rv, CKR_OK, detail, "C_GetSlotList(CK_TRUE, NULL, &count)");

    CK_SLOT_ID slots[4];
    /* The previous call overwrote this with a count, so it is set again to the capacity of the
       array. */
    n_slots = 4;
    rv = f->C_GetSlotList(CK_FALSE, slots, &n_slots);
    /* detail still holds the previous call's text, so it is emptied before each reuse. */
    detail[0] = '\0';
    /* Both entries are read only when exactly two were filled in. Another count still reports the
       call as expected, but without the slot ids. */
    if (rv == CKR_OK && n_slots == 2)
        snprintf(detail, sizeof detail, "slots %lu %lu", slots[0], slots[1]);
    report(rv, CKR_OK, detail, "C_GetSlotList(CK_FALSE, slots, &count)");

    CK_TOKEN_INFO token;
    rv = f->C_GetTokenInfo(52, &token);
    detail[0] = '\0';
    /* 32 and 16 are the fixed widths of the label and model fields in CK_TOKEN_INFO. */
    if (rv == CKR_OK)
        snprintf(detail, sizeof detail, "label \"%.*s\", model \"%.*s\"", trimmed(token.label, 32),
                 token.label, trimmed(token.model, 16), token.model);
    report(rv, CKR_OK, detail, "C_GetTokenInfo(52, &info)");

    CK_MECHANISM_TYPE mechanisms[4];
    CK_ULONG n_mechanisms = 4;
    rv = f->C_GetMechanismList(52, mechanisms, &n_mechanisms);
    detail[0] = '\0';
    if (rv == CKR_OK && n_mechanisms == 2)
        snprintf(detail, sizeof detail, "0x%08lx 0x%08lx", mechanisms[0], mechanisms[1]);
    report(rv, CKR_OK, detail, "C_GetMechanismList(52, mechanisms, &count)");
}

/* Runs steps 2 to 9 in the order PKCS#11 requires: initialise, query, open a session, use it,
   close it, finalise. If initialising fails, nothing else is called, and C_Finalize is skipped
   too. */
static void walk(CK_FUNCTION_LIST *f) {
    printf("2. Initialise\n");
    if (!report(f->C_Initialize(NULL), CKR_OK, "", "C_Initialize(NULL)"))
        return;

    CK_INFO info;
    char detail[96] = "";
    CK_RV rv = f->C_GetInfo(&info);
    /* With both texts at their full 32 characters and three-digit versions this comes to 80
       characters, so it fits in detail. */
    if (rv == CKR_OK)
        snprintf(detail, sizeof detail, "\"%.*s\" %u.%u by \"%.*s\"", trimmed(info.libraryDescription, 32),
                 info.libraryDescription, info.libraryVersion.major, info.libraryVersion.minor,
                 trimmed(info.manufacturerID, 32), info.manufacturerID);
    report(rv, CKR_OK, detail, "C_GetInfo(&info)");

    show_slots_and_token(f);

    printf("4. Open a session on slot 52\n");
    CK_SESSION_HANDLE session = 0;
    rv = f->C_OpenSession(52, CKF_SERIAL_SESSION, NULL, NULL, &session);
    detail[0] = '\0';
    if (rv == CKR_OK)
        snprintf(detail, sizeof detail, "session %lu", session);
    /* Without a session the steps that need one are skipped, but the module is still finalised
       below. */
    if (report(rv, CKR_OK, detail, "C_OpenSession(52, CKF_SERIAL_SESSION, NULL, NULL, &session)")) {
        use_session(f, session);
        printf("9. Close the session and finalise\n");
        report(f->C_CloseSession(session), CKR_OK, "", "C_CloseSession(%lu)", session);
    } else {
        printf("9. Finalise\n");
    }
    report(f->C_Finalize(NULL), CKR_OK, "", "C_Finalize(NULL)");
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : WALKTHROUGH_MODULE;
    printf("Loading %s\n", path);
    /* RTLD_NOW resolves the module's symbols at once, so a missing one fails here with a message
       and not in the middle of the walk. RTLD_LOCAL keeps its symbols from serving libraries
       loaded later. */
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "walkthrough: cannot load %s: %s\n", path, dlerror());
        return 2;
    }
    /* Storing through a void pointer avoids a direct cast from an object pointer to a function
       pointer, which ISO C does not define. */
    CK_C_GetFunctionList get_function_list = NULL;
    *(void **)&get_function_list = dlsym(library, "C_GetFunctionList");
    if (get_function_list == NULL) {
        fprintf(stderr, "walkthrough: %s exports no C_GetFunctionList\n", path);
        dlclose(library);
        return 2;
    }

    printf("1. Fetch the function table\n");
    CK_FUNCTION_LIST *f = NULL;
    CK_RV rv = get_function_list(&f);
    char detail[32] = "";
    /* f is set by the module, so it is read only after success. */
    if (rv == CKR_OK)
        snprintf(detail, sizeof detail, "PKCS#11 %u.%u", f->version.major, f->version.minor);
    if (report(rv, CKR_OK, detail, "C_GetFunctionList(&list)"))
        walk(f);

    /* The function table belongs to the module, so f must not be used after this. */
    dlclose(library);
    /* Calls shown as not built yet are not counted, so they alone still give 0. Status 2 is kept
       for a module that could not be loaded or lacks the entry point. */
    if (unexpected > 0) {
        printf("%d call(s) answered other than expected\n", unexpected);
        return 1;
    }
    return 0;
}
