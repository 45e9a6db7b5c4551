// The launcher page with the texts a server can really send: news of any length and number,
// long error and version texts. Whatever comes, the progress column, the bar and the button
// stay whole and uncovered inside the 1080 x 640 window.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { saveScreenshotPath, servedPages, shell } from "./harness.mjs";

const served = servedPages();

const launcher = () => served.open("/index.html", { shell: true, clock: true });

// Readable filler of exactly n characters.
const prose = (n) => "Invasão de orcs na ponte norte, tragam poções e runas. ".repeat(Math.ceil(n / 55) + 1).slice(0, n);
const rtl = "تحديث جديد للعبة مع مهام وأسلحة جديدة في المدينة القديمة ";
const word = (n) => "Ferumbras".repeat(Math.ceil(n / 9)).slice(0, n);

// A connection failure as the update reports it, 600 characters, its cause at the very end.
const longError = (() => {
  const tail = ": tcp connect error: Connection refused (os error 111)";
  const head = "error sending request for url (https://murven.com.br/client/updater/files.json): client error (Connect)";
  return head + " · retry".repeat(Math.ceil((600 - head.length - tail.length) / 8)).slice(0, 600 - head.length - tail.length) + tail;
})();

// Answers fetch_news with a highlight and count - 1 cards; the list is built in the page, so
// that ten thousand items need not cross the wire.
const answerNews = (t, { title, text, count }) =>
  t.page.evaluate(
    ([title, text, count]) =>
      window.__shell.settle("fetch_news", true, {
        highlight: { title, text },
        cards: Array.from({ length: count - 1 }, (_, i) => ({ title: `${i + 2} ${title}`, text })),
      }),
    [title, text, count]
  );

// Where the slide, the dots and the footer's parts sit; everything in window coordinates.
async function layout(t) {
  return t.page.evaluate(() => {
    const rect = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const q = (s) => document.querySelector(s);
    // Whether the element itself (or a child) is what a pointer at its centre meets.
    const uncovered = (el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit !== null && (hit === el || el.contains(hit));
    };
    const text = q("#s-text");
    return {
      win: rect(q(".win")),
      hero: rect(q(".hero")),
      slide: rect(q("#slide")),
      dots: rect(q("#dots")),
      dotWidths: [...document.querySelectorAll("#dots button")].map((d) => d.getBoundingClientRect().width),
      textOverflows: text.scrollWidth > text.clientWidth,
      progress: rect(q(".progress")),
      bar: rect(q(".bar")),
      button: rect(q("#main-btn")),
      cards: rect(q(".cards")),
      buttonUncovered: uncovered(q("#main-btn")),
      barUncovered: uncovered(q(".bar")),
      labelUncovered: uncovered(q("#p-label")),
    };
  });
}

function assertClear(l, context) {
  const inside = (r, name) => {
    assert.ok(r.top >= l.win.top && r.bottom <= l.win.bottom, `${context}: ${name} inside the window vertically`);
    assert.ok(r.left >= l.win.left && r.right <= l.win.right, `${context}: ${name} inside the window horizontally`);
  };
  inside(l.progress, "progress column");
  inside(l.button, "button");
  inside(l.dots, "dots");
  const slideBottom = Math.max(l.slide.bottom, l.dots.bottom);
  assert.ok(slideBottom <= l.progress.top, `${context}: the slide ends (${slideBottom}) above the column (${l.progress.top})`);
  assert.ok(l.progress.right <= l.cards.left, `${context}: the cards stay right of the column`);
  assert.ok(l.dots.right <= l.hero.right + 3, `${context}: the dots stay in the slide's width`);
  assert.ok(l.dotWidths.every((w) => w >= 24), `${context}: no dot shrinks: ${l.dotWidths}`);
  assert.equal(l.textOverflows, false, `${context}: the text wraps inside its box`);
  assert.ok(l.buttonUncovered && l.barUncovered && l.labelUncovered, `${context}: nothing covers the column`);
}

