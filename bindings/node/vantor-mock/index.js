// SPDX-License-Identifier: MIT
// Helpers for tests against the vantor-mock PKCS#11 module: find the module and its constants file,
// steer a running module through its control socket, read the call journal. CommonJS, no dependency.
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const net = require("net");
const path = require("path");

// The files installed with this module (installed.json, written at install time; absent in the source tree).
let installed = {};
try {
  installed = JSON.parse(fs.readFileSync(path.join(__dirname, "installed.json"), "utf8"));
} catch (error) {
  if (error.code !== "ENOENT") throw error;
}

class NotFoundError extends Error {}

class ControlError extends Error {
  constructor(command, text) {
    super(`${command}: ${text}`);
    this.command = command;
    this.text = text;
  }
}

const isFile = (file) => {
  try {
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
};

function pkgConfig(variable) {
  try {
    return childProcess
      .execFileSync("pkg-config", [`--variable=${variable}`, "vantor-mock"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] })
      .trim();
  } catch {
    return "";
  }
}

function find(what, variables, installedFile, pcVariable) {
  for (const variable of variables) {
    const file = process.env[variable];
    if (file) {
      if (!isFile(file)) throw new NotFoundError(`${variable} names ${file}, which is not a file`);
      return file;
    }
  }
  if (installedFile) {
    const file = path.resolve(__dirname, installedFile);
    if (isFile(file)) return file;
  }
  const file = pkgConfig(pcVariable);
  if (file) {
    if (!isFile(file)) throw new NotFoundError(`pkg-config names the ${what} ${file}, which is not a file`);
    return file;
  }
  throw new NotFoundError(`no ${what}: set ${variables.join(" or ")}, or install vantor-mock where pkg-config finds it`);
}

// The module's path: VANTOR_MOCK_MODULE, else the module installed with this package, else pkg-config's.
// A path the variable names must exist: it is never passed over.
const findModule = () => find("module", ["VANTOR_MOCK_MODULE"], installed.module, "module");

// The constants file (constants.json): VANTOR_MOCK_CONSTANTS or MOCK_CONSTANTS, else the installed one,
// else pkg-config's.
const findConstants = () =>
  find("constants file", ["VANTOR_MOCK_CONSTANTS", "MOCK_CONSTANTS"], installed.constants, "constants");

const constants = () => JSON.parse(fs.readFileSync(findConstants(), "utf8"));

// A client of a module's control socket. Each command opens a connection of its own, so another
// client is never kept waiting. Every method returns a promise.
class Control {
  constructor(socketPath) {
    this.path = socketPath;
  }

  // Sends one command line; resolves to the answer line as it came ("ok ..." or "error ...").
  send(line) {
    if (line.includes("\n")) return Promise.reject(new Error(`a command is one line: ${JSON.stringify(line)}`));
    return new Promise((resolve, reject) => {
      const socket = net.createConnection(this.path);
      let answer = "";
      socket.setEncoding("utf8");
      socket.on("connect", () => socket.write(`${line}\n`));
      socket.on("data", (data) => {
        answer += data;
        const end = answer.indexOf("\n");
        if (end >= 0) {
          socket.end();
          resolve(answer.slice(0, end));
        }
      });
      socket.on("error", reject);
      socket.on("close", () => reject(new Error(`no answer to ${JSON.stringify(line)}`)));
    });
  }

  async command(...words) {
    const line = words.filter((word) => word !== undefined && word !== null && word !== "").join(" ");
    const answer = await this.send(line);
    if (answer === "ok") return "";
    if (answer.startsWith("ok ")) return answer.slice(3);
    throw new ControlError(line, answer.replace(/^error /, ""));
  }

  faults(plan) {
    return this.command("faults", plan);
  }
  remove(slot) {
    return this.command("remove", slot);
  }
  insert(slot) {
    return this.command("insert", slot);
  }
  reset() {
    return this.command("reset");
  }
  objects(file) {
    return this.command("objects", file);
  }
  journal(file) {
    return this.command("journal", file);
  }

  // The module's state: initialized, token, sessions, logged-in, faults and journal.
  async status() {
    const text = await this.command("status");
    // journal= comes last and may hold blanks; the fault plan holds none.
    const at = text.indexOf(" journal=");
    const fields = { journal: at >= 0 ? text.slice(at + " journal=".length) : "" };
    for (const word of (at >= 0 ? text.slice(0, at) : text).split(" ")) {
      const equals = word.indexOf("=");
      if (equals > 0) fields[word.slice(0, equals)] = word.slice(equals + 1);
    }
    return fields;
  }
}

// A call journal (JSON Lines) read back as objects. Lines without "fn" (events) are records, not calls.
class Journal {
  constructor(file) {
    this.path = file;
  }

  records() {
    let text;
    try {
      text = fs.readFileSync(this.path, "utf8");
    } catch (error) {
      if (error.code === "ENOENT") return [];
      throw error;
    }
    return text
      .split("\n")
      .map((line, index) => [line, index + 1])
      .filter(([line]) => line.trim() !== "")
      .map(([line, number]) => {
        try {
          return JSON.parse(line);
        } catch (error) {
          throw new SyntaxError(`${this.path}:${number}: ${error.message}`);
        }
      });
  }

  calls(fn) {
    return this.records().filter((record) => "fn" in record && (fn === undefined || record.fn === fn));
  }

  names() {
    return this.calls().map((call) => call.fn);
  }

  // The calls of fn whose args hold every item of args (and that answered rv, when given).
  find(fn, args = {}, rv) {
    const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
    return this.calls(fn).filter(
      (call) =>
        (rv === undefined || call.rv === rv) &&
        Object.entries(args).every(([key, value]) => call.args && key in call.args && same(call.args[key], value)),
    );
  }

  // Throws unless fn was called with args (times times, when given); returns the calls.
  assertCalled(fn, args = {}, { rv, times } = {}) {
    const found = this.find(fn, args, rv);
    const wanted = `${fn}(${JSON.stringify(args)})${rv ? ` -> ${rv}` : ""}`;
    if (times === undefined ? found.length === 0 : found.length !== times) {
      throw new Error(`${found.length} calls ${wanted}${times === undefined ? "" : `, expected ${times}`}; the calls were ${this.names().join(" ")}`);
    }
    return found;
  }

  // Throws unless the calls fns came in this order (others may come between them).
  assertOrder(...fns) {
    const names = this.names();
    let at = 0;
    fns.forEach((fn, i) => {
      const next = names.indexOf(fn, at);
      if (next < 0) {
        throw new Error(`${fn} does not follow ${fns.slice(0, i).join(" ") || "the start"} in the calls ${names.join(" ")}`);
      }
      at = next + 1;
    });
  }
}

module.exports = { findModule, findConstants, constants, Control, ControlError, Journal, NotFoundError };
