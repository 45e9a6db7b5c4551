// Pictures of the five pages at their window sizes, kept under artifacts/ for review; the
// test also checks that every picture and font a page names is really served.
import assert from "node:assert/strict";
import { test } from "node:test";

import { saveScreenshotPath, servedPages } from "./harness.mjs";

const served = servedPages();

const launcherSize = { width: 1080, height: 640 };
const splashSize = { width: 520, height: 420 };
const desktop = { width: 1280, height: 800 };

async function settled(t) {
  await t.page.evaluate(() => document.fonts.ready);
  const images = await t.page.evaluate(() =>
    [...document.images].map((img) => ({ src: img.src, width: img.naturalWidth }))
  );
  for (const img of images) assert.ok(img.width > 0, `${img.src} is a picture`);
  const fonts = await t.page.evaluate(() => [...document.fonts].filter((f) => f.status === "error").map((f) => f.family));
  assert.deepEqual(fonts, [], "every font the page used was served");
  // Let the sparks and the glow run for a moment.
  await t.page.waitForTimeout(1200);
}

const longText = (n) =>
  "Invasão de orcs na ponte norte, tragam poções, runas e um time de cinco. ".repeat(40).slice(0, n);
const longNews = {
  highlight: { title: longText(40), text: longText(200) },
  cards: Array.from({ length: 30 }, (_, i) => ({ title: `Notícia ${i + 2}`, text: longText(2000) })),
};
const longError =
  "error sending request for url (https://murven.com.br/client/updater/files.json): client error (Connect): " +
  "tcp connect error: ".repeat(24) + "retry " +
  "Connection refused (os error 111)";

const shots = [
  {
    name: "launcher-downloading.png",
    path: "/index.html",
    viewport: launcherSize,
    shell: true,
    async prepare(page) {
      await page.evaluate(async () => {
        const nov8 = Date.UTC(2025, 10, 8) / 1000;
        await window.__shell.settle("fetch_status", true, {
          online: 37,
          events_active: [{ name: "Ferumbras acordou", start: nov8 - 3600, end: nov8 }],
        });
        await window.__shell.emit("progress", {
          phase: "downloading",
          done: 12,
          total: 19,
          bytes: 19293798,
          total_bytes: 31141069,
        });
      });
    },
  },
  {
    name: "launcher-ready.png",
    path: "/index.html",
    viewport: launcherSize,
    shell: true,
    async prepare(page) {
      await page.evaluate(async () => {
        await window.__shell.settle("fetch_status", true, {
          online: 37,
          events_next: [{ name: "Invasão de Orcs", start: 1762711200, end: 1762718400 }],
        });
        await window.__shell.settle("check_and_update", true, { version: "07/11 22:40", downloaded: 3 });
      });
    },
  },
  {
    name: "launcher-failed.png",
    path: "/index.html",
    viewport: launcherSize,
    shell: true,
    async prepare(page) {
      await page.evaluate(() =>
        window.__shell.settle("check_and_update", false, "error sending request for url (https://murven.com.br/client/manifest.json)")
      );
    },
  },
  // The same states with the longest texts a server may send: news that must stay in their
  // box, a 600-character error, a 140-character version.
  {
    name: "launcher-updating-long-news.png",
    path: "/index.html",
    viewport: launcherSize,
    shell: true,
    async prepare(page) {
      await page.evaluate(async (news) => {
        await window.__shell.settle("fetch_news", true, news);
        await window.__shell.emit("progress", { phase: "checking", done: 150, total: 2300, bytes: 0, total_bytes: 0 });
      }, longNews);
    },
  },
  {
    name: "launcher-failed-long-error.png",
    path: "/index.html",
    viewport: launcherSize,
    shell: true,
    async prepare(page) {
      await page.evaluate(async ([news, error]) => {
        await window.__shell.settle("fetch_news", true, news);
        await window.__shell.settle("check_and_update", false, error);
      }, [longNews, longError]);
    },
  },
  {
    name: "launcher-ready-long-news.png",
    path: "/index.html",
    viewport: launcherSize,
    shell: true,
    async prepare(page) {
      await page.evaluate(async (news) => {
        await window.__shell.settle("fetch_status", true, {
          online: 1234,
          events_active: [{ name: "Ferumbras acordou na Citadel com todos os lacaios", start: 1762711200, end: 1762718400 }],
        });
        await window.__shell.settle("fetch_news", true, news);
        await window.__shell.settle("check_and_update", true, { version: "2025.11.07-".repeat(13).slice(0, 140), downloaded: 1 });
      }, longNews);
    },
  },
  { name: "launcher-preview-pronto.png", path: "/index.html?pronto", viewport: launcherSize },
  { name: "splash-preview.png", path: "/splash.html?preview", viewport: splashSize },
  { name: "splash.png", path: "/splash.html", viewport: splashSize },
  { name: "login.png", path: "/login.html", viewport: desktop },
  { name: "charselect.png", path: "/charselect.html", viewport: desktop },
  { name: "charselect-hd.png", path: "/charselect-hd.html", viewport: desktop },
  { name: "charselect-launcher-size.png", path: "/charselect.html", viewport: launcherSize },
  { name: "charselect-hd-launcher-size.png", path: "/charselect-hd.html", viewport: launcherSize },
];

for (const shot of shots) {
  test(shot.name, async () => {
    const t = await served.open(shot.path, { viewport: shot.viewport, shell: shot.shell });
    try {
      if (shot.prepare) await shot.prepare(t.page);
      await settled(t);
      await t.page.screenshot({ path: saveScreenshotPath(shot.name) });
      assert.deepEqual(t.errors.filter((e) => !e.includes("fonts.googleapis.com")), []);
    } finally {
      await t.close();
    }
  });
}