describe("launcher page with real-world texts", () => {
  const titles = { 10: prose(10), 40: prose(40), 80: prose(80) };
  const texts = { 0: "", 200: prose(200), 2000: prose(2000) };
  // Every title length with every text length, each with one of the list lengths (the
  // longest list with the shorter texts, to keep the answer a few megabytes).
  const rows = [
    [10, 0, 10000],
    [10, 200, 1],
    [10, 2000, 20],
    [40, 0, 20],
    [40, 200, 10000],
    [40, 2000, 1],
    [80, 0, 1],
    [80, 200, 20],
    [80, 2000, 20],
  ];
  const cases = rows.map(([tl, tx, count]) => ({
    name: `title ${tl}, text ${tx}, ${count} items`,
    news: { title: titles[tl], text: texts[tx], count },
  }));
  cases.push({ name: "one unbroken 300-character word", news: { title: word(300), text: word(300), count: 3 } });
  cases.push({ name: "right-to-left text", news: { title: rtl.slice(0, 40), text: rtl.repeat(5), count: 5 } });

  for (const c of cases) {
    test(`${c.name}: the column stays clear while updating, failed and ready`, async () => {
      const t = await launcher();
      try {
        await shell.settle(t, "fetch_status", true, {
          online: 37,
          events_next: [{ name: prose(60), start: 1762711200, end: 1762718400 }],
        });
        await answerNews(t, c.news);
        await t.page.clock.runFor(350);
        await shell.emit(t, "progress", { phase: "downloading", done: 12, total: 19, bytes: 1e6, total_bytes: 3e6 });
        assertClear(await layout(t), `${c.name}, updating`);

        await shell.settle(t, "check_and_update", false, longError);
        assertClear(await layout(t), `${c.name}, failed`);

        await t.page.click("#main-btn");
        await shell.settle(t, "check_and_update", true, { version: "07/11 22:40", downloaded: 1234 });
        const ready = await layout(t);
        assertClear(ready, `${c.name}, ready`);

        // The dots stop at a row's worth, and each of them still shows its slide, also for a
        // click 7 px above its 2 px mark.
        const shown = Math.min(c.news.count, 16);
        assert.equal(ready.dotWidths.length, shown, c.name);
        await t.page.locator("#dots button").nth(shown - 1).click({ position: { x: 12, y: 1 } });
        await t.page.clock.runFor(300);
        const title = await t.page.locator("#s-title").textContent();
        assert.equal(title, shown === 1 ? c.news.title : `${shown} ${c.news.title}`, c.name);
        assert.deepEqual(t.errors, [], c.name);
      } finally {
        await t.close();
      }
    });
  }
});

describe("the failed state", () => {
  test("shows a 600-character error whole, selectable, in readable lines", async () => {
    const t = await launcher();
    try {
      await shell.settle(t, "check_and_update", false, longError);
      const sub = t.page.locator("#p-sub");
      assert.equal(await sub.textContent(), longError);
      const look = await sub.evaluate((el) => {
        const s = getComputedStyle(el);
        return { lineHeight: parseFloat(s.lineHeight), fontSize: parseFloat(s.fontSize), overflowY: s.overflowY, clip: s.textOverflow };
      });
      assert.ok(look.lineHeight >= 1.3 * look.fontSize, `line height ${look.lineHeight}`);
      assert.equal(look.overflowY, "auto");
      assert.equal(look.clip, "clip", "no ellipsis cuts the text");

      // Scrolled to its end, the box shows the cause's last characters inside itself.
      const end = await sub.evaluate((el) => {
        el.scrollTop = el.scrollHeight;
        const node = el.firstChild;
        const range = document.createRange();
        range.setStart(node, node.length - "(os error 111)".length);
        range.setEnd(node, node.length);
        const r = range.getBoundingClientRect();
        const box = el.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, boxTop: box.top, boxBottom: box.bottom, text: range.toString() };
      });
      assert.equal(end.text, "(os error 111)");
      assert.ok(end.top >= end.boxTop && end.bottom <= end.boxBottom + 0.5, JSON.stringify(end));

      // A triple click selects the whole text, ready to copy into a support request.
      await sub.click({ clickCount: 3 });
      const selected = await t.page.evaluate(() => window.getSelection().toString());
      assert.equal(selected.trim(), longError);
    } finally {
      await t.close();
    }
  });

  test("Tentar de novo looks enabled, and reacts to the pointer and the keyboard", async () => {
    // Without the fake clock: the colour transitions run in real time.
    const t = await served.open("/index.html", { shell: true });
    const btn = t.page.locator("#main-btn");
    const look = () =>
      btn.evaluate((el) => {
        const s = getComputedStyle(el);
        return { color: s.color, border: s.borderTopColor, background: s.backgroundColor, outline: s.outlineStyle };
      });
    const settleTransitions = () => t.page.waitForTimeout(400);
    try {
      await t.page.mouse.move(5, 5);
      const disabled = await look();
      await btn.hover();
      await settleTransitions();
      assert.deepEqual(await look(), disabled, "the disabled button has no hover");

      await t.page.mouse.move(5, 5);
      await shell.settle(t, "check_and_update", false, "error decoding response body");
      await settleTransitions();
      const retry = await look();
      assert.equal(await btn.textContent(), "Tentar de novo");
      assert.notEqual(retry.color, disabled.color, "its label");
      assert.notEqual(retry.border, disabled.border, "its border");
      assert.equal(retry.background, disabled.background, "still no accent");

      await btn.hover();
      await settleTransitions();
      const hovered = await look();
      assert.notEqual(hovered.background, retry.background, "hover changes the background");

      await t.page.mouse.move(5, 5);
      await settleTransitions();
      for (let i = 0; i < 20 && !(await btn.evaluate((el) => el === document.activeElement)); i++) {
        await t.page.keyboard.press("Tab");
      }
      const focused = await look();
      assert.equal(focused.outline, "solid", "a keyboard focus ring");
      assert.equal(retry.outline, "none");
    } finally {
      await t.close();
    }
  });
});

