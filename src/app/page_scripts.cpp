#include "app/page_scripts.h"

namespace app {

const char* const kBridgeScript = R"JS((function () {
  "use strict";
  if (window.__VEXLAN__) return;
  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;

  function post(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        window.webkit.messageHandlers.vexlan.postMessage(
          JSON.stringify({ id: id, cmd: cmd, args: args === undefined ? {} : args }));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  var bridge = {
    invoke: function (cmd, args) { return post(cmd, args); },
    listen: function (event, handler) {
      return post("plugin:event|listen", { event: event }).then(function (eventId) {
        var forEvent = handlers.get(event);
        if (!forEvent) { forEvent = new Map(); handlers.set(event, forEvent); }
        forEvent.set(eventId, handler);
        var done = false;
        return function unlisten() {
          if (done) return;
          done = true;
          forEvent.delete(eventId);
          post("plugin:event|unlisten", { event: event, eventId: eventId }).catch(function () {});
        };
      });
    },
    __settle: function (id, ok, text) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      var value;
      try { value = JSON.parse(text); } catch (e) { value = text; }
      if (ok) call.resolve(value); else call.reject(value);
    },
    __emit: function (event, text) {
      var forEvent = handlers.get(event);
      if (!forEvent || forEvent.size === 0) return;
      var payload = JSON.parse(text);
      forEvent.forEach(function (handler, id) {
        try { handler({ event: event, id: id, payload: payload }); } catch (e) { console.error(e); }
      });
    }
  };
  Object.defineProperty(window, "__VEXLAN__", { value: Object.freeze(bridge) });

  // Links that ask for a new window and point outside go to the system browser.
  function installLinkRule() {
    document.body.addEventListener("click", function (ev) {
      var el = ev.target;
      while (el && !(el.tagName && el.tagName.toLowerCase() === "a")) el = el.parentElement;
      if (!el) return;
      var href = el.href;
      if (!href || !/^(https?:\/\/|mailto:|tel:)/.test(href) || el.target !== "_blank") return;
      ev.preventDefault();
      bridge.invoke("plugin:shell|open", { path: href }).catch(function () {});
    });
  }
  if (document.readyState === "interactive" || document.readyState === "complete") installLinkRule();
  else document.addEventListener("DOMContentLoaded", installLinkRule);
})();)JS";

}  // namespace app
