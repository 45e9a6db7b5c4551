// The splash page under the served policy.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { servedPages } from "./harness.mjs";

const served = servedPages();

const splashSize = { width: 520, height: 420 };

async function pill(t) {
  return t.page.evaluate(() => ({
    dots: document.getElementById("dots").textContent,
    text: document.querySelector(".pill").textContent,
    // The layout width: the enter animation scales the stage meanwhile.
    width: getComputedStyle(document.querySelector(".pill")).width,
  }));
}

describe("splash page", () => {
  test("the dots step every 420 ms and the pill keeps its width", async () => {
    const t = await served.open("/splash.html", { viewport: splashSize, clock: true });
    try {
      // Let the fonts settle so that widths compare like for like.
      await t.page.evaluate(() => document.fonts.ready);
      const first = await pill(t);
      assert.equal(first.dots, "…");
      assert.equal(first.text, "Abrindo o jogo…");
      const steps = [
        [419, "…"],
        [1, "."],
        [420, ".."],
        [420, "..."],
        [420, ""],
        [420, "."],
        [420, ".."],
      ];
      for (const [ms, dots] of steps) {
        await t.page.clock.runFor(ms);
        const now = await pill(t);
        assert.equal(now.dots, dots);
        assert.equal(now.text, "Abrindo o jogo" + dots);
        assert.equal(now.width, first.width, `pill width with "${dots}"`);
      }
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("opens with the enter animation and leaves once through window.splashOut", async () => {
    const t = await served.open("/splash.html", { viewport: splashSize });
    try {
      const state = () =>
        t.page.evaluate(() => {
          const stage = document.getElementById("stage");
          const box = stage.getBoundingClientRect();
          return {
            body: [...document.body.classList],
            animation: getComputedStyle(stage).animationName,
            opacity: getComputedStyle(stage).opacity,
            box: [box.left, box.top, box.width, box.height],
          };
        });
      let s = await state();
      assert.deepEqual(s.body, ["anim"]);
      assert.equal(s.animation, "enter");
      // Animations run on the wall clock, which a busy machine stretches: wait for the end
      // state rather than a fixed time.
      await t.page.waitForFunction(() => getComputedStyle(document.getElementById("stage")).opacity === "1");
      s = await state();
      // The stage fills the window from its top edge.
      assert.deepEqual(s.box, [0, 0, 520, 420]);
      assert.equal(await t.page.locator("#stage").getAttribute("data-webshell-drag-region"), "");

      await t.page.evaluate(() => window.splashOut && window.splashOut());
      await t.page.evaluate(() => window.splashOut());
      s = await state();
      assert.deepEqual(s.body, ["anim", "out"]);
      assert.equal(s.animation, "leave");
      await t.page.waitForFunction(() => getComputedStyle(document.getElementById("stage")).opacity === "0");
      s = await state();
      assert.equal(s.animation, "leave", "and it stays faded out");
      assert.deepEqual(t.errors, []);
      assert.deepEqual(await t.violations(), []);
    } finally {
      await t.close();
    }
  });

  test("?preview shows the backdrop at once and still fades out", async () => {
    const t = await served.open("/splash.html?x=preview", { viewport: splashSize });
    try {
      const s = await t.page.evaluate(() => ({
        body: [...document.body.classList],
        opacity: getComputedStyle(document.getElementById("stage")).opacity,
        backdrop: getComputedStyle(document.body).backgroundImage,
      }));
      assert.deepEqual(s.body, ["preview"]);
      assert.equal(s.opacity, "1");
      assert.match(s.backdrop, /radial-gradient/);
      await t.page.evaluate(() => window.splashOut());
      await t.page.waitForFunction(() => getComputedStyle(document.getElementById("stage")).opacity === "0");
      const after = await t.page.evaluate(() => ({
        body: [...document.body.classList],
        opacity: getComputedStyle(document.getElementById("stage")).opacity,
      }));
      assert.deepEqual(after, { body: ["preview", "out"], opacity: "0" });
    } finally {
      await t.close();
    }
  });

  test("without a query the page background stays transparent", async () => {
    const t = await served.open("/splash.html?Preview", { viewport: splashSize });
    try {
      const s = await t.page.evaluate(() => ({
        body: [...document.body.classList],
        html: getComputedStyle(document.documentElement).backgroundColor,
        background: getComputedStyle(document.body).backgroundColor,
        image: getComputedStyle(document.body).backgroundImage,
      }));
      // The test is case-sensitive: "Preview" is not "preview".
      assert.deepEqual(s, { body: ["anim"], html: "rgba(0, 0, 0, 0)", background: "rgba(0, 0, 0, 0)", image: "none" });
    } finally {
      await t.close();
    }
  });
});
