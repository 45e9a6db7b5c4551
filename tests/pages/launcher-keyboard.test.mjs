// The launcher page without a mouse: Tab reaches every control in order, Enter and Space
// work them, and the main button keeps the focus while the update runs, fails and ends.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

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

test("Tab goes round the controls, each with its focus ring, and never stops outside them", async () => {
  const t = await launcher();
  try {
    await shell.settle(t, "fetch_status", true, { events_next: [{ name: "Invasão", start: 1762711200, end: 1762718400 }] });
    await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 0 });
    // Past the last control Tab comes back to the first, and Shift+Tab goes the other way
    // round: no stop leaves the focus with nothing on the page.
    const forward = [];
    for (let i = 0; i < 2 * tabOrder.length; i++) {
      await t.page.keyboard.press("Tab");
      forward.push(await focused(t));
    }
    assert.deepEqual(forward, [...tabOrder, ...tabOrder]);
    const backward = [];
    for (let i = 0; i < tabOrder.length + 1; i++) {
      await t.page.keyboard.press("Shift+Tab");
      backward.push(await focused(t));
    }
    const reversed = [...tabOrder].reverse();
    assert.deepEqual(backward, [...reversed.slice(1), reversed[0], reversed[1]]);

    // Each stop looks different with the focus than without it, around the control itself.
    for (const name of [tabOrder.at(-1), ...tabOrder]) {
      await t.page.keyboard.press("Tab");
      assert.equal(await focused(t), name);
      const box = await t.page.evaluate(() => {
        const r = document.activeElement.getBoundingClientRect();
        return { x: Math.max(0, r.left - 6), y: Math.max(0, r.top - 6), width: r.width + 12, height: r.height + 12 };
      });
      const withRing = await t.page.screenshot({ clip: box });
      // The keyboard's focus goes elsewhere for the picture without the ring: a spot of the
      // page that takes no focus, then back.
      await t.page.evaluate(() => {
        window.__focusedBefore = document.activeElement;
        document.activeElement.blur();
      });
      const without = await t.page.screenshot({ clip: box });
      assert.notDeepEqual(withRing, without, `${name} shows a focus ring`);
      await t.page.evaluate(() => window.__focusedBefore.focus());
    }
    assert.deepEqual(t.errors, []);
  } finally {
    await t.close();
  }
});

describe("select all", () => {
  // What the page shows as selected: the selected text, and whether any of it lies in the art
  // or the wordmark.
  const selection = (t) =>
    t.page.evaluate(() => {
      const s = window.getSelection();
      const inArt = s.rangeCount > 0 && !s.isCollapsed && ["boss", "wordmark", "rail"].some((c) => s.containsNode(document.querySelector("." + c), true));
      return { text: s.toString(), inArt };
    });
  // Whether the page held back the engine's own select-all each time. This browser keeps
  // text marked unselectable out of a select-all by itself; the launcher's web view does
  // not, and paints its selection over the whole window, art included, unless the page
  // refuses the key.
  const watchSelectAll = (t) =>
    t.page.evaluate(() => {
      window.__selectAll = [];
      window.addEventListener("keydown", (e) => {
        if (e.ctrlKey && e.key.toLowerCase() === "a") window.__selectAll.push(`key ${e.defaultPrevented ? "held back" : "let through"}`);
      });
    });
  const selectAllSeen = (t) => t.page.evaluate(() => window.__selectAll.splice(0));

  test("Ctrl+A selects nothing while the page has nothing to copy", async () => {
    const t = await launcher();
    try {
      await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 0 });
      await watchSelectAll(t);
      for (const start of [null, "#main-btn", "#s-text"]) {
        if (start === "#s-text") await t.page.locator(start).click();
        else if (start) await t.page.locator(start).focus();
        await t.page.keyboard.press("Control+A");
        assert.deepEqual(await selection(t), { text: "", inArt: false }, `Ctrl+A from ${start ?? "the page"}`);
        assert.deepEqual(await selectAllSeen(t), ["key held back"], `Ctrl+A from ${start ?? "the page"}`);
      }
      // The engine's own command (the context menu's "Select all") selects nothing either,
      // nor does a selection dragged over the art.
      await t.page.evaluate(() => document.execCommand("selectAll"));
      assert.deepEqual(await selection(t), { text: "", inArt: false }, "select all from the menu");
      await t.page.mouse.move(230, 300);
      await t.page.mouse.down();
      await t.page.mouse.move(1000, 500, { steps: 5 });
      await t.page.mouse.up();
      assert.deepEqual(await selection(t), { text: "", inArt: false }, "a dragged selection");
    } finally {
      await t.close();
    }
  });

  test("Ctrl+A after a failure selects the error text alone, ready to copy", async () => {
    const t = await launcher();
    try {
      const error = "error sending request for url (https://murven.com.br/client/updater/files.json): operation timed out";
      await shell.settle(t, "check_and_update", false, error);
      await watchSelectAll(t);
      for (const start of [null, "#p-sub", "#main-btn"]) {
        await t.page.evaluate(() => window.getSelection().removeAllRanges());
        if (start === "#p-sub") await t.page.locator(start).click();
        else if (start) await t.page.locator(start).focus();
        await t.page.keyboard.press("Control+A");
        assert.deepEqual(await selection(t), { text: error, inArt: false }, `Ctrl+A from ${start ?? "the page"}`);
        assert.deepEqual(await selectAllSeen(t), ["key held back"], `Ctrl+A from ${start ?? "the page"}`);
      }
    } finally {
      await t.close();
    }
  });
});
