// The making of the script contexts the test renderer gives its documents,
// one Duktape engine each with the page globals, and their invalidation when
// the document goes. The childproc binary makes no context of its own (there
// is no Chromium to load a document), so this part of the framework is built
// only into the test runtime.

#include <duktape.h>

#include <cstdlib>

#include "script_context.h"

namespace {

// What a page script expects of its window, kept to the parts that carry
// events: dispatchEvent calls every listener of the event's type at once,
// in order; a listener that throws does not stop the others.
constexpr char kPageGlobals[] = R"(
var window = this;
(function (global) {
  var listeners = {};
  global.CustomEvent = function (type, init) {
    this.type = type;
    this.detail = init === undefined ? null : init.detail;
  };
  global.addEventListener = function (type, listener) {
    (listeners[type] = listeners[type] || []).push(listener);
  };
  global.dispatchEvent = function (event) {
    var list = (listeners[event.type] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try { list[i].call(global, event); } catch (error) {}
    }
    return true;
  };
})(this);
)";

[[noreturn]] void OnEngineFailure(void*, const char*) { std::abort(); }

}  // namespace

CefRefPtr<ScriptContext> ScriptContext::Create(CefRefPtr<CefFrame> frame) {
  return new ScriptContext(frame);
}

ScriptContext::ScriptContext(CefRefPtr<CefFrame> frame)
    : frame_(frame), engine_(duk_create_heap(nullptr, nullptr, nullptr, this, OnEngineFailure)) {
  if (!engine_) std::abort();
  if (duk_peval_string_noresult(engine_, kPageGlobals) != 0) std::abort();
}

void ScriptContext::Invalidate() {
  valid_ = false;
  frame_ = nullptr;
}
