// SPDX-License-Identifier: MIT
// The token pulled out during a signature and put back, with pkcs11js (VANTOR_MOCK_FAULTS set by the
// caller: C_Sign@1=remove;C_GetSlotList@4=insert). pkcs11js's C_WaitForSlotEvent blocks the thread
// that calls it, so a blocking wait runs in a worker thread with the same module loaded, while the
// main thread signs; with CKF_DONT_BLOCK it answers null when no event is pending.
//
//   node hotplug.js MODULE
"use strict";
const { Worker, isMainThread, parentPort, workerData } = require("worker_threads");
const pkcs11js = require("pkcs11js");
const { step, handle, number: handleNumber, buildPin } = require("./step");

const CKM_MOCK_PREFIX = pkcs11js.CKM_VENDOR_DEFINED + 2;
const PIN = buildPin();

// C_WaitForSlotEvent answers null for no event.
const number = (h) => (h === null ? "null" : handleNumber(h));

if (!isMainThread) {
  // The worker: the module is already initialised by the main thread, so it only waits.
  const p11 = new pkcs11js.PKCS11();
  p11.load(workerData);
  try {
    parentPort.postMessage(`slot ${number(p11.C_WaitForSlotEvent(0))}`);
  } catch (e) {
    parentPort.postMessage(`${e.name} ${e.message}`);
  }
  return;
}

// A worker waiting in C_WaitForSlotEvent(0); answer() is its result once it has one.
function waiter(modulePath) {
  const worker = new Worker(__filename, { workerData: modulePath });
  const answer = new Promise((resolve) => worker.once("message", resolve));
  return { answer };
}
// Prints the worker's answer, or that it is still waiting after ms milliseconds.
async function show(label, answer, ms) {
  let timer;
  const later = new Promise((resolve) => (timer = setTimeout(() => resolve("still waiting"), ms)));
  console.log(`${label}: ${await Promise.race([answer, later])}`);
  clearTimeout(timer);
}
const slots = (p11) => {
  step("C_GetSlotList(true)", () => p11.C_GetSlotList(true), (s) => `[${s.map(number).join(", ")}]`);
  step("C_GetSlotInfo(52)", () => p11.C_GetSlotInfo(handle(52)), (info) => `flags 0x${info.flags.toString(16)}`);
};

async function main() {
  const modulePath = process.argv[2];
  const p11 = new pkcs11js.PKCS11();
  step("load", () => p11.load(modulePath));
  step("C_Initialize({flags: CKF_OS_LOCKING_OK})", () => p11.C_Initialize({ flags: pkcs11js.CKF_OS_LOCKING_OK }));
  slots(p11);
  step("C_WaitForSlotEvent(CKF_DONT_BLOCK)", () => p11.C_WaitForSlotEvent(pkcs11js.CKF_DONT_BLOCK), number);
  const s = step("C_OpenSession(52)", () => p11.C_OpenSession(handle(52), pkcs11js.CKF_SERIAL_SESSION), number);
  if (s === undefined) process.exit(1);
  step(`C_Login(CKU_USER, ${JSON.stringify(PIN)})`, () => p11.C_Login(s, pkcs11js.CKU_USER, PIN));

  console.log("-- a worker thread waits in C_WaitForSlotEvent(0)");
  let wait = waiter(modulePath);
  await show("worker", wait.answer, 500);
  console.log("-- C_Sign call 1 pulls the token out as it enters");
  step("C_SignInit(prefix, 5)", () => p11.C_SignInit(s, { mechanism: CKM_MOCK_PREFIX }, handle(5)));
  step(`C_Login(CKU_CONTEXT_SPECIFIC, ${JSON.stringify(PIN)})`, () => p11.C_Login(s, pkcs11js.CKU_CONTEXT_SPECIFIC, PIN));
  step('C_Sign("abc")', () => p11.C_Sign(s, Buffer.from("abc"), Buffer.alloc(64)), (b) => JSON.stringify(b.toString("latin1")));
  await show("worker", wait.answer, 10000);
  step("C_GetSessionInfo of the lost session", () => p11.C_GetSessionInfo(s), () => "ok");
  slots(p11);
  step("C_GetTokenInfo(52)", () => p11.C_GetTokenInfo(handle(52)), () => "ok");
  step("C_WaitForSlotEvent(CKF_DONT_BLOCK)", () => p11.C_WaitForSlotEvent(pkcs11js.CKF_DONT_BLOCK), number);

  console.log("-- C_GetSlotList call 4 puts it back before anyone waits");
  slots(p11);
  step("C_WaitForSlotEvent(0), the event pending", () => p11.C_WaitForSlotEvent(0), number);
  step("C_WaitForSlotEvent(CKF_DONT_BLOCK)", () => p11.C_WaitForSlotEvent(pkcs11js.CKF_DONT_BLOCK), number);

  console.log("-- a worker waits; C_Finalize ends the wait");
  wait = waiter(modulePath);
  await show("worker", wait.answer, 500);
  step("C_Finalize", () => p11.C_Finalize());
  await show("worker", wait.answer, 10000);
}

main();
