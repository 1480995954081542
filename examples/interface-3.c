/* SPDX-License-Identifier: MIT */
/* Negotiates PKCS#11 3.0 with the 3.0 module as a 3.0 consumer does: loads it by path, asks
   C_GetInterface for "PKCS 11" 3.0 (and falls back to C_GetFunctionList when the module has none),
   then starts an encryption and ends it with C_SessionCancel, and tries C_EncryptMessage, whose
   Init slot 52 refuses: its mechanisms have no message form. */
#include "vantor-mock/mock.h"
#include "vantor-mock/pkcs11.h"

#include <dlfcn.h>
#include <stdio.h>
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
    p11->C_Finalize(NULL);
    dlclose(module);
    return 0;
}
