// SPDX-License-Identifier: MIT
// Waits in C_WaitForSlotEvent with pkcs11js until another process pulls the token out of slot 52
// through the module's control socket (VANTOR_MOCK_CONTROL set by the caller), then shows what the
// slots and the session say. The wait blocks the main thread: the removal comes from outside.
//
//   node slot-event.js MODULE
"use strict";
const pkcs11js = require("pkcs11js");
const { step, handle, number } = require("./step");

const slots = (list) => `[${list.map(number).join(", ")}]`;
const p11 = new pkcs11js.PKCS11();
step("load", () => p11.load(process.argv[2]));
step("C_Initialize", () => p11.C_Initialize({ flags: pkcs11js.CKF_OS_LOCKING_OK }));
const session = step("C_OpenSession(52)", () => p11.C_OpenSession(handle(52), pkcs11js.CKF_SERIAL_SESSION), number);
step("slots with a token", () => p11.C_GetSlotList(true), slots);

// The scenario pulls the token out once it reads this line.
console.log("waiting for a slot event");
step("C_WaitForSlotEvent(0)", () => p11.C_WaitForSlotEvent(0), (slot) => `slot ${number(slot)}`);

step("slots with a token", () => p11.C_GetSlotList(true), slots);
step("C_GetTokenInfo(52)", () => p11.C_GetTokenInfo(handle(52)), (info) => info.label.trim());
step("C_GetSessionInfo", () => p11.C_GetSessionInfo(session), (info) => `state ${info.state}`);
step("C_Finalize", () => p11.C_Finalize());
