// The launcher page under the served policy, driven through a fake shell_api.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { servedPages, shell, siteOrigin } from "./harness.mjs";

const served = servedPages();

// Opens the launcher with the fake shell and a fake clock (so that the slide timer never
// moves on its own during a test).
async function launcher(query = "") {
  return served.open("/index.html" + query, { shell: true, clock: true });
}

// Everything the progress column and the button show, in one object.
async function display(t) {
  return t.page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const btn = el("main-btn");
    return {
      label: el("p-label").textContent,
      pct: el("p-pct").textContent,
      width: el("p-fill").style.width,
      sub: el("p-sub").textContent,
      button: btn.textContent,
      // Disabled by aria-disabled, so that the button keeps the keyboard focus.
      disabled: btn.getAttribute("aria-disabled") === "true",
      ready: btn.classList.contains("ready"),
      retry: btn.dataset.retry ?? null,
      version: el("version").textContent,
      versionCard: el("card-version-title").textContent,
    };
  });
}

async function eventCard(t) {
  return t.page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    return {
      shown: !el("card-event").hidden && getComputedStyle(el("card-event")).display !== "none",
      kicker: el("card-event-kicker").textContent,
      title: el("card-event-title").textContent,
      detail: el("card-event-detail").textContent,
      online: el("online").hidden ? null : el("online-count").textContent,
    };
  });
}

async function slide(t) {
  return t.page.evaluate(() => ({
    kicker: document.getElementById("s-kicker").textContent,
    title: document.querySelector(".s-title").textContent,
    titleElements: document.querySelector("#s-title").children.length,
    text: document.getElementById("s-text").textContent,
    dots: document.querySelectorAll("#dots button").length,
    current: [...document.querySelectorAll("#dots button")].findIndex((d) => d.classList.contains("current")),
    out: document.getElementById("slide").classList.contains("out"),
  }));
}

const updating = {
  label: "Verificando arquivos…",
  pct: "0%",
  sub: "conectando ao servidor de atualização",
  button: "Atualizando",
  disabled: true,
  ready: false,
  retry: null,
};

