// SPDX-License-Identifier: MIT
// Walks a consumer's typical session through the module with pkcs11js and prints every answer, so the
// golden file shows what the binding makes of the fixed token.
//
//   node pkcs11js.js MODULE
"use strict";
const pkcs11js = require("pkcs11js");
const { step, handle, number, buildPin } = require("./step");

const CKM_MOCK_CAPITALIZE = pkcs11js.CKM_VENDOR_DEFINED + 1;
const CKM_MOCK_PREFIX = pkcs11js.CKM_VENDOR_DEFINED + 2;
const CKM_MOCK_COUNT = pkcs11js.CKM_VENDOR_DEFINED + 6;
const PIN = buildPin();

const quoted = (buffer) => JSON.stringify(buffer.toString("latin1"));
const trimmed = (text) => text.replace(/ +$/, "");

function find(p11, session, label, template) {
  step(`${label} C_FindObjectsInit`, () => p11.C_FindObjectsInit(session, template));
  const found = step(label, () => p11.C_FindObjects(session, 10), (hs) => `[${hs.map(number).join(", ")}]`);
  step(`${label} C_FindObjectsFinal`, () => p11.C_FindObjectsFinal(session));
  return found || [];
}

const modulePath = process.argv[2];
const p11 = new pkcs11js.PKCS11();
step("load", () => p11.load(modulePath));
// Without options pkcs11js hands the module zeroed initialisation arguments, which lack CKF_OS_LOCKING_OK.
step("C_Initialize()", () => p11.C_Initialize());
step("C_Initialize({flags: CKF_OS_LOCKING_OK})", () => p11.C_Initialize({ flags: pkcs11js.CKF_OS_LOCKING_OK }));
step("C_Initialize again", () => p11.C_Initialize({ flags: pkcs11js.CKF_OS_LOCKING_OK }));

step("C_GetInfo", () => p11.C_GetInfo(), (info) =>
  `cryptoki ${info.cryptokiVersion.major}.${info.cryptokiVersion.minor}, ` +
  `manufacturer "${trimmed(info.manufacturerID)}", flags ${info.flags}, ` +
  `library "${trimmed(info.libraryDescription)}" ${info.libraryVersion.major}.${info.libraryVersion.minor}`);
const slots = step("C_GetSlotList(false)", () => p11.C_GetSlotList(false), (s) => `[${s.map(number).join(", ")}]`) || [];
step("C_GetSlotList(true)", () => p11.C_GetSlotList(true), (s) => `[${s.map(number).join(", ")}]`);
for (const slot of slots) {
  step(`C_GetSlotInfo(${number(slot)})`, () => p11.C_GetSlotInfo(slot), (info) =>
    `"${trimmed(info.slotDescription)}" by "${trimmed(info.manufacturerID)}", flags 0x${info.flags.toString(16)}`);
  step(`C_GetTokenInfo(${number(slot)})`, () => p11.C_GetTokenInfo(slot), (info) =>
    `label "${trimmed(info.label)}", model "${trimmed(info.model)}", serial "${trimmed(info.serialNumber)}", ` +
    `flags 0x${info.flags.toString(16)}, pin length ${info.minPinLen}-${info.maxPinLen}, time "${info.utcTime}"`);
}
const slot = handle(52);
const mechanisms = step("C_GetMechanismList(52)", () => p11.C_GetMechanismList(slot),
  (list) => `[${list.map((m) => "0x" + m.toString(16)).join(", ")}]`) || [];
for (const m of [...mechanisms, CKM_MOCK_COUNT]) {
  step(`C_GetMechanismInfo(52, 0x${m.toString(16)})`, () => p11.C_GetMechanismInfo(slot, m), (info) =>
    `key size ${info.minKeySize}-${info.maxKeySize}, flags 0x${info.flags.toString(16)}`);
}

const session = step("C_OpenSession(52, CKF_SERIAL_SESSION)", () => p11.C_OpenSession(slot, pkcs11js.CKF_SERIAL_SESSION), number);
if (session === undefined) process.exit(1);
step("C_GetSessionInfo", () => p11.C_GetSessionInfo(session), (info) =>
  `slot ${number(info.slotID)}, state ${info.state}, flags 0x${info.flags.toString(16)}, device error ${info.deviceError}`);
