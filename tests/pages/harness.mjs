// Shared set-up of the page tests: the page server (the program's own asset table and
// policy), Debian's Chromium through playwright-core, and a scriptable stand-in for the
// shell's script API.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const here = path.dirname(fileURLToPath(import.meta.url));
export const artifacts = path.join(here, "artifacts");
export const siteOrigin = process.env.MURVEN_SITE_ORIGIN || "https://murven.com.br";

const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--disable-sync",
  "--disable-quic",
];

// Starts the page server named by MURVEN_PAGE_SERVER; it prints "listening <origin>" once
// it accepts connections and exits when its standard input closes.
export async function startServer() {
  const binary = process.env.MURVEN_PAGE_SERVER;
  if (!binary) throw new Error("MURVEN_PAGE_SERVER must name the page server program");
  const child = spawn(binary, [], { stdio: ["pipe", "pipe", "inherit"] });
  let buffered = "";
  const origin = await new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`page server exited early (${code})`)));
    child.stdout.on("data", (chunk) => {
      buffered += chunk;
      const match = buffered.match(/listening (http:\/\/\S+)/);
      if (match) resolve(match[1]);
    });
  });
  child.removeAllListeners("exit");
  return {
    origin,
    async close() {
      child.stdin.end();
      if (child.exitCode === null) {
        const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
        await once(child, "exit");
        clearTimeout(timer);
      }
    },
  };
}

export async function launchBrowser() {
  // playwright gives every launch a fresh temporary profile.
  return chromium.launch({
    executablePath: process.env.MURVEN_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
  });
}

// Runs in the page before its own script: records every call and lets the test settle it.
function installFakeShell() {
  const calls = [];
  const listeners = {};
  const windowCalls = [];
  const settleLater = async () => {
    for (let i = 0; i < 8; i++) await null;
  };
  window.__shell = {
    calls,
    windowCalls,
    names: () => calls.map((c) => c.name),
    argsOf: (name) => calls.filter((c) => c.name === name).map((c) => c.args),
    count: (name) => calls.filter((c) => c.name === name).length,
    async settle(name, ok, value, nth) {
      const matching = calls.filter((c) => c.name === name);
      const call = nth === undefined ? matching[matching.length - 1] : matching[nth];
      if (!call) throw new Error(`no call of ${name}`);
      if (ok) call.resolve(value);
      else call.reject(value);
      await settleLater();
    },
    async emit(event, payload) {
      for (const handler of listeners[event] || []) handler({ event, payload, id: 1 });
      await settleLater();
    },
    listening: (event) => (listeners[event] || []).length,
  };
  window.shell_api = {
    invoke(name, args) {
      return new Promise((resolve, reject) => calls.push({ name, args, resolve, reject }));
    },
    listen(event, handler) {
      (listeners[event] = listeners[event] || []).push(handler);
      return Promise.resolve(() => {
        listeners[event] = listeners[event].filter((h) => h !== handler);
      });
    },
    window: {
      minimize: () => (windowCalls.push("minimize"), Promise.resolve(null)),
      close: () => (windowCalls.push("close"), Promise.resolve(null)),
      startDragging: () => (windowCalls.push("startDragging"), Promise.resolve(null)),
    },
  };
}

// Collects the policy's refusals so that tests can see what the page was denied.
function recordViolations() {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI });
  });
}

// Opens `pathAndQuery` on the page server. Options: shell (inject the fake script API),
// clock (install the fake clock before the page runs), viewport.
export async function openPage(browser, server, pathAndQuery, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1080, height: 640 },
    deviceScaleFactor: 1,
  });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  const loaded = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  page.on("request", (r) => requests.push(r.url()));
  page.on("requestfinished", (r) => loaded.push(r.url()));
  await page.addInitScript(recordViolations);
  if (options.shell) await page.addInitScript(installFakeShell);
  if (options.clock) {
    // Paused: time moves only when a test runs the clock, so no timer fires on its own.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(server.origin + pathAndQuery, { waitUntil: "load" });
  return {
    page,
    errors,
    requests,
    loaded,
    close: () => context.close(),
    violations: () => page.evaluate(() => window.__violations),
  };
}

export function saveScreenshotPath(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  return path.join(artifacts, name);
}

// The page server, and a browser unless `browser` is false, started before the calling
// file's tests and stopped after them. `origin` and `open` are for use inside tests.
export function servedPages({ browser: withBrowser = true } = {}) {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    if (withBrowser) browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get origin() {
      return server.origin;
    },
    open: (pathAndQuery, options) => openPage(browser, server, pathAndQuery, options),
  };
}

// The fake shell as the page tests drive it, for a page opened with `shell: true`.
export const shell = {
  settle: (t, name, ok, value, nth) =>
    t.page.evaluate(([n, o, v, i]) => window.__shell.settle(n, o, v, i ?? undefined), [name, ok, value, nth ?? null]),
  emit: (t, event, payload) => t.page.evaluate(([e, p]) => window.__shell.emit(e, p), [event, payload]),
  names: (t) => t.page.evaluate(() => window.__shell.names()),
  argsOf: (t, name) => t.page.evaluate((n) => window.__shell.argsOf(n), name),
};
