/*
 * Holds the script that is injected into app pages. In it, each call gets a number and waits in a
 * pending map until the core settles it through __settle. A listener is registered with the core,
 * which answers with an event id, and __emit hands a payload to every handler of that event. The
 * same script reports page failures to a second message handler. It also sends outside links that
 * open in a new window to the shell open command.
 */
#include "app/page_scripts.h"

namespace app {

// A second run in the same window returns at once because window.__VEXLAN__ already exists. The
// property is defined non-writable and the bridge is frozen, so neither can be replaced. A settle
// text that is not JSON resolves or rejects as the raw string. A post that throws rejects at once
// and drops its pending entry. An unlisten acts at most once and ignores the core's answer.
// Failure reports stop after 100 per page, each text is cut to 2000 code points, and line and
// column become non-negative integers.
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

  // The page's failures reach the core's log: uncaught errors, unhandled rejections, files
  // that did not load and content the security policy refused. Only the first ones, so a
  // failing loop cannot flood the log.
  var reports = 0;
  function cut(value) {
    return Array.from(String(value === undefined || value === null ? "" : value)).slice(0, 2000).join("");
  }
  function report(kind, message, file, line, column) {
    if (reports >= 100) return;
    reports++;
    try {
      window.webkit.messageHandlers.vexlanFailure.postMessage(JSON.stringify({
        kind: kind, message: cut(message), file: cut(file),
        line: Math.max(0, line | 0), column: Math.max(0, column | 0) }));
    } catch (e) {}
  }
  window.addEventListener("error", function (ev) {
    var el = ev.target;
    if (el && el !== window && el.nodeType === 1) {
      report("load", el.tagName.toLowerCase(), el.src || el.href || "", 0, 0);
      return;
    }
    var error = ev.error;
    report("error", ev.message || (error && String(error)), ev.filename, ev.lineno, ev.colno);
  }, true);
  window.addEventListener("unhandledrejection", function (ev) {
    var r = ev.reason;
    var isError = r instanceof Error;
    report("rejection", isError ? String(r) : (typeof r === "object" ? safeJson(r) : r),
           isError ? r.sourceURL : "", isError ? r.line : 0, isError ? r.column : 0);
  });
  function safeJson(value) {
    try { return JSON.stringify(value); } catch (e) { return String(value); }
  }
  document.addEventListener("securitypolicyviolation", function (ev) {
    report("policy", ev.violatedDirective + " " + (ev.blockedURI || ""), ev.sourceFile,
           ev.lineNumber, ev.columnNumber);
  });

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
