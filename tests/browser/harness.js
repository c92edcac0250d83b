// Starts build/tallybox as a user would (own HOME, a fake xdg-open first on
// PATH that records each argument it is started with) and launches Debian's
// Chromium through playwright-core, never a downloaded browser.
"use strict";

const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const CHROMIUM = process.env.TALLYBOX_CHROMIUM || "/usr/bin/chromium";
const BIN =
  process.env.TALLYBOX_BIN || path.join(__dirname, "..", "..", "build", "tallybox");

// Exit status that ctest reads as "skipped" (SKIP_RETURN_CODE).
const SKIP = 77;

function skipUnlessReady() {
  const missing = [];
  if (!fs.existsSync(CHROMIUM)) missing.push(`${CHROMIUM} (apt-get install chromium)`);
  try {
    require.resolve("playwright-core");
  } catch {
    missing.push("playwright-core (npm ci in tests/browser)");
  }
  if (!fs.existsSync(BIN)) missing.push(`${BIN} (build the program)`);
  if (missing.length) {
    console.log(`SKIPPED: browser tests need ${missing.join(", ")}`);
    process.exit(SKIP);
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `probe` until it returns a truthy value; throws after `timeoutMs`
// with `what` and the last value seen.
async function waitFor(what, probe, timeoutMs = 10000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}; last: ` +
                      JSON.stringify(last));
    }
    await sleep(intervalMs);
  }
}

class Tallybox {
  // `home`: a home folder to share with an earlier run (so the same user
  // starts the program again); by default a fresh one.
  static async start(home) {
    const t = new Tallybox(home);
    try {
      await t.launch();
    } catch (e) {
      t.close();
      throw e;
    }
    return t;
  }

  constructor(home) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), "tallybox-browser-"));
    this.home = home || path.join(this.root, "home");
    this.cwd = path.join(this.root, "cwd");
    const bin = path.join(this.root, "bin");
    for (const d of [this.home, this.cwd, bin]) fs.mkdirSync(d, { recursive: true });
    this.openedLog = path.join(this.root, "opened.txt");
    const fake = path.join(bin, "xdg-open");
    fs.writeFileSync(fake, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.openedLog}'\n`);
    fs.chmodSync(fake, 0o755);
    this.env = { ...process.env, HOME: this.home, PATH: `${bin}:${process.env.PATH || ""}` };
  }

  async launch() {
    this.proc = childProcess.spawn(path.resolve(BIN), [], {
      cwd: this.cwd,
      env: this.env,
      stdio: ["ignore", "ignore", "inherit"],
    });
    this.url = await waitFor("the browser launch", () => this.opened()[0], 15000);
  }

  // Every argument the fake xdg-open was started with, in order.
  opened() {
    try {
      return fs.readFileSync(this.openedLog, "utf8").split("\n").filter((l) => l !== "");
    } catch {
      return [];
    }
  }

  async api(route, body) {
    const options = body === undefined ? { method: "GET" } : {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    };
    const r = await fetch(this.url + route, options);
    if (r.status !== 200) throw new Error(`${route}: status ${r.status}`);
    return r.json();
  }

  status() {
    return this.api("/api/status");
  }

  close() {
    if (this.proc && this.proc.exitCode === null) this.proc.kill("SIGKILL");
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// A fresh headless Chromium profile with the given browser language.
async function launchBrowser(locale, userDataDir) {
  const { chromium } = require("playwright-core");
  return chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    locale,
    viewport: { width: 1280, height: 860 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      "--disable-quic",
      "--disable-sync",
    ],
  });
}

module.exports = { SKIP, CHROMIUM, BIN, skipUnlessReady, sleep, waitFor, Tallybox, launchBrowser };
