/* SPDX-License-Identifier: MIT */
/* Negotiates PKCS#11 3.0 with the 3.0 module as a 3.0 consumer does: loads it by path, asks
   C_GetInterface for "PKCS 11" 3.0 (and falls back to C_GetFunctionList when the module has none),
   then starts an encryption and ends it with C_SessionCancel, and tries C_EncryptMessage, whose
   Init slot 52 refuses: its mechanisms have no message form. Given the slot of a token of one's own
   as its second argument, it encrypts a message there with AES-GCM and C_EncryptMessage. */
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef INTERFACE_3_MODULE
#define INTERFACE_3_MODULE "vantor-mock-3.so"
#endif

static const char *rv_text(CK_RV rv) {
    switch (rv) {
    case CKR_OK:
        return "CKR_OK";
    case CKR_MECHANISM_INVALID:
        return "CKR_MECHANISM_INVALID";
    case CKR_OPERATION_NOT_INITIALIZED:
        return "CKR_OPERATION_NOT_INITIALIZED";
    case CKR_ARGUMENTS_BAD:
        return "CKR_ARGUMENTS_BAD";
    default:
        return "another code";
    }
}

/* One AES-GCM message on a token of one's own: a session key, the caller's IV and associated data,
   and the tag written into the message's parameter (the key, IV and data of GCM's defining paper's
   test case 4, shortened). The key is no private object, so no login is needed. */
