// Debian's chromium, headless, driven through playwright-core over the DevTools
// protocol; and the mattrim preview server the page comes from.
"use strict";
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

// One line naming what to install, then a failing exit: a missing program fails the test.
function need(condition, line) {
  if (condition) return;
  console.error(line);
  process.exit(1);
}

function runnable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

function onPath(name) {
  const dirs = (process.env.PATH || "").split(":");
  return dirs.map((dir) => path.join(dir, name)).find(runnable) || null;
}

function loadPlaywright() {
  try {
    return require("playwright-core");
  } catch {
    need(false, "playwright-core is missing: run `make preview-deps` (npm ci of tests/preview/package.json)");
  }
}

// The chromium named by MATTRIM_CHROMIUM, else the one on PATH.
function chromiumPath() {
  const setting = process.env.MATTRIM_CHROMIUM;
  need(!setting || runnable(setting), `MATTRIM_CHROMIUM=${setting} is not a program`);
  const chosen = setting || onPath("chromium");
  need(chosen, "chromium is missing: apt-get install chromium (or set MATTRIM_CHROMIUM)");
  return chosen;
}

// Waits for the first line of `stream` that `pattern` matches; rejects when the process ends first.
function lineMatching(child, stream, pattern, what) {
  return new Promise((resolve, reject) => {
    let seen = "";
    const onData = (chunk) => {
      seen += chunk;
      const match = seen.match(pattern);
      if (match) {
        stream.off("data", onData);
        resolve(match);
      }
    };
    stream.on("data", onData);
    child.once("exit", (code) => reject(new Error(`${what} ended (${code}) before it was ready: ${seen.trim()}`)));
  });
}

// True while the process group `id` has a member to take the signal.
function signalGroup(id, signal) {
  try {
    process.kill(-id, signal);
    return true;
  } catch {
    return false;
  }
}

// Chromium with an empty profile, headless, its DevTools endpoint on a free local port.
async function launchChromium() {
  const { chromium } = loadPlaywright();
  const program = chromiumPath();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "mattrim-chromium-"));
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
                "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0", "about:blank"];
  // Chromium's sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  // A process group of its own: its helper processes end with it.
  const child = spawn(program, args, { stdio: ["ignore", "ignore", "pipe"], detached: true });
  child.stderr.setEncoding("utf8");
  const [, endpoint] = await lineMatching(child, child.stderr, /DevTools listening on (ws:\S+)/, "chromium");
  const browser = await chromium.connectOverCDP(endpoint);
  return {
    browser,
    async close() {
      await browser.close().catch(() => {});
      signalGroup(child.pid, "SIGTERM");
      // Its helpers write into the profile until they end.
      for (let waited = 0; waited < 5000 && signalGroup(child.pid, 0); waited += 50) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      signalGroup(child.pid, "SIGKILL");
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// `mattrim preview args...` in `cwd`; resolves with its address once it listens.
// Arguments given as one string are words for the shell (for names no JavaScript
// string holds: bytes that are not UTF-8).
async function startPreview(mattrim, args, cwd) {
  const child = typeof args === "string"
    ? spawn("sh", ["-c", `exec "$0" preview ${args}`, mattrim], { cwd, stdio: ["ignore", "pipe", "pipe"] })
    : spawn(mattrim, ["preview", ...args], { cwd, stdio: ["ignore", "pipe", "pipe"] });
  child.stdout.setEncoding("utf8");
  child.stderr.setEncoding("utf8");
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const [, address] = await lineMatching(child, child.stdout, /open (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/)/,
                                         "mattrim preview");
  return {
    address,
    origin: new URL(address).origin,
    // Ctrl-C as a terminal sends it; resolves with the exit status and what it said.
    stop() {
      return new Promise((resolve) => {
        child.once("exit", (code, signal) => resolve({ code, signal, errors }));
        child.kill("SIGINT");
      });
    },
  };
}

// Raw straight RGBA bytes of an image file, read by ImageMagick.
function rgbaOf(file) {
  need(onPath("convert"), "convert is missing: apt-get install imagemagick");
  return execFileSync("convert", [file, "-depth", "8", "rgba:-"], { maxBuffer: 1 << 28 });
}

function sizeOf(file) {
  const [w, h] = execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).split(" ");
  return { width: Number(w), height: Number(h) };
}

// For scripts: `mattrim preview args...` in the current folder, its page open in a
// fresh chromium at `viewport`, handed to `use`; everything ends when it is done,
// and a failure ends the script with status 1.
function withPreviewPage(mattrim, args, viewport, use) {
  (async () => {
    const chromium = await launchChromium();
    const preview = await startPreview(mattrim, args, process.cwd());
    try {
      const page = await (await chromium.browser.newContext({ viewport })).newPage();
      await page.goto(preview.address);
      await page.waitForSelector("#picture[data-query]");
      await use(page);
    } finally {
      await preview.stop();
      await chromium.close();
    }
  })().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = { need, onPath, launchChromium, startPreview, withPreviewPage, rgbaOf, sizeOf };
