// SPDX-License-Identifier: MIT
// The helpers against the module held by the test suite's control peer (VANTOR_CONTROL_PEER), and
// the module lookup against a pkg-config file of the test's own.
"use strict";
const assert = require("assert");
const childProcess = require("child_process");
const { once } = require("events");
const fs = require("fs");
const os = require("os");
const path = require("path");
const readline = require("readline");
const test = require("node:test");

const vantor = require("..");

const tempDir = () => fs.mkdtempSync(path.join(os.tmpdir(), "vantor-node-"));

// Starts the peer holding the module with its control socket and journal in a fresh directory.
async function peer(t) {
  const dir = tempDir();
  const journal = path.join(dir, "journal.jsonl");
  const child = childProcess.spawn(process.env.VANTOR_CONTROL_PEER, [process.env.VANTOR_MOCK_MODULE, "hold"], {
    env: { ...process.env, VANTOR_MOCK_CONTROL: path.join(dir, "control.sock"), VANTOR_MOCK_JOURNAL: journal },
    stdio: ["pipe", "pipe", "inherit"],
  });
  t.after(() => new Promise((resolve) => { child.on("exit", resolve); child.stdin.end(); }));
  const [ready] = await once(readline.createInterface({ input: child.stdout }), "line");
  assert.strictEqual(ready, "ready 0x0");
  return { control: new vantor.Control(path.join(dir, "control.sock")), journal };
}

test("the control socket steers a running module", async (t) => {
  const { control, journal } = await peer(t);
  assert.strictEqual(await control.send("ping"), "ok");
  assert.deepStrictEqual(await control.status(), {
    initialized: "yes", token: "present", sessions: "0", "logged-in": "no", faults: "", objects: "", journal,
  });
  const steps = [
    [() => control.remove(), "token", "absent"],
    [() => control.insert(), "token", "present"],
    [() => control.faults("C_Login=CKR_PIN_LOCKED"), "faults", "C_Login=CKR_PIN_LOCKED"],
    [() => control.faults(), "faults", ""],
    [() => control.journal(path.join(tempDir(), "a b.jsonl")), "journal", /\/a b\.jsonl$/],
    [() => control.reset(), "initialized", "no"],
  ];
  for (const [step, key, value] of steps) {
    assert.strictEqual(await step(), "");
    const status = await control.status();
    if (value instanceof RegExp) assert.match(status[key], value);
    else assert.strictEqual(status[key], value);
  }
});

test("refusals and unreachable sockets are errors", async (t) => {
  const { control } = await peer(t);
  for (const refused of [control.faults("C_Login=CKR_NO_SUCH_CODE"), control.objects("/no-such/objects.txt"), control.remove(8)]) {
    await assert.rejects(refused, (error) => error instanceof vantor.ControlError && error.text.length > 0);
  }
  await assert.rejects(control.send("two\nlines"), /one line/);
  await assert.rejects(new vantor.Control(path.join(tempDir(), "none")).send("ping"), /ENOENT/);
});

test("the journal of the running module", async (t) => {
  const { control, journal: file } = await peer(t);
  const journal = new vantor.Journal(file);
  journal.assertOrder("C_GetFunctionList", "C_Initialize");
  assert.strictEqual(journal.assertCalled("C_Initialize", { init_args: null }, { rv: "CKR_OK", times: 1 }).length, 1);
  assert.throws(() => journal.assertOrder("C_Initialize", "C_GetFunctionList"), /C_GetFunctionList does not follow C_Initialize/);
  assert.throws(() => journal.assertCalled("C_Login"), /0 calls C_Login/);
  const next = path.join(tempDir(), "next.jsonl");
  await control.journal(next);
  assert.deepStrictEqual(new vantor.Journal(next).records(), []);
});

test("the journal reader passes over events", () => {
  const file = path.join(tempDir(), "journal.jsonl");
  fs.writeFileSync(file, [
    '{"seq":1,"fn":"C_Initialize","args":{"init_args":null},"rv":"CKR_OK","out":{}}',
    '{"event":"token-removed","slot_id":52}',
    "",
    '{"seq":2,"fn":"C_GetSlotList","args":{"token_present":true,"slot_list":null},"rv":"CKR_OK"}',
    "",
  ].join("\n"));
  const journal = new vantor.Journal(file);
  assert.strictEqual(journal.records().length, 3);
  assert.deepStrictEqual(journal.names(), ["C_Initialize", "C_GetSlotList"]);
  assert.strictEqual(journal.find("C_GetSlotList", { token_present: true })[0].seq, 2);
  assert.deepStrictEqual(journal.find("C_GetSlotList", { token_present: false }), []);
  fs.writeFileSync(file, '{"fn":\n');
  assert.throws(() => journal.records(), /journal\.jsonl:1/);
  assert.deepStrictEqual(new vantor.Journal(path.join(tempDir(), "none")).records(), []);
});

test("the module is found by the variable, else by pkg-config, else not at all", () => {
  const saved = { ...process.env };
  try {
    const dir = tempDir();
    const module = path.join(dir, "vantor-mock.so");
    fs.writeFileSync(module, "");
    fs.writeFileSync(path.join(dir, "vantor-mock.pc"),
      `module=${module}\nconstants=${dir}/none.json\nName: vantor-mock\nDescription: a test\nVersion: 0\n`);
    process.env.PKG_CONFIG_LIBDIR = dir;
    delete process.env.PKG_CONFIG_PATH;
    assert.strictEqual(vantor.findModule(), saved.VANTOR_MOCK_MODULE);
    process.env.VANTOR_MOCK_MODULE = path.join(dir, "no-such.so");
    assert.throws(() => vantor.findModule(), (e) => e instanceof vantor.NotFoundError && /no-such\.so, which is not a file/.test(e.message));
    delete process.env.VANTOR_MOCK_MODULE;
    assert.strictEqual(vantor.findModule(), module);
    delete process.env.VANTOR_MOCK_CONSTANTS;
    delete process.env.MOCK_CONSTANTS;
    assert.throws(() => vantor.findConstants(), /none\.json, which is not a file/);
    process.env.PKG_CONFIG_LIBDIR = tempDir();
    assert.throws(() => vantor.findModule(), /no module: set VANTOR_MOCK_MODULE/);
  } finally {
    process.env = saved;
  }
});
