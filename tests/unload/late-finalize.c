// SPDX-License-Identifier: MIT
/* A library that a consumer loads after the module and whose destructor finalises the module at exit,
 * after the module's own teardown has run (unload-check finalize-at-exit). Its exit code says whether
 * C_Finalize answered CKR_OK without a line on standard error. */
#include "vantor-mock/pkcs11.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static CK_FUNCTION_LIST_PTR left_initialised = NULL;
static char scratch[256];
static char socket_path[256];

__attribute__((visibility("default"))) void finalize_later(CK_FUNCTION_LIST_PTR list, const char *directory,
                                                           const char *control_socket) {
    left_initialised = list;
    snprintf(scratch, sizeof scratch, "%s", directory);
    snprintf(socket_path, sizeof socket_path, "%s", control_socket != NULL ? control_socket : "");
}

__attribute__((destructor)) static void finalize_late(void) {
    if (left_initialised == NULL)
        return;
    int failed = 0;
    struct stat status;
    /* The module's teardown removes the socket: gone, it ran before this. */
    if (socket_path[0] != '\0' && lstat(socket_path, &status) == 0) {
        fprintf(stderr,
                "late-finalize: the control socket is still there: the module's teardown has not run\n");
        failed = 1;
    }
    char stderr_path[300];
    snprintf(stderr_path, sizeof stderr_path, "%s/stderr", scratch);
    fflush(stderr);
    int saved = dup(2);
    int captured = open(stderr_path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    dup2(captured, 2);
    CK_RV rv = left_initialised->C_Finalize(NULL);
    dup2(saved, 2);
    close(saved);
    char text[512];
    ssize_t length = pread(captured, text, sizeof text - 1, 0);
    close(captured);
    unlink(stderr_path);
    if (rv != CKR_OK) {
        fprintf(stderr, "late-finalize: C_Finalize after the module's teardown answered 0x%lx\n",
                (unsigned long)rv);
        failed = 1;
    }
    if (length > 0) {
        text[length] = '\0';
        fprintf(stderr, "late-finalize: C_Finalize after the module's teardown wrote: %s", text);
        failed = 1;
    }
    if (socket_path[0] != '\0')
        unlink(socket_path);
    char journal[300];
    snprintf(journal, sizeof journal, "%s/calls.jsonl", scratch);
    unlink(journal);
    rmdir(scratch);
    _exit(failed);
}
