// The pages as the page server sends them: one nonce-carrying style element, one inline
// script whose hash the policy lists, no style or event-handler attributes (the policy
// would ignore them), and the site origin filled in.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { test } from "node:test";

import { servedPages, siteOrigin } from "./harness.mjs";

const served = servedPages({ browser: false });

const pages = ["/index.html", "/splash.html", "/login.html", "/charselect.html", "/charselect-hd.html"];

function directive(policy, name) {
  const found = policy.split("; ").find((d) => d.startsWith(name + " "));
  return found ? found.split(" ").slice(1) : null;
}

for (const key of pages) {
  test(key, async () => {
    const response = await fetch(served.origin + key);
    assert.equal(response.status, 200);
    assert.match(response.headers.get("content-type"), /^text\/html/);
    const text = await response.text();
    const policy = response.headers.get("content-security-policy");
    assert.ok(policy, "a page carries a policy");

    const styles = [...text.matchAll(/<style\b([^>]*)>/g)];
    assert.equal(styles.length, 1, "one style element");
    const nonce = styles[0][1].match(/^ nonce="(\d+)"$/);
    assert.ok(nonce, `the style element carries a served nonce: ${styles[0][1]}`);
    assert.ok(directive(policy, "style-src").includes(`'nonce-${nonce[1]}'`));

    const scripts = [...text.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    assert.equal(scripts.length, 1, "one script element");
    assert.equal(scripts[0][1], "", "the script has no attributes");
    assert.match(text.slice(scripts[0].index), /^<script>[\s\S]*<\/script>\s*<\/body>\s*<\/html>\s*$/);
    const digest = crypto.createHash("sha256").update(scripts[0][2], "utf8").digest("base64");
    assert.deepEqual(directive(policy, "script-src"), ["'self'", `'sha256-${digest}'`]);

    // Attributes the served policy would ignore or refuse.
    assert.doesNotMatch(text, /<[^>]*\sstyle\s*=/i);
    assert.doesNotMatch(text, /<[^>]*\son[a-z]+\s*=/i);
    assert.ok(!text.includes("__WEBSHELL_"), "every placeholder is filled in");
    assert.ok(!text.includes("__MURVEN_SITE_ORIGIN__"), "the site origin is filled in");
    if (key === "/index.html") assert.ok(text.includes(`const SITE_ORIGIN = "${siteOrigin}";`));
  });
}

test("a second response carries a fresh style nonce", async () => {
  const nonces = [];
  for (let i = 0; i < 2; i++) {
    const text = await (await fetch(served.origin + "/index.html")).text();
    nonces.push(text.match(/<style nonce="(\d+)">/)[1]);
  }
  assert.notEqual(nonces[0], nonces[1]);
});
