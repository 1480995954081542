// Runs one call and prints its result, or the error the binding threw; shared by the Node consumers.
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

module.exports = { step };
