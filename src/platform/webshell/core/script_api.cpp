#include "platform/webshell/core/script_api.h"

#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/spellings.h"

namespace webshell {
namespace {

// The references the script needs are taken before any page script runs, so a page that
// replaces JSON or the post function later cannot see or redirect the key.
constexpr std::string_view script_body = R"JS(
(function () {
  'use strict';
  if (window.__BRIDGE__) return;
  var post = (__POST__);
  if (typeof post !== 'function') return;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var pending = new Map();
  var listeners = new Map();
  var next = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      var body = { cmd: String(cmd) };
      if (args instanceof ArrayBuffer) {
        body.bytes = Array.from(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        body.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        body.args = args === undefined ? {} : args;
      }
      var text;
      try {
        text = KEY + ' ' + id + ' ' + stringify(body);
      } catch (e) {
        reject(String(e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(text);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  function settle(id, ok, text) {
    var entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (!ok) {
      entry.reject(text);
      return;
    }
    var value;
    try {
      value = parse(text);
    } catch (e) {
      entry.reject('invalid answer: ' + String(e));
      return;
    }
    entry.resolve(value);
  }

  function deliver(event, ids, text) {
    var payload;
    try {
      payload = parse(text);
    } catch (e) {
      return;
    }
    ids.forEach(function (id) {
      var handler = listeners.get(id);
      if (!handler) return;
      try {
        handler({ event: event, id: id, payload: payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('event:unlisten', { event: event, eventId: id });
  }

  function listen(event, handler) {
    // The handler is known before the shell registers it, so an event sent right after
    // the registration is not lost; a refusal takes it away again.
    var id = next++;
    listeners.set(id, handler);
    return invoke('event:listen', { event: event, handler: id }).then(function () {
      return function () { return unlisten(event, id); };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function emit(event, payload) {
    return invoke('event:emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('event:emit_to', {
      target: target, event: event, payload: payload === undefined ? null : payload
    });
  }

  var api = Object.freeze({
    invoke: invoke,
    listen: listen,
    unlisten: unlisten,
    emit: emit,
    emitTo: emitTo,
    window: Object.freeze({
      minimize: function () { return invoke('window:minimize', {}); },
      close: function () { return invoke('window:close', {}); },
      startDragging: function () { return invoke('window:start_dragging', {}); }
    })
  });
  Object.defineProperty(window, '__API__', { value: api, enumerable: true });
  Object.defineProperty(window, '__BRIDGE__', {
    value: Object.freeze({ settle: settle, deliver: deliver })
  });

  // A press on the marked element's own surface moves the window; presses on its children
  // (buttons in a title bar) stay theirs. Refusals are silent: a window that may not move
  // simply stays where it is.
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    var target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute(ATTRIBUTE)) return;
    e.preventDefault();
    var command = e.detail === 2 ? 'window:internal_toggle_maximize' : 'window:start_dragging';
    invoke(command, {}).catch(function () {});
  }, true);
__FREEZE__})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string script_api_source(const ScriptApiOptions& options) {
    std::string source(script_body);
    replace_all(source, "__FREEZE__",
                options.freeze_prototype ? "  Object.freeze(Object.prototype);\n" : "");
    replace_all(source, "KEY", js_string_literal(options.key));
    replace_all(source, "ATTRIBUTE", js_string_literal(drag_region_attribute));
    replace_all(source, "__BRIDGE__", ipc_bridge_global);
    replace_all(source, "__API__", script_api_global);
    // Last, so that nothing in the platform's expression is taken for a placeholder.
    replace_all(source, "__POST__",
                options.post_function.empty() ? "undefined" : options.post_function);
    return source;
}

} // namespace webshell