describe("launcher page", () => {
  test("opens in the updating state and asks for status, news and the update", async () => {
    const t = await launcher();
    try {
      assert.deepEqual(await shell.names(t), ["fetch_status", "fetch_news", "check_and_update"]);
      assert.equal(await t.page.evaluate(() => window.__shell.listening("progress")), 1);
      const d = await display(t);
      assert.deepEqual({ ...d, width: undefined, version: undefined, versionCard: undefined }, {
        ...updating,
        width: undefined,
        version: undefined,
        versionCard: undefined,
      });
      assert.equal(d.width, "0%");
      assert.equal(d.version, "—");
      assert.equal(d.versionCard, "Versão —");
      const card = await eventCard(t);
      assert.equal(card.shown, false);
      assert.equal(card.online, null);
      const s = await slide(t);
      assert.equal(s.kicker, "Notas de atualização · 07/11");
      assert.equal(s.title, "Roda de Habilidade revisada.");
      assert.equal(s.dots, 3);
      assert.equal(s.current, 0);
      assert.equal(await t.page.title(), "Murven Launcher");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("progress events drive the display in pt-BR numbers", async () => {
    const t = await launcher();
    try {
      const rows = [
        {
          e: { phase: "checking", done: 150, total: 2300, bytes: 0, total_bytes: 0 },
          label: "Verificando arquivos…",
          pct: "2%",
          sub: "150 de 2.300 arquivos",
          width: (150 / 2300) * 35,
        },
        {
          e: { phase: "downloading", done: 12, total: 19, bytes: 19293798, total_bytes: 31141069 },
          label: "Baixando atualização…",
          pct: "75%",
          sub: "12/19 arquivos · 18,4 / 29,7 MB",
        },
        {
          e: { phase: "downloading", done: 1, total: 4, bytes: 1073741824, total_bytes: 2147483648 },
          pct: "68%",
          sub: "1/4 arquivos · 1.024 / 2.048 MB",
        },
        {
          e: { phase: "downloading", done: 0, total: 3, bytes: 0, total_bytes: 1048576 * 5 + 52429 },
          pct: "35%",
          sub: "0/3 arquivos · 0 / 5,1 MB",
        },
        // Files whose sizes add up to 0 advance by the count of finished files.
        {
          e: { phase: "downloading", done: 2, total: 4, bytes: 0, total_bytes: 0 },
          pct: "68%",
          sub: "2/4 arquivos · 0 / 0 MB",
        },
        // A half tenth rounds away from zero: 0.25 MB reads 0,3; 1.05 MB reads 1,1.
        {
          e: { phase: "downloading", done: 1, total: 2, bytes: 262144, total_bytes: 1101005 },
          sub: "1/2 arquivos · 0,3 / 1,1 MB",
        },
        {
          e: { phase: "checking", done: 2300, total: 2300, bytes: 0, total_bytes: 0 },
          label: "Verificando arquivos…",
          pct: "35%",
          sub: "2.300 de 2.300 arquivos",
        },
        // The final "done" event and unknown phases change nothing.
        { e: { phase: "done", done: 4, total: 4, bytes: 9, total_bytes: 9 }, pct: "35%", sub: "2.300 de 2.300 arquivos" },
        { e: { phase: "weird", done: 1, total: 1, bytes: 0, total_bytes: 0 }, pct: "35%" },
      ];
      for (const row of rows) {
        await shell.emit(t, "progress", row.e);
        const d = await display(t);
        const context = JSON.stringify(row.e);
        if (row.label) assert.equal(d.label, row.label, context);
        if (row.pct) assert.equal(d.pct, row.pct, context);
        if (row.sub) assert.equal(d.sub, row.sub, context);
        if (row.width) assert.ok(Math.abs(parseFloat(d.width) - row.width) < 1e-4, `${context}: ${d.width}`);
        assert.equal(d.button, "Atualizando", context);
      }
    } finally {
      await t.close();
    }
  });

  test("a finished update makes the page ready", async () => {
    const cases = [
      {
        summary: { version: "07/11 22:40", downloaded: 12 },
        sub: "12 arquivos atualizados · versão 07/11 22:40",
        version: "07/11 22:40",
        card: "Versão 07/11 22:40",
      },
      {
        summary: { version: "07/11 22:40", downloaded: 0 },
        sub: "client atualizado · versão 07/11 22:40",
        version: "07/11 22:40",
        card: "Versão 07/11 22:40",
      },
      // No version: the sub-line leaves its part out instead of ending in "versão ".
      { summary: { version: "", downloaded: 0 }, sub: "client atualizado", version: "—", card: "Versão —" },
      { summary: { version: "", downloaded: 2 }, sub: "2 arquivos atualizados", version: "—", card: "Versão —" },
      {
        summary: { version: "<i>x</i>", downloaded: 1 },
        sub: "1 arquivo atualizado · versão <i>x</i>",
        version: "<i>x</i>",
        card: "Versão <i>x</i>",
      },
    ];
    for (const c of cases) {
      const t = await launcher();
      try {
        await shell.settle(t, "check_and_update", true, c.summary);
        const d = await display(t);
        const context = JSON.stringify(c.summary);
        assert.deepEqual(
          d,
          {
            label: "Tudo pronto",
            pct: "100%",
            width: "100%",
            sub: c.sub,
            button: "Jogar",
            disabled: false,
            ready: true,
            retry: null,
            version: c.version,
            versionCard: c.card,
          },
          context
        );
        assert.equal(await t.page.locator("#version i").count(), 0, context);
      } finally {
        await t.close();
      }
    }
  });

  test("a failed update offers a retry that runs the whole update again", async () => {
    const t = await launcher();
    try {
      await shell.emit(t, "progress", { phase: "checking", done: 1, total: 2, bytes: 0, total_bytes: 0 });
      await shell.settle(t, "check_and_update", false, "error sending request for url (https://x/manifest.json)");
      let d = await display(t);
      assert.equal(d.label, "Não foi possível atualizar");
      assert.equal(d.pct, "0%");
      assert.equal(d.width, "0%");
      assert.equal(d.sub, "error sending request for url (https://x/manifest.json)");
      assert.equal(d.button, "Tentar de novo");
      assert.equal(d.disabled, false);
      assert.equal(d.ready, false);
      assert.equal(d.retry, "1");

      await t.page.click("#main-btn");
      d = await display(t);
      assert.deepEqual(
        { ...d, width: undefined, version: undefined, versionCard: undefined },
        { ...updating, width: undefined, version: undefined, versionCard: undefined }
      );
      assert.deepEqual(
        (await shell.names(t)).filter((n) => n === "check_and_update" || n === "play"),
        ["check_and_update", "check_and_update"]
      );
      await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 0 });
      d = await display(t);
      assert.equal(d.button, "Jogar");
      assert.equal(d.ready, true);
    } finally {
      await t.close();
    }
  });

  test("progress events that come after the update's answer change nothing", async () => {
    const late = { phase: "downloading", done: 12, total: 19, bytes: 19293798, total_bytes: 31141069 };
    const t = await launcher();
    try {
      await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 3 });
      const ready = await display(t);
      await shell.emit(t, "progress", late);
      await shell.emit(t, "progress", { ...late, phase: "checking" });
      assert.deepEqual(await display(t), ready);
      assert.equal(ready.sub, "3 arquivos atualizados · versão 1.0");

      await t.page.click("#main-btn");
      await shell.settle(t, "play", false, "The system cannot find the file specified. (os error 2)");
      const failed = await display(t);
      await shell.emit(t, "progress", late);
      assert.deepEqual(await display(t), failed);

      // The retry's own run listens again.
      await t.page.click("#main-btn");
      await shell.emit(t, "progress", late);
      assert.equal((await display(t)).pct, "75%");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("Jogar opens the game; a refused play fails and its retry updates again", async () => {
    const t = await launcher();
    try {
      await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 0 });
      await t.page.click("#main-btn");
      let d = await display(t);
      assert.equal(d.button, "Abrindo…");
      assert.equal(d.disabled, true);
      assert.equal(d.ready, false);
      assert.equal(d.label, "Tudo pronto", "opening leaves the display as it was");
      assert.equal((await shell.names(t)).filter((n) => n === "play").length, 1);

      // A disabled button ignores clicks.
      await t.page.locator("#main-btn").dispatchEvent("click");
      assert.equal((await shell.names(t)).filter((n) => n === "play").length, 1);

      await shell.settle(t, "play", false, "The system cannot find the file specified. (os error 2)");
      d = await display(t);
      assert.equal(d.label, "Não foi possível atualizar");
      assert.equal(d.sub, "The system cannot find the file specified. (os error 2)");
      assert.equal(d.button, "Tentar de novo");
      assert.equal(d.retry, "1");

      await t.page.click("#main-btn");
      const names = await shell.names(t);
      assert.deepEqual(names.filter((n) => n === "check_and_update" || n === "play"), [
        "check_and_update",
        "play",
        "check_and_update",
      ]);
      await shell.settle(t, "check_and_update", true, { version: "1.0", downloaded: 0 });
      d = await display(t);
      assert.equal(d.button, "Jogar");

      // A play that succeeds changes nothing more: the program hides the window.
      await t.page.click("#main-btn");
      await shell.settle(t, "play", true, null);
      d = await display(t);
      assert.equal(d.button, "Abrindo…");
      assert.equal(d.disabled, true);
    } finally {
      await t.close();
    }
  });

  test("the status shows the players online and the current or next event", async () => {
    const t = await launcher();
    try {
      // Midnight UTC at the start of 8 November is still 7 November in São Paulo.
      const nov8 = Date.UTC(2025, 10, 8) / 1000;
      const nov9noon = Date.UTC(2025, 10, 9, 15) / 1000;
      const steps = [
        { st: { online: "99" }, expect: { shown: false, online: null } },
        {
          st: { online: 37, events_active: [], events_next: [{ name: "Invasão", start: nov9noon, end: nov9noon + 3600 }] },
          expect: { shown: true, online: "37", kicker: "Próximo evento", title: "Invasão", detail: "começa 09/11" },
        },
        {
          st: {
            online: 41,
            events_active: [{ name: "Ferumbras <b>desperta</b>", start: nov8 - 7200, end: nov8 }],
            events_next: [{ name: "Invasão", start: nov9noon, end: nov9noon + 3600 }],
          },
          expect: { shown: true, online: "41", kicker: "Evento · agora", title: "Ferumbras <b>desperta</b>", detail: "até 07/11" },
        },
        // A later answer without online leaves the count; without events hides the card.
        { st: { events_active: [], events_next: [] }, expect: { shown: false, online: "41" } },
        { st: { online: "12", events_next: [{ name: "Festa", start: nov8, end: nov8 }] }, expect: { shown: true, online: "41", kicker: "Próximo evento", detail: "começa 07/11" } },
        // Only whole counts from 0 up are counts; anything else leaves the indicator as it was.
        { st: { online: 12.5 }, expect: { shown: false, online: "41" } },
        { st: { online: -5 }, expect: { shown: false, online: "41" } },
        { st: { online: 1e21 }, expect: { shown: false, online: "41" } },
        { st: { online: 9, events_next: [{ name: "Festa", start: nov8, end: nov8 }] }, expect: { shown: true, online: "9", title: "Festa", detail: "começa 07/11" } },
        // An event the page cannot read is refused alone: the card keeps what it showed and
        // the count beside it still counts.
        { st: { online: 5, events_next: [{ name: 7, start: nov9noon }] }, expect: { shown: true, online: "5", title: "Festa", detail: "começa 07/11" } },
        { st: { online: 6, events_active: [null] }, expect: { shown: true, online: "6", title: "Festa", detail: "começa 07/11" } },
        // A time no date can hold (1e20 s) once threw and dropped the whole answer.
        { st: { online: 7, events_next: [{ name: "Longe", start: 1e20, end: 1e20 }] }, expect: { shown: true, online: "7", title: "Festa", detail: "começa 07/11" } },
        { st: { online: 8, events_active: [{ name: "Longe", start: 0, end: -1e20 }] }, expect: { shown: true, online: "8", title: "Festa", detail: "começa 07/11" } },
        { st: { online: 0 }, expect: { shown: false, online: "0" } },
        // Answers that are not objects change nothing.
        { st: [1, 2], expect: { shown: false, online: "0" } },
        { st: null, expect: { shown: false, online: "0" } },
      ];
      let calls = 1;
      for (const [i, step] of steps.entries()) {
        if (i > 0) {
          // The next status call comes 60 s after the previous one.
          await t.page.clock.fastForward(60000);
          calls += 1;
        }
        assert.equal((await shell.names(t)).filter((n) => n === "fetch_status").length, calls);
        await shell.settle(t, "fetch_status", true, step.st);
        const card = await eventCard(t);
        for (const [key, value] of Object.entries(step.expect)) {
          assert.equal(card[key], value, `${JSON.stringify(step.st)}: ${key}`);
        }
      }
      assert.equal(await t.page.locator("#card-event-title b").count(), 0);

      // A rejected status changes nothing either.
      await t.page.clock.fastForward(60000);
      await shell.settle(t, "fetch_status", false, "error decoding response body");
      assert.equal((await eventCard(t)).online, "0");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("news replace the built-in slides", async () => {
    const cases = [
      {
        news: { highlight: { title: "Nova temporada", text: "Começa hoje." } },
        slides: [{ kicker: "Notícias", title: "Nova temporada.", text: "Começa hoje." }],
      },
      {
        news: {
          highlight: { title: "<script>alert(1)</script>", text: "<b>negrito</b>" },
          cards: [{ title: "Dois", text: "Segundo" }, { title: "Três", text: "Terceiro" }],
        },
        slides: [
          { kicker: "Notícias", title: "<script>alert(1)</script>.", text: "<b>negrito</b>" },
          { kicker: "Notícias", title: "Dois.", text: "Segundo" },
          { kicker: "Notícias", title: "Três.", text: "Terceiro" },
        ],
      },
      { news: { cards: [] }, slides: null },
      { news: {}, slides: null },
      { news: { highlight: null, cards: null }, slides: null },
      { news: "texto", slides: null },
      { reject: "error decoding response body", slides: null },
    ];
    for (const c of cases) {
      const t = await launcher();
      const context = JSON.stringify(c);
      try {
        if (c.reject) await shell.settle(t, "fetch_news", false, c.reject);
        else await shell.settle(t, "fetch_news", true, c.news);
        await t.page.clock.runFor(350);
        const s = await slide(t);
        if (!c.slides) {
          assert.equal(s.dots, 3, context);
          assert.equal(s.title, "Roda de Habilidade revisada.", context);
          continue;
        }
        assert.equal(s.dots, c.slides.length, context);
        for (const [i, expected] of c.slides.entries()) {
          if (i > 0) await t.page.clock.runFor(6000);
          const now = await slide(t);
          assert.equal(now.kicker, expected.kicker, context);
          assert.equal(now.title, expected.title, context);
          assert.equal(now.titleElements, 0, context);
          assert.equal(now.text, expected.text, context);
          assert.equal(now.current, i, context);
        }
        // A single slide fades out and in again on every tick.
        if (c.slides.length === 1) {
          await t.page.clock.runFor(6000 - 350 + 100);
          assert.equal((await slide(t)).out, true, context);
          await t.page.clock.runFor(300);
          assert.equal((await slide(t)).out, false, context);
        }
        assert.equal(await t.page.locator("#slide script, #slide b").count(), 0, context);
        assert.deepEqual(t.errors, [], context);
      } finally {
        await t.close();
      }
    }
  });

  test("the slide timer keeps its rhythm when a dot is clicked", async () => {
    const t = await launcher();
    try {
      const kickers = ["Notas de atualização · 07/11", "Boss do dia · 20:00", "Client · Helper"];
      await t.page.clock.runFor(5900);
      assert.equal((await slide(t)).out, false);
      await t.page.clock.runFor(100); // 6,000 ms: the group fades out
      assert.equal((await slide(t)).out, true);
      assert.equal((await slide(t)).kicker, kickers[0]);
      await t.page.clock.runFor(300); // filled 300 ms later
      let s = await slide(t);
      assert.equal(s.out, false);
      assert.equal(s.kicker, kickers[1]);
      assert.equal(s.current, 1);

      await t.page.clock.runFor(2700); // 9,000 ms
      await t.page.locator("#dots button").nth(2).click();
      await t.page.clock.runFor(300);
      s = await slide(t);
      assert.equal(s.kicker, kickers[2]);
      assert.equal(s.current, 2);

      // The next change still comes at 12,000 ms, not 6 s after the click.
      await t.page.clock.runFor(2600); // 11,900 ms
      assert.equal((await slide(t)).out, false);
      await t.page.clock.runFor(100);
      assert.equal((await slide(t)).out, true);
      await t.page.clock.runFor(300);
      s = await slide(t);
      assert.equal(s.kicker, kickers[0]);
      assert.equal(s.current, 0);
    } finally {
      await t.close();
    }
  });

  test("news arriving during a fade replace the slide about to be shown", async () => {
    const t = await launcher();
    try {
      await t.page.clock.runFor(6000); // the timer starts fading towards slide 2
      await t.page.clock.runFor(100);
      await shell.settle(t, "fetch_news", true, { highlight: { title: "Agora", text: "Já" } });
      for (const ms of [200, 100]) {
        await t.page.clock.runFor(ms);
        const s = await slide(t);
        assert.ok(s.out || s.kicker === "Notícias", `no built-in slide shows again: ${s.kicker}`);
      }
      const s = await slide(t);
      assert.deepEqual([s.kicker, s.title, s.out, s.dots], ["Notícias", "Agora.", false, 1]);
    } finally {
      await t.close();
    }
  });

  test("links go through open_url and the window buttons reach the window", async () => {
    const t = await launcher();
    try {
      const links = [
        [".nav-item >> nth=1", "/noticias"],
        [".nav-item >> nth=2", "/changelog"],
        [".nav-item >> nth=3", "/loja"],
        [".nav-item >> nth=4", "/ranking"],
        [".nav-item >> nth=5", "/entrar"],
        ['.social a[title="Discord"]', "/"],
        ['.social a[title="Instagram"]', "/"],
        ['.social a[title="YouTube"]', "/"],
        ['.social a[title="Site oficial"]', "/"],
        ["#card-version", "/changelog"],
      ];
      for (const [selector] of links) await t.page.click(selector);
      // The current item is no link.
      await t.page.click(".nav-item >> nth=0");
      assert.deepEqual(
        await shell.argsOf(t, "open_url"),
        links.map(([, p]) => ({ url: siteOrigin + p }))
      );
      // Its refusal is ignored without an unhandled rejection.
      await shell.settle(t, "open_url", false, "link inválido", 0);

      await shell.settle(t, "fetch_status", true, { events_next: [{ name: "X", start: 0, end: 0 }] });
      await t.page.click("#card-event");
      assert.deepEqual((await shell.argsOf(t, "open_url")).at(-1), { url: siteOrigin + "/eventos" });

      await t.page.click("#btn-min");
      await t.page.click("#btn-close");
      assert.deepEqual(await t.page.evaluate(() => window.__shell.windowCalls), ["minimize", "close"]);
      assert.equal(await t.page.locator(".titlebar").getAttribute("data-webshell-drag-region"), "");
      assert.equal(t.page.url().split("?")[0], served.origin + "/index.html");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("nothing leaves the page: the policy refuses every request of its own", async () => {
    const t = await launcher();
    try {
      const result = await t.page.evaluate(async () => {
        const outcome = {};
        try {
          await fetch("/index.html");
          outcome.sameOrigin = "loaded";
        } catch {
          outcome.sameOrigin = "refused";
        }
        try {
          await fetch("https://murven.com.br/client/launcher/status.json");
          outcome.remote = "loaded";
        } catch {
          outcome.remote = "refused";
        }
        outcome.image = await new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve("loaded");
          img.onerror = () => resolve("refused");
          img.src = "http://127.0.0.1:9/elsewhere.png";
        });
        return outcome;
      });
      assert.deepEqual(result, { sameOrigin: "refused", remote: "refused", image: "refused" });
      const directives = (await t.violations()).map((v) => v.directive).sort();
      assert.deepEqual(directives, ["connect-src", "connect-src", "img-src"]);
      // Everything that reached a server came from the page's own origin.
      assert.ok(t.loaded.length > 0);
      for (const url of t.loaded) assert.ok(url.startsWith(served.origin + "/"), url);
      // Nothing is kept between runs.
      const stored = await t.page.evaluate(() => [localStorage.length, sessionStorage.length, document.cookie]);
      assert.deepEqual(stored, [0, 0, ""]);
    } finally {
      await t.close();
    }
  });
});

describe("launcher page in an ordinary browser", () => {
  async function preview(query) {
    return served.open("/index.html" + query, { clock: true });
  }

  test("?pronto shows the ready state, and the button only switches to Abrindo…", async () => {
    const t = await preview("?pronto");
    try {
      let d = await display(t);
      assert.equal(d.label, "Tudo pronto");
      assert.equal(d.pct, "100%");
      assert.equal(d.sub, "client atualizado · 07/11/2026 22:40");
      assert.equal(d.version, "07/11 22:40");
      assert.equal(d.button, "Jogar");
      assert.equal(d.ready, true);
      await t.page.click("#main-btn");
      d = await display(t);
      assert.equal(d.button, "Abrindo…");
      assert.equal(d.disabled, true);
      assert.equal(d.ready, false);
      await t.page.click(".nav-item >> nth=1");
      assert.equal(t.page.url(), served.origin + "/index.html?pronto");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  test("?baixando shows a download under way", async () => {
    const t = await preview("?baixando");
    try {
      const d = await display(t);
      assert.equal(d.label, "Baixando atualização…");
      assert.equal(d.pct, "62%");
      assert.equal(d.width, "62%");
      assert.equal(d.sub, "12/19 arquivos · 18,4 / 29,7 MB");
      assert.equal(d.button, "Atualizando");
      assert.equal(d.disabled, true);
    } finally {
      await t.close();
    }
  });

  test("without a query the simulation checks, downloads and ends ready", async () => {
    const t = await preview("");
    try {
      const seen = new Set();
      let last = -1;
      for (let i = 0; i < 400; i++) {
        await t.page.clock.runFor(180);
        const d = await display(t);
        const p = parseInt(d.pct, 10);
        assert.ok(p >= last, "the simulated progress never goes back");
        last = p;
        if (d.label === "Tudo pronto") break;
        seen.add(d.label);
        if (d.label === "Verificando arquivos…") assert.equal(d.sub, "comparando com o servidor");
        else assert.match(d.sub, /^\d{1,2}\/19 arquivos$/);
      }
      const d = await display(t);
      assert.equal(d.label, "Tudo pronto");
      assert.equal(d.sub, "client atualizado");
      assert.equal(d.version, "07/11 22:40");
      assert.equal(d.button, "Jogar");
      assert.ok(seen.has("Baixando atualização…"));
    } finally {
      await t.close();
    }
  });
});
