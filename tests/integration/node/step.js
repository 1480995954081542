// SPDX-License-Identifier: MIT
// What the Node consumers share: a step that runs one call and prints its result, or the error the
// binding threw, pkcs11js's handles, which are native-width buffers, and the user PIN of the module's
// build.
const fs = require("fs");

function step(label, call, show = (result) => (result === undefined ? "ok" : String(result))) {
  try {
    const result = call();
    console.log(`${label}: ${show(result)}`);
    return result;
  } catch (e) {
    console.log(`${label}: ${e.name} ${e.message}`);
    return undefined;
  }
}

function handle(number) {
  const buffer = Buffer.alloc(8);
  buffer.writeBigUInt64LE(BigInt(number));
  return buffer;
}
const number = (h) => h.readBigUInt64LE().toString();

// The user PIN of the module's build, read from the constants file that MOCK_CONSTANTS names.
function buildPin() {
  const path = process.env.MOCK_CONSTANTS;
  if (!path) {
    console.error("set MOCK_CONSTANTS to the mock's constants.json (pkg-config --variable=constants vantor-mock)");
    process.exit(2);
  }
  return JSON.parse(fs.readFileSync(path, "utf8")).MOCK_INITIAL_PIN;
}

module.exports = { step, handle, number, buildPin };