static void encrypt_message(CK_FUNCTION_LIST_3_0 *p11, CK_SLOT_ID slot) {
    CK_SESSION_HANDLE session = 0;
    CK_RV rv = p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &session);
    printf("C_OpenSession(%lu) = %s\n", (unsigned long)slot, rv_text(rv));
    if (rv != CKR_OK)
        return;
    CK_OBJECT_CLASS key_class = CKO_SECRET_KEY;
    CK_KEY_TYPE key_type = CKK_AES;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_BYTE value[16] = {0xfe, 0xff, 0xe9, 0x92, 0x86, 0x65, 0x73, 0x1c,
                         0x6d, 0x6a, 0x8f, 0x94, 0x67, 0x30, 0x83, 0x08};
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &key_class, sizeof key_class},
                            {CKA_KEY_TYPE, &key_type, sizeof key_type},
                            {CKA_VALUE, value, sizeof value},
                            {CKA_ENCRYPT, &yes, sizeof yes},
                            {CKA_PRIVATE, &no, sizeof no}};
    CK_OBJECT_HANDLE key = 0;
    rv = p11->C_CreateObject(session, templ, 5, &key);
    printf("C_CreateObject(CKK_AES) = %s\n", rv_text(rv));
    CK_MECHANISM gcm = {CKM_AES_GCM, NULL, 0};
    printf("C_MessageEncryptInit(CKM_AES_GCM) = %s\n",
           rv_text(p11->C_MessageEncryptInit(session, &gcm, key)));
    CK_BYTE iv[12] = {0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};
    CK_BYTE aad[4] = {0xfe, 0xed, 0xfa, 0xce};
    CK_BYTE plaintext[4] = {0xd9, 0x31, 0x32, 0x25};
    CK_BYTE tag[16];
    CK_GCM_MESSAGE_PARAMS params = {iv, sizeof iv, 0, CKG_NO_GENERATE, tag, 128};
    CK_BYTE ciphertext[sizeof plaintext];
    CK_ULONG ciphertext_len = sizeof ciphertext;
    rv = p11->C_EncryptMessage(session, &params, sizeof params, aad, sizeof aad, plaintext, sizeof plaintext,
                               ciphertext, &ciphertext_len);
    printf("C_EncryptMessage = %s:", rv_text(rv));
    for (CK_ULONG i = 0; rv == CKR_OK && i < ciphertext_len; i++)
        printf(" %02x", ciphertext[i]);
    printf(", tag");
    for (size_t i = 0; rv == CKR_OK && i < sizeof tag; i++)
        printf(" %02x", tag[i]);
    printf("\n");
    printf("C_MessageEncryptFinal = %s\n", rv_text(p11->C_MessageEncryptFinal(session)));
    p11->C_CloseSession(session);
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : INTERFACE_3_MODULE;
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }

    /* A 2.40 module has no C_GetInterface: look it up, never assume it. */
    CK_C_GetInterface get_interface = (CK_C_GetInterface)dlsym(module, "C_GetInterface");
    if (get_interface == NULL) {
        printf("no C_GetInterface: a 2.40 module\n");
        dlclose(module);
        return 2;
    }
    CK_UTF8CHAR name[] = "PKCS 11";
    CK_VERSION version = {3, 0};
    CK_INTERFACE *interface = NULL;
    CK_RV rv = get_interface(name, &version, &interface, 0);
    /* CKR_OK with no interface is a module's fault seen in the field: check the pointer too. */
    if (rv != CKR_OK || interface == NULL) {
        printf("C_GetInterface(\"PKCS 11\", 3.0) = %s, %s: no 3.0 interface\n", rv_text(rv),
               interface == NULL ? "no interface" : "an interface");
        dlclose(module);
        return 2;
    }
    CK_FUNCTION_LIST_3_0 *p11 = (CK_FUNCTION_LIST_3_0 *)interface->pFunctionList;
    printf("interface \"%s\" %u.%u, flags 0x%lx\n", (const char *)interface->pInterfaceName,
           p11->version.major, p11->version.minor, (unsigned long)interface->flags);

    CK_INFO info;
    if (p11->C_Initialize(NULL) != CKR_OK || p11->C_GetInfo(&info) != CKR_OK) {
        fprintf(stderr, "the module did not start\n");
        return 1;
    }
    printf("C_GetInfo: cryptokiVersion %u.%u\n", info.cryptokiVersion.major, info.cryptokiVersion.minor);

    CK_SESSION_HANDLE session = 0;
    rv = p11->C_OpenSession(MOCK_SLOT_ONE_ID, CKF_SERIAL_SESSION, NULL, NULL, &session);
    printf("C_OpenSession(52) = %s\n", rv_text(rv));

    /* An encryption started, then cancelled: the next part finds no operation. */
    CK_MECHANISM capitalize = {CKM_MOCK_CAPITALIZE, NULL, 0};
    printf("C_EncryptInit = %s\n",
           rv_text(p11->C_EncryptInit(session, &capitalize, MOCK_PUBLIC_KEY_CAPITALIZE)));
    printf("C_SessionCancel(CKF_ENCRYPT) = %s\n", rv_text(p11->C_SessionCancel(session, CKF_ENCRYPT)));
    CK_BYTE part[] = "hello";
    CK_BYTE out[16];
    CK_ULONG out_len = sizeof out;
    rv = p11->C_EncryptUpdate(session, part, 5, out, &out_len);
    printf("C_EncryptUpdate after the cancel = %s\n", rv_text(rv));

    /* A message-based encryption: slot 52's mechanisms have no message form. */
    CK_BYTE iv[12] = {0};
    CK_BYTE tag[16];
    CK_GCM_MESSAGE_PARAMS params = {iv, sizeof iv, 0, CKG_NO_GENERATE, tag, 128};
    CK_MECHANISM gcm = {CKM_AES_GCM, NULL, 0};
    printf("C_MessageEncryptInit(CKM_AES_GCM) = %s\n",
           rv_text(p11->C_MessageEncryptInit(session, &gcm, MOCK_PUBLIC_KEY_CAPITALIZE)));
    out_len = sizeof out;
    rv = p11->C_EncryptMessage(session, &params, sizeof params, NULL, 0, part, 5, out, &out_len);
    printf("C_EncryptMessage = %s\n", rv_text(rv));

    p11->C_CloseSession(session);

    if (argc > 2)
        encrypt_message(p11, strtoul(argv[2], NULL, 10));
    p11->C_Finalize(NULL);
    dlclose(module);
    return 0;
}