test("the title bar keeps its buttons whatever the server sends", async () => {
  const t = await launcher();
  try {
    const version = "7.".repeat(70);
    await shell.settle(t, "fetch_status", true, { online: 9007199254740991 });
    await shell.settle(t, "check_and_update", true, { version, downloaded: 0 });
    const boxes = await t.page.evaluate(() => {
      const rect = (s) => document.querySelector(s).getBoundingClientRect().toJSON();
      return {
        bar: rect(".titlebar"),
        online: rect("#online"),
        version: rect("#version-box"),
        min: rect("#btn-min"),
        close: rect("#btn-close"),
      };
    });
    for (const b of [boxes.min, boxes.close]) assert.deepEqual([b.width, b.height], [30, 30]);
    assert.ok(boxes.online.left >= boxes.bar.left, "the online indicator stays out from under the rail");
    assert.ok(boxes.online.right <= boxes.version.left && boxes.version.right <= boxes.min.left);
    // The version gives way with an ellipsis; its whole text is the tooltip.
    assert.equal(await t.page.locator("#version").textContent(), version);
    assert.equal(await t.page.locator("#version-box").getAttribute("title"), "Versão " + version);
    assert.equal(await t.page.locator("#p-sub").textContent(), "client atualizado · versão " + version);
  } finally {
    await t.close();
  }
});

describe("headlines at the launcher's size", () => {
  // Titles in the slide's two lines: whole with their closing "." up to about 40 characters
  // (smaller type before cutting anything), cut with an ellipsis beyond that, and always
  // whole in the tooltip.
  const cases = [
    { title: "Servidor de demonstração no ar", length: 30, shows: "whole" },
    { title: "Nova masmorra: Mansão dos Magos Sombrios", length: 40, shows: "whole" },
    { title: "Nova masmorra: Mansões dos Magos Sombrios", length: 41, shows: "whole or cut at the smallest size" },
    { title: "Invasão de orcs na velha ponte do norte: tragam poções, runas e um time de cinco", length: 80, shows: "cut at the smallest size" },
  ];
  const smallest = 30;

  for (const c of cases) {
    test(`${c.length} characters: ${c.shows}`, async () => {
      assert.equal(c.title.length, c.length);
      const t = await launcher();
      try {
        await answerNews(t, { title: c.title, text: prose(200), count: 1 });
        // The slide has faded back in.
        await t.page.clock.runFor(1000);
        const look = await t.page.evaluate(() => {
          const heading = document.getElementById("s-heading");
          const box = heading.getBoundingClientRect();
          const style = getComputedStyle(heading);
          const accent = heading.querySelector(".accent").getBoundingClientRect();
          const lineHeight = parseFloat(style.lineHeight);
          return {
            text: document.getElementById("s-title").textContent,
            tooltip: heading.title,
            size: parseFloat(style.fontSize),
            // The closing "." lies in the title's box (its glyph box reaches past its line,
            // so its middle is what counts): nothing before it is cut.
            whole: (accent.top + accent.bottom) / 2 < box.bottom && accent.right <= box.right + 0.5,
            lines: Math.round((box.height - parseFloat(style.paddingTop)) / lineHeight),
          };
        });
        assert.equal(look.text, c.title);
        assert.equal(look.tooltip, c.title);
        assert.ok(look.lines <= 2, `${look.lines} lines`);
        assert.ok(look.size <= 44 && look.size >= smallest, `font size ${look.size}`);
        if (c.shows === "whole") assert.ok(look.whole, `shown whole (at ${look.size} px)`);
        if (c.shows.startsWith("cut")) assert.ok(!look.whole, "cut");
        if (!look.whole) assert.equal(look.size, smallest, "cut only at the smallest size");
        // The slide still ends above the progress column.
        assertClear(await layout(t), c.title);
        await t.page.screenshot({ path: saveScreenshotPath(`headline-${c.length}.png`) });
      } finally {
        await t.close();
      }
    });
  }

  test("a short headline keeps the design's 44 px", async () => {
    const t = await launcher();
    try {
      await answerNews(t, { title: "Ferumbras acordou", text: "", count: 1 });
      await t.page.clock.runFor(350);
      assert.equal(await t.page.locator("#s-heading").evaluate((h) => getComputedStyle(h).fontSize), "44px");
    } finally {
      await t.close();
    }
  });
});
