// The three design prototypes under the served policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { servedPages } from "./harness.mjs";

const served = servedPages();

const desktop = { width: 1280, height: 800 };
const characters = [
  { level: "Level 412", vocation: "Elite Knight", outfit: "knight", last: "Last login 06/11 23:14" },
  { level: "Level 287", vocation: "Royal Paladin", outfit: "paladin", last: "Last login 05/11 19:02" },
  { level: "Level 203", vocation: "Master Sorcerer", outfit: "sorcerer", last: "Last login 04/11 21:40" },
  { level: "Level 96", vocation: "Elder Druid", outfit: "druid", last: "Last login 01/11 10:11" },
  { level: "Level 41", vocation: "Exalted Monk", outfit: "monk", last: "Last login 30/10 17:55" },
];

async function selection(t) {
  return t.page.evaluate(() => {
    const rows = [...document.querySelectorAll(".char")];
    const outfit = document.getElementById("outfit");
    return {
      selected: rows.map((r, i) => (r.classList.contains("selected") ? i : -1)).filter((i) => i >= 0),
      rowName: rows.map((r) => r.querySelector(".char-name").textContent),
      rowSub: rows.map((r) => r.querySelector(".char-sub").textContent),
      name: document.getElementById("hero-name").textContent,
      level: document.getElementById("hero-level").textContent,
      vocation: document.getElementById("hero-vocation").textContent,
      last: document.getElementById("hero-login").textContent,
      src: new URL(outfit.src).pathname,
      fading: outfit.classList.contains("fading"),
    };
  });
}

for (const [page, prefix] of [
  ["/charselect.html", "/img/outfits/"],
  ["/charselect-hd.html", "/img/outfits/hd-"],
]) {
  describe(`character selection ${page}`, () => {
    test("arrow keys move the selection within the list, with the fade", async () => {
      const t = await served.open(page, { viewport: desktop, clock: true });
      try {
        let s = await selection(t);
        assert.deepEqual(s.selected, [0]);
        assert.equal(s.src, prefix + "knight.webp");
        assert.equal(s.fading, false, "the first pick has no fade");
        assert.deepEqual(
          s.rowSub,
          characters.map((c) => `${c.level} · ${c.vocation}`)
        );
        assert.equal(await t.page.title(), "Murven Character Select");

        for (let i = 1; i <= 5; i++) {
          await t.page.keyboard.press("ArrowDown");
          const expected = Math.min(i, 4);
          s = await selection(t);
          const c = characters[expected];
          assert.deepEqual(s.selected, [expected]);
          assert.equal(s.name, s.rowName[expected]);
          assert.deepEqual([s.level, s.vocation, s.last], [c.level, c.vocation, c.last]);
          // The picture fades out and changes 180 ms after the pick.
          assert.equal(s.fading, true, `press ${i} fades`);
          await t.page.clock.runFor(179);
          assert.equal((await selection(t)).fading, true);
          await t.page.clock.runFor(1);
          s = await selection(t);
          assert.equal(s.fading, false);
          assert.equal(s.src, prefix + c.outfit + ".webp");
        }

        await t.page.keyboard.press("ArrowUp");
        await t.page.keyboard.press("ArrowUp");
        await t.page.clock.runFor(180);
        s = await selection(t);
        assert.deepEqual(s.selected, [2]);
        assert.equal(s.src, prefix + "sorcerer.webp");

        // Other keys do nothing.
        await t.page.keyboard.press("Enter");
        await t.page.keyboard.press("ArrowLeft");
        s = await selection(t);
        assert.deepEqual(s.selected, [2]);
        assert.equal(s.fading, false);

        for (let i = 0; i < 3; i++) await t.page.keyboard.press("ArrowUp");
        await t.page.clock.runFor(180);
        s = await selection(t);
        assert.deepEqual(s.selected, [0]);
        assert.equal(s.src, prefix + "knight.webp");
        assert.deepEqual(t.errors, []);
      } finally {
        await t.close();
      }
    });

    test("a click picks a row, the selected one included", async () => {
      const t = await served.open(page, { viewport: desktop, clock: true });
      try {
        await t.page.locator(".char").nth(3).click();
        let s = await selection(t);
        assert.deepEqual(s.selected, [3]);
        assert.equal(s.fading, true);
        await t.page.clock.runFor(180);
        s = await selection(t);
        assert.equal(s.src, prefix + "druid.webp");
        await t.page.locator(".char").nth(3).click();
        s = await selection(t);
        assert.equal(s.fading, true);
        await t.page.clock.runFor(180);
        s = await selection(t);
        assert.deepEqual([s.selected, s.src, s.fading], [[3], prefix + "druid.webp", false]);
      } finally {
        await t.close();
      }
    });
  });
}

