// SPDX-License-Identifier: MIT
// What the Node consumers share: a step that runs one call and prints its result, or the error the
// binding threw, and pkcs11js's handles, which are native-width buffers.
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

module.exports = { step, handle, number };
