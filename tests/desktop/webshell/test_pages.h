// The pages the test application serves. `listed_script` is the one inline script whose
// hash the page's policy lists; every other inline script must be refused.
#pragma once

#include <string>
#include <vector>

namespace webshell::testing {

struct TestPage {
    std::string key;
    std::string text;
    std::string listed_script;
};

// Shared helpers of the page scripts: report(name, value) and outcome(promise).
inline const std::string page_helpers = R"JS(
const report = (name, value) => shell_api.invoke('report', { text: name + '=' + value });
const outcome = (promise) => promise.then((v) => 'ok:' + JSON.stringify(v), (e) => 'err:' + e);
)JS";

inline std::vector<TestPage> test_pages() {
    const std::string main_script = page_helpers + R"JS(
window.outcome = outcome;
window.report = report;
(async () => {
  await report('unlisted_ran', String(window.unlisted === true));
  await report('attr_color', getComputedStyle(document.getElementById('attr')).color);
  await report('styled_color', getComputedStyle(document.getElementById('styled')).color);
  await report('fetch', await fetch('/other.html').then(() => 'allowed', () => 'refused'));
  await report('maximize', await outcome(shell_api.invoke('window:maximize', {})));
  await report('hide', await outcome(shell_api.invoke('window:hide', {})));
  await report('set_title', await outcome(shell_api.invoke('window:set_title', { value: 'x' })));
  await report('set_size', await outcome(shell_api.invoke('window:set_size', {})));
  await report('create', await outcome(shell_api.invoke('window:create', { options: { label: 'x' } })));
  await report('tray', await outcome(shell_api.invoke('tray:new', {})));
  await report('unknown', await outcome(shell_api.invoke('nope', {})));
  await report('app_name', await outcome(shell_api.invoke('app:name')));
  await report('title', await outcome(shell_api.invoke('window:title')));
  window.webkit.messageHandlers.webshell_ipc.postMessage(
    "00000000000000000000000000000000 424242 " + JSON.stringify({ cmd: 'report', args: { text: 'leak=without key' } }));
  await report('listen', await outcome(shell_api.listen('tick', (e) => report('tick', JSON.stringify(e.payload)))));
  document.getElementById('drag').addEventListener('mousedown', () => report('drag_press', 'seen'));
  await report('ready', 'main');
})();
)JS";
    const std::string splash_script = page_helpers + R"JS(
(async () => {
  const calls = [
    ['event:listen', { event: 'tick', handler: 1 }],
    ['event:emit', { event: 'tick', payload: null }],
    ['window:minimize', {}],
    ['window:close', {}],
    ['window:start_dragging', {}],
    ['window:internal_toggle_maximize', {}],
    ['window:is_visible', {}],
    ['app:name', {}],
    ['path:basename', { path: '/a/b' }],
    ['webview:list_webviews', {}],
    ['resources:close', { rid: 1 }],
  ];
  for (const [name, args] of calls)
    await report('splash ' + name, await outcome(shell_api.invoke(name, args)));
  await report('splash listen', await outcome(shell_api.listen('tick', () => report('splash_tick', 'got'))));
  await report('splash_ready', 'yes');
})();
)JS";
    return {
        {"/index.html",
         "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title>"
         "<style nonce=\"__WEBSHELL_STYLE_NONCE__\">#styled { color: rgb(0, 128, 0); } "
         "body { margin: 0; background: #203040; } #drag { height: 120px; background: #a05020; }"
         "</style></head><body>"
         "<div id=\"drag\" data-webshell-drag-region><button id=\"child\">x</button></div>"
         "<p id=\"styled\">styled</p><p id=\"attr\" style=\"color: rgb(255, 0, 0)\">attr</p>"
         "<script>window.unlisted = true;</script>"
         "<script>" +
             main_script + "</script></body></html>",
         main_script},
        {"/splash.html",
         "<!doctype html><html><head><meta charset=\"utf-8\">"
         "<style nonce=\"__WEBSHELL_STYLE_NONCE__\">html, body { background: transparent; margin: "
         "0; } #box { width: 100px; height: 100px; background: #d04010; }</style></head><body>"
         "<div id=\"box\" data-webshell-drag-region></div><script>" +
             splash_script + "</script></body></html>",
         splash_script},
        {"/other.html", "<!doctype html><p>other</p>", ""},
        // Served without a policy (only ".html" keys get one), so that its frames are left
        // to the shell's own rules. Its frames: a foreign page (the port in the query), a
        // page of the shell's own origin and an inline document.
        {"/frames.htm",
         "<!doctype html><meta charset=\"utf-8\"><body><script>" + page_helpers +
             R"JS(
(async () => {
  const port = new URLSearchParams(location.search).get('port');
  const frame = (attribute, value) => new Promise((done) => {
    const f = document.createElement('iframe');
    f.onload = () => done(f);
    f[attribute] = value;
    document.body.appendChild(f);
    setTimeout(() => done(f), 3000);
  });
  const foreign = await frame('src', 'http://127.0.0.1:' + port + '/framed');
  const own = await frame('src', '/other.html');
  const inline = await frame('srcdoc', '<p>inline</p>');
  await report('own_api', typeof own.contentWindow.shell_api);
  await report('inline_api', typeof inline.contentWindow.shell_api);
  const port_of = (w) => w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.webshell_ipc;
  for (const w of [own.contentWindow, inline.contentWindow]) {
    const channel = port_of(w);
    if (channel) channel.postMessage('00000000000000000000000000000000 7 {"cmd":"report","args":{"text":"leak=from a frame"}}');
  }
  await report('top_api', typeof shell_api);
  await report('frames', 'done');
})();
</script>)JS",
         ""},
    };
}

} // namespace webshell::testing