const privateKeys = [{ type: pkcs11js.CKA_CLASS, value: pkcs11js.CKO_PRIVATE_KEY }];
find(p11, session, "C_FindObjects(CKO_PRIVATE_KEY) before login", privateKeys);
step('C_Login(CKU_USER, "1234")', () => p11.C_Login(session, pkcs11js.CKU_USER, "1234"));
step(`C_Login(CKU_USER, ${JSON.stringify(PIN)})`, () => p11.C_Login(session, pkcs11js.CKU_USER, PIN));
for (const key of find(p11, session, "C_FindObjects(CKO_PRIVATE_KEY)", privateKeys)) {
  step(`C_GetAttributeValue(${number(key)}, CKA_LABEL, CKA_PRIVATE, CKA_ALWAYS_AUTHENTICATE)`,
    () => p11.C_GetAttributeValue(session, key, [
      { type: pkcs11js.CKA_LABEL }, { type: pkcs11js.CKA_PRIVATE }, { type: pkcs11js.CKA_ALWAYS_AUTHENTICATE }]),
    (attrs) => `[${attrs.map((a) => quoted(a.value)).join(", ")}]`);
  for (const [name, type] of [["CKA_ID", pkcs11js.CKA_ID], ["CKA_KEY_TYPE", pkcs11js.CKA_KEY_TYPE], ["CKA_TOKEN", pkcs11js.CKA_TOKEN]]) {
    step(`C_GetAttributeValue(${number(key)}, ${name})`, () => p11.C_GetAttributeValue(session, key, [{ type }]),
      (attrs) => quoted(attrs[0].value));
  }
}
find(p11, session, 'C_FindObjects(CKA_LABEL "Public prefix key")',
  [{ type: pkcs11js.CKA_LABEL, value: "Public prefix key" }]);
find(p11, session, "C_FindObjects(CKA_TOKEN true)", [{ type: pkcs11js.CKA_TOKEN, value: true }]);

const message = Buffer.from("Hello, World!");
const capitalize = { mechanism: CKM_MOCK_CAPITALIZE, parameter: null };
step("C_EncryptInit(capitalize, 4)", () => p11.C_EncryptInit(session, capitalize, handle(4)));
step(`C_Encrypt(${quoted(message)}, 13-byte buffer)`, () => p11.C_Encrypt(session, message, Buffer.alloc(13)), quoted);
step("C_EncryptInit(capitalize, 4)", () => p11.C_EncryptInit(session, capitalize, handle(4)));
step(`C_Encrypt(${quoted(message)}, 64-byte buffer)`, () => p11.C_Encrypt(session, message, Buffer.alloc(64)), quoted);
step("C_EncryptInit(capitalize, 4)", () => p11.C_EncryptInit(session, capitalize, handle(4)));
step(`C_Encrypt(${quoted(message)}, 5-byte buffer)`, () => p11.C_Encrypt(session, message, Buffer.alloc(5)), quoted);
step("C_DecryptInit(capitalize, 3)", () => p11.C_DecryptInit(session, capitalize, handle(3)));
step('C_Decrypt("HELLO, WORLD!")', () => p11.C_Decrypt(session, Buffer.from("HELLO, WORLD!"), Buffer.alloc(13)), quoted);

const data = Buffer.from("abc");
const prefix = { mechanism: CKM_MOCK_PREFIX, parameter: null };
step("C_SignInit(prefix, 5)", () => p11.C_SignInit(session, prefix, handle(5)));
step('C_Sign("abc") without the context-specific login', () => p11.C_Sign(session, data, Buffer.alloc(148)), quoted);
step("C_SignInit(prefix, 5)", () => p11.C_SignInit(session, prefix, handle(5)));
step(`C_Login(CKU_CONTEXT_SPECIFIC, ${JSON.stringify(PIN)})`, () => p11.C_Login(session, pkcs11js.CKU_CONTEXT_SPECIFIC, PIN));
const signature = step('C_Sign("abc", 148-byte buffer)', () => p11.C_Sign(session, data, Buffer.alloc(148)), quoted);
step("C_VerifyInit(prefix, 6)", () => p11.C_VerifyInit(session, prefix, handle(6)));
if (signature !== undefined) {
  step(`C_Verify("abc", ${quoted(signature)})`, () => p11.C_Verify(session, data, signature));
}

const count = { mechanism: CKM_MOCK_COUNT, parameter: null };
step("C_DigestInit(count)", () => p11.C_DigestInit(session, count));
step(`C_Digest(${quoted(message)}, 20-byte buffer)`, () => p11.C_Digest(session, message, Buffer.alloc(20)), quoted);
step("C_DigestInit(count)", () => p11.C_DigestInit(session, count));
step('C_DigestUpdate("abc")', () => p11.C_DigestUpdate(session, data));
step('C_DigestUpdate("defg")', () => p11.C_DigestUpdate(session, Buffer.from("defg")));
step("C_DigestFinal(20-byte buffer)", () => p11.C_DigestFinal(session, Buffer.alloc(20)), quoted);

step("C_GenerateRandom(10 bytes)", () => p11.C_GenerateRandom(session, Buffer.alloc(10)), quoted);
step('C_SeedRandom("seed")', () => p11.C_SeedRandom(session, Buffer.from("seed")));
step("C_GenerateRandom(10 bytes)", () => p11.C_GenerateRandom(session, Buffer.alloc(10)), quoted);

step("C_Logout", () => p11.C_Logout(session));
step("C_CloseSession", () => p11.C_CloseSession(session));
step("C_CloseSession again", () => p11.C_CloseSession(session));
step("C_Finalize", () => p11.C_Finalize());
step("C_Finalize again", () => p11.C_Finalize());
step("close", () => p11.close());
