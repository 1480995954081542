/* SPDX-License-Identifier: MIT */
/* Writes the mock's constants as JSON for consumers in other languages: the vendor mechanisms and
   slot ids from the public headers, the PINs from the build, and the catalogue's handles and labels
   as the token itself reports them. Usage: constants-json OUTPUT */
#include <vantor-mock/attrs.h>
#include <vantor-mock/mock.h>
#include <vantor-mock/pkcs11.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Starts the linked mock, reads its labels and prints a single JSON object by hand. Enumeration
   calls note_label, which fills the shared objects table, and main writes that table out only
   after checking that each row got a label. The session must be open before the enumeration, and
   the output file is opened last, so a failed start leaves an existing output untouched. */
struct named {
    const char *name;
    unsigned long value;
};

static const struct named numbers[] = {
    {"CKM_MOCK_CAPITALIZE", CKM_MOCK_CAPITALIZE},
    {"CKM_MOCK_PREFIX", CKM_MOCK_PREFIX},
    {"CKM_MOCK_GENERATE", CKM_MOCK_GENERATE},
    {"CKM_MOCK_WRAP", CKM_MOCK_WRAP},
    {"CKM_MOCK_DERIVE", CKM_MOCK_DERIVE},
    {"CKM_MOCK_COUNT", CKM_MOCK_COUNT},
    {"MOCK_SLOT_ONE_ID", MOCK_SLOT_ONE_ID},
    {"MOCK_SLOT_TWO_ID", MOCK_SLOT_TWO_ID},
    {"MOCK_DATA_OBJECT", MOCK_DATA_OBJECT},
    {"MOCK_PRIVATE_KEY_CAPITALIZE", MOCK_PRIVATE_KEY_CAPITALIZE},
    {"MOCK_PUBLIC_KEY_CAPITALIZE", MOCK_PUBLIC_KEY_CAPITALIZE},
    {"MOCK_PRIVATE_KEY_PREFIX", MOCK_PRIVATE_KEY_PREFIX},
    {"MOCK_PUBLIC_KEY_PREFIX", MOCK_PUBLIC_KEY_PREFIX},
};

/* The catalogue's objects by name, with the label each carries once the token is up. */
static struct {
    const char *name;
    CK_OBJECT_HANDLE handle;
    /* Empty until note_label fills it, which main takes as the sign of a missing label. Holds at
       most 255 bytes and the terminator. */
    char label[256];
} objects[] = {
    {"MOCK_DATA_OBJECT", MOCK_DATA_OBJECT, ""},
    {"MOCK_PRIVATE_KEY_CAPITALIZE", MOCK_PRIVATE_KEY_CAPITALIZE, ""},
    {"MOCK_PUBLIC_KEY_CAPITALIZE", MOCK_PUBLIC_KEY_CAPITALIZE, ""},
    {"MOCK_PRIVATE_KEY_PREFIX", MOCK_PRIVATE_KEY_PREFIX, ""},
    {"MOCK_PUBLIC_KEY_PREFIX", MOCK_PUBLIC_KEY_PREFIX, ""},
};
#define N_OBJECTS (sizeof objects / sizeof objects[0])

static void put_string(FILE *out, const char *text, size_t length) {
    fputc('"', out);
    for (size_t i = 0; i < length; i++) {
        /* Where char is signed, a byte from 0x80 up would otherwise be negative and print as eight
           hex digits. */
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\')
            fprintf(out, "\\%c", c);
        else if (c < 0x20 || c >= 0x7f)
            fprintf(out, "\\u%04x", c);
        else
            fputc(c, out);
    }
    fputc('"', out);
}

static CK_BBOOL note_label(CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attrs, void *visit_data) {
    (void)visit_data;
    const CK_ATTRIBUTE *label = vantor_attrs_find(attrs, CKA_LABEL);
    for (size_t i = 0; i < N_OBJECTS; i++) {
        /* The strict comparison keeps a byte for the terminator: 255 bytes fit, 256 do not. A
           label that is absent or too long leaves the row empty, which main reports. */
        if (objects[i].handle == handle && label != NULL && label->ulValueLen < sizeof objects[i].label) {
            memcpy(objects[i].label, label->pValue, label->ulValueLen);
            objects[i].label[label->ulValueLen] = '\0';
        }
    }
    return CK_TRUE;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: constants-json OUTPUT\n");
        return 2;
    }
    /* The catalogue as built, whatever fault plan or other setting the build's environment holds. */
    clearenv();
    CK_SESSION_HANDLE session;
    CK_TOKEN_INFO token;
    if (mock_module.C_Initialize(NULL) != CKR_OK ||
        mock_module.C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, NULL, NULL, &session) != CKR_OK ||
        mock_module.C_GetTokenInfo(MOCK_SLOT_ONE_ID, &token) != CKR_OK) {
        fprintf(stderr, "constants-json: the token did not come up\n");
        return 1;
    }
    mock_module_enumerate_objects(session, note_label, NULL);
    for (size_t i = 0; i < N_OBJECTS; i++) {
        if (objects[i].label[0] == '\0') {
            fprintf(stderr, "constants-json: object %lu has no label\n", objects[i].handle);
            return 1;
        }
    }
    /* The field is padded with blanks to 32 bytes, so a ten-character label brings the length from
       32 down to 10. An all-blank label stops at 0. */
    size_t label_length = sizeof token.label;
    while (label_length > 0 && token.label[label_length - 1] == ' ')
        label_length--;

    FILE *out = fopen(argv[1], "w");
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }
    fprintf(out, "{\n");
    /* Every row can end in a comma because MOCK_INITIAL_PIN always follows. */
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; i++)
        fprintf(out, "  \"%s\": %lu,\n", numbers[i].name, numbers[i].value);
    fprintf(out, "  \"MOCK_INITIAL_PIN\": ");
    put_string(out, MOCK_INITIAL_PIN, strlen(MOCK_INITIAL_PIN));
    fprintf(out, ",\n  \"MOCK_NEW_PIN\": ");
    put_string(out, MOCK_NEW_PIN, strlen(MOCK_NEW_PIN));
    fprintf(out, ",\n  \"MOCK_TOKEN_LABEL\": ");
    put_string(out, (const char *)token.label, label_length);
    fprintf(out, ",\n  \"labels\": {\n");
    for (size_t i = 0; i < N_OBJECTS; i++) {
        fprintf(out, "    \"%s\": ", objects[i].name);
        put_string(out, objects[i].label, strlen(objects[i].label));
        /* JSON allows no trailing comma: with five objects, the last has i = 4, and 5 < 5 is
           false. */
        fprintf(out, "%s\n", i + 1 < N_OBJECTS ? "," : "");
    }
    fprintf(out, "  }\n}\n");
    mock_module.C_Finalize(NULL);
    /* Buffered text may reach the file only here, so a failed flush, as on a full disk, must give
       exit status 1. */
    return fclose(out) == 0 ? 0 : 1;
}