describe("character selection at the launcher's own size", () => {
  for (const page of ["/charselect.html", "/charselect-hd.html"]) {
    test(page, async () => {
      const measure = (t) =>
        t.page.evaluate(() => {
          const rect = (el) => el.getBoundingClientRect();
          const meta = [...document.querySelectorAll(".hero-meta span")].filter((s) => s.offsetParent !== null);
          return {
            stage: rect(document.querySelector(".stage")).toJSON(),
            name: rect(document.getElementById("hero-name")).toJSON(),
            meta: rect(document.querySelector(".hero-meta")).toJSON(),
            footer: rect(document.querySelector(".footer")).toJSON(),
            // Items that break inside themselves ("Level" over "412").
            broken: meta.filter((s) => s.getClientRects().length !== 1 || rect(s).height > 20).map((s) => s.textContent),
          };
        });
      for (const [viewport, gap] of [
        [{ width: 1080, height: 640 }, null],
        [desktop, 136],
      ]) {
        const t = await served.open(page, { viewport });
        try {
          const m = await measure(t);
          const context = `${viewport.width} x ${viewport.height}`;
          assert.ok(m.stage.top >= 0, `${context}: the stage starts inside the window (${m.stage.top})`);
          assert.ok(m.stage.bottom <= m.name.top && m.meta.bottom <= m.footer.top, context);
          assert.deepEqual(m.broken, [], context);
          if (gap !== null) assert.equal(m.name.top - m.stage.bottom, gap, context);
        } finally {
          await t.close();
        }
      }
    });
  }
});

describe("login prototype", () => {
  test("the remote web-font stylesheet is refused and the form never submits", async () => {
    const t = await served.open("/login.html", { viewport: desktop });
    try {
      const violations = await t.violations();
      assert.equal(violations.length, 1, JSON.stringify(violations));
      assert.equal(violations[0].directive, "style-src-elem");
      assert.match(violations[0].blocked, /^https:\/\/fonts\.googleapis\.com\/css2\?/);
      // Only the page's own stylesheet rules apply, and the page's own style still does.
      const body = await t.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(body, "rgb(18, 16, 16)");
      assert.equal(await t.page.title(), "Murven Login");
      // The first event sits right under the label; only the second has a separator.
      const separators = await t.page.evaluate(() =>
        [...document.querySelectorAll(".events .event")].map((e) => {
          const s = getComputedStyle(e);
          return [s.borderTopWidth, s.paddingTop, s.marginTop];
        })
      );
      assert.deepEqual(separators, [
        ["0px", "0px", "12px"],
        ["1px", "12px", "12px"],
      ]);

      await t.page.click("#password");
      await t.page.keyboard.press("Enter");
      await t.page.click("#email");
      await t.page.keyboard.press("Enter");
      await t.page.click("#login");
      assert.equal(t.page.url(), served.origin + "/login.html");
      assert.equal(await t.page.inputValue("#password"), "ember-and-ash");
      for (const url of t.loaded) assert.ok(url.startsWith(served.origin + "/"), url);
      assert.deepEqual(t.errors.filter((e) => !e.includes("fonts.googleapis.com")), []);
    } finally {
      await t.close();
    }
  });
});

describe("sparks follow the window", () => {
  for (const page of ["/login.html", "/charselect.html", "/charselect-hd.html"]) {
    test(page, async () => {
      const t = await served.open(page, { viewport: desktop });
      try {
        const size = () =>
          t.page.evaluate(() => {
            const c = document.getElementById("sparks");
            return [c.width, c.height];
          });
        assert.deepEqual(await size(), [1280, 800]);
        await t.page.setViewportSize({ width: 1024, height: 700 });
        await t.page.waitForFunction(() => document.getElementById("sparks").width === 1024);
        assert.deepEqual(await size(), [1024, 700]);
        await t.page.setViewportSize({ width: 1600, height: 900 });
        await t.page.waitForFunction(() => document.getElementById("sparks").width === 1600);
        assert.deepEqual(await size(), [1600, 900]);
      } finally {
        await t.close();
      }
    });
  }
});
