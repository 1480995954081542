// SPDX-License-Identifier: MIT
// Lists the module's slots, token, mechanisms and objects through graphene-pk11 (on pkcs11js), so the
// golden file shows what the library makes of the fixed token.
//
//   node graphene.js MODULE
"use strict";
const graphene = require("graphene-pk11");
const { CKF_OS_LOCKING_OK } = require("pkcs11js");
const { step, buildPin } = require("./step");

const trimmed = (text) => String(text).replace(/ +$/, "");
const version = (v) => `${v.major}.${v.minor}`;
const flags = (value, names) => {
  const set = Object.entries(names).filter(([, bit]) => typeof bit === "number" && bit && (value & bit) === bit);
  return `0x${value.toString(16)} (${set.map(([name]) => name).join(" | ") || "none"})`;
};

function listObjects(session, label) {
  const objects = step(label, () => session.find(), (found) => `${found.length} objects`);
  if (!objects) return;
  for (let i = 0; i < objects.length; i++) {
    const object = objects.items(i);
    const handle = object.handle.readBigUInt64LE().toString();
    step(`    object ${handle}`, () => object.getAttribute({ class: null, label: null }),
      (a) => `class ${graphene.ObjectClass[a.class]}, label "${a.label}"`);
    for (const name of ["private", "token", "id"]) {
      step(`        ${name}`, () => object.getAttribute(name), (value) =>
        Buffer.isBuffer(value) ? JSON.stringify(value.toString("hex")) : String(value));
    }
  }
}

const mod = step("Module.load", () => graphene.Module.load(process.argv[2], "vantor-mock"), () => "ok");
if (!mod) process.exit(1);
// Without options graphene, like pkcs11js beneath it, passes arguments that lack CKF_OS_LOCKING_OK.
step("initialize()", () => mod.initialize());
step("initialize({flags: CKF_OS_LOCKING_OK})", () => mod.initialize({ flags: CKF_OS_LOCKING_OK }));
// graphene hides the CKR_CRYPTOKI_ALREADY_INITIALIZED of a second initialisation.
step("initialize again", () => mod.initialize({ flags: CKF_OS_LOCKING_OK }));
console.log(`module: "${trimmed(mod.libraryDescription)}" ${version(mod.libraryVersion)} by ` +
  `"${trimmed(mod.manufacturerID)}", cryptoki ${version(mod.cryptokiVersion)}, flags ${mod.flags}`);

const all = step("getSlots(false)", () => mod.getSlots(false), (list) => `${list.length} slots`);
const present = step("getSlots()", () => mod.getSlots(), (list) => `${list.length} slots`);
const slots = all || present;
for (let i = 0; slots && i < slots.length; i++) {
  const slot = slots.items(i);
  console.log(`slot ${slot.handle.readBigUInt64LE()}: "${trimmed(slot.slotDescription)}" by ` +
    `"${trimmed(slot.manufacturerID)}", flags ${flags(slot.flags, graphene.SlotFlag)}, ` +
    `hardware ${version(slot.hardwareVersion)}, firmware ${version(slot.firmwareVersion)}`);
  const token = step("    getToken", () => slot.getToken(), () => "ok");
  if (token) {
    console.log(`    token "${trimmed(token.label)}", manufacturer "${trimmed(token.manufacturerID)}", ` +
      `model "${trimmed(token.model)}", serial "${trimmed(token.serialNumber)}"`);
    console.log(`    flags ${flags(token.flags, graphene.TokenFlag)}`);
    console.log(`    sessions ${token.sessionCount}/${token.maxSessionCount}, rw sessions ` +
      `${token.rwSessionCount}/${token.maxRwSessionCount}, pin length ${token.minPinLen}-${token.maxPinLen}, ` +
      `hardware ${version(token.hardwareVersion)}, firmware ${version(token.firmwareVersion)}, ` +
      `time ${token.utcTime ? token.utcTime.toISOString() : token.utcTime}`);
  }
  const mechanisms = step("    getMechanisms", () => slot.getMechanisms(), (list) => `${list.length} mechanisms`);
  for (let m = 0; mechanisms && m < mechanisms.length; m++) {
    const mech = mechanisms.items(m);
    console.log(`        ${mech.name} (0x${mech.type.toString(16)}): key size ${mech.minKeySize}-${mech.maxKeySize}, ` +
      `flags ${flags(mech.flags, graphene.MechanismFlag)}`);
  }
}

const slot = slots && slots.length ? slots.items(0) : null;
if (slot) {
  const session = step("open(SERIAL_SESSION)", () => slot.open(graphene.SessionFlag.SERIAL_SESSION), () => "ok");
  if (session) {
    listObjects(session, "find() before login");
    const pin = buildPin();
    step(`login(${JSON.stringify(pin)})`, () => session.login(pin));
    listObjects(session, "find() after login");
    step("find({class: PRIVATE_KEY})", () => session.find({ class: graphene.ObjectClass.PRIVATE_KEY }),
      (found) => `${found.length} objects`);
    step("find({token: true})", () => session.find({ token: true }), (found) => `${found.length} objects`);
    step("generateRandom(12)", () => session.generateRandom(12), (b) => JSON.stringify(b.toString("latin1")));
    step("logout", () => session.logout());
    step("close", () => session.close());
  }
}
step("finalize", () => mod.finalize());
step("finalize again", () => mod.finalize());
step("close", () => mod.close());
