// The launcher page without a mouse: Tab reaches every control in order, Enter and Space
// work them, and the main button keeps the focus while the update runs, fails and ends.
import assert from "node:assert/strict";
import { test } from "node:test";

import { servedPages, shell, siteOrigin } from "./harness.mjs";

const served = servedPages();

const launcher = () => served.open("/index.html", { shell: true, clock: true });

// What has the focus, by a name a reader recognises.
const focused = (t) =>
  t.page.evaluate(() => {
    const a = document.activeElement;
    if (a === document.body || a === null) return "body";
    if (a.dataset.path !== undefined) return `${a.id || a.title || a.textContent.trim()} ${a.dataset.path}`;
    if (a.parentElement.id === "dots") return `dot ${a.getAttribute("aria-label")}`;
    return a.id;
  });

// Content first (slide dots, the main button, the cards), then the window's own buttons,
// then the navigation rail.
const tabOrder = [
  "dot 1",
  "dot 2",
  "dot 3",
  "main-btn",
  "card-version /changelog",
  "card-event /eventos",
  "btn-min",
  "btn-close",
  "Notícias /noticias",
  "Updates /changelog",
  "Loja /loja",
  "Ranking /ranking",
  "Conta /entrar",
  "Discord /",
  "Instagram /",
  "YouTube /",
  "Site oficial /",
];

test("Tab reaches every control in order, and Enter and Space work each one", async () => {
  const t = await launcher();
  try {
    await shell.settle(t, "fetch_status", true, { events_next: [{ name: "Invasão", start: 1762711200, end: 1762718400 }] });
    await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 0 });
    const seen = [];
    for (const _ of tabOrder) {
      await t.page.keyboard.press("Tab");
      seen.push(await focused(t));
    }
    // The current navigation item is no control and gets no stop.
    assert.deepEqual(seen, tabOrder);

    // Every link: Enter and Space each open its page once.
    for (const key of ["Enter", " "]) {
      await t.page.locator("#card-version").focus();
      for (let i = 0; i < 13; i++) {
        if (!(await focused(t)).startsWith("btn-")) await t.page.keyboard.press(key);
        await t.page.keyboard.press("Tab");
      }
    }
    const links = tabOrder.filter((name) => name.includes(" /")).map((name) => siteOrigin + name.split(" ").at(-1));
    assert.deepEqual(
      (await shell.argsOf(t, "open_url")).map((a) => a.url),
      [...links, ...links]
    );

    // The window buttons.
    await t.page.locator("#btn-min").focus();
    await t.page.keyboard.press("Enter");
    await t.page.locator("#btn-close").focus();
    await t.page.keyboard.press(" ");
    assert.deepEqual(await t.page.evaluate(() => window.__shell.windowCalls), ["minimize", "close"]);

    // A dot shows its slide.
    await t.page.locator("#dots button").nth(2).focus();
    await t.page.keyboard.press("Enter");
    await t.page.clock.runFor(300);
    assert.equal(await t.page.locator("#s-kicker").textContent(), "Client · Helper");
    await t.page.locator("#dots button").nth(1).focus();
    await t.page.keyboard.press(" ");
    await t.page.clock.runFor(300);
    assert.equal(await t.page.locator("#s-kicker").textContent(), "Boss do dia · 20:00");
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

test("the main button keeps the focus through updating, failed, updating and ready", async () => {
  const t = await launcher();
  try {
    for (let i = 0; i < 4; i++) await t.page.keyboard.press("Tab");
    assert.equal(await focused(t), "main-btn");
    const state = () => t.page.evaluate(() => [document.getElementById("main-btn").textContent, document.activeElement.id]);

    // Keys on the disabled button do nothing.
    await t.page.keyboard.press("Enter");
    await t.page.keyboard.press(" ");
    assert.equal((await shell.names(t)).filter((n) => n === "check_and_update").length, 1);
    assert.deepEqual(await state(), ["Atualizando", "main-btn"]);

    await shell.settle(t, "check_and_update", false, "error decoding response body");
    assert.deepEqual(await state(), ["Tentar de novo", "main-btn"]);
    await t.page.keyboard.press("Enter");
    assert.deepEqual(await state(), ["Atualizando", "main-btn"]);
    assert.equal((await shell.names(t)).filter((n) => n === "check_and_update").length, 2);

    await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 0 });
    assert.deepEqual(await state(), ["Jogar", "main-btn"]);
    await t.page.keyboard.press(" ");
    assert.deepEqual(await state(), ["Abrindo…", "main-btn"]);
    assert.equal((await shell.names(t)).filter((n) => n === "play").length, 1);

    // A refused play fails, and Space runs the update again.
    await shell.settle(t, "play", false, "The system cannot find the file specified. (os error 2)");
    assert.deepEqual(await state(), ["Tentar de novo", "main-btn"]);
    await t.page.keyboard.press(" ");
    assert.deepEqual(await state(), ["Atualizando", "main-btn"]);
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});
