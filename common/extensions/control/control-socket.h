// SPDX-License-Identifier: MIT
// The control socket of VANTOR_MOCK_CONTROL: a Unix stream socket that a thread of the module serves
// from C_Initialize to C_Finalize, so that a test in any language or process can steer the module.
// Only files of the mock and its tests include this header.
#ifndef VANTOR_MOCK_CONTROL_SOCKET_H
#define VANTOR_MOCK_CONTROL_SOCKET_H

#include "boundary.h"
#include "vantor-mock/pkcs11.h"

namespace vantor_mock {

// A running server: its socket, its thread and what ends it.
struct ControlServer;

// Starts serving the socket when the variable names one, this process serves none yet and is not a
// forked child (C_Initialize, before it changes anything). CKR_OK; CKR_NEED_TO_CREATE_THREADS or
// CKR_GENERAL_ERROR after one diagnostic line.
CK_RV control_start(const CK_C_INITIALIZE_ARGS *args) REQUIRES(module_mutex);

// Takes the running server from the module (C_Finalize); null when there is none.
ControlServer *control_detach() REQUIRES(module_mutex);

// True while this process serves a control socket: a client may pull the token out at any moment,
// so a blocking C_WaitForSlotEvent really waits. Callable without any lock.
bool control_served();

// Ends a detached server's thread and removes its socket. The lock must be free: the thread may be
// waiting for it to run a command.
void control_finish(ControlServer *server) EXCLUDES(module_mutex);

// Ends the thread, removes the socket and frees the path, as the module is unloaded or the process
// ends (an exit from a walker's visitor holds the lock the thread may be waiting for: the socket still
// goes, and the thread ends with the process).
void control_unload();

} // namespace vantor_mock

#endif
