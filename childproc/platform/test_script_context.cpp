// The script contexts the test renderer makes, one Duktape engine per
// document: made with the page globals, entered and left, evaluated in, and
// invalidated when the document goes. The childproc binary makes no context
// of its own (there is no Chromium to load a document), so this part of the
// framework is built only into the test runtime.

#include <duktape.h>

#include <cstdlib>

#include "script_context.h"
#include "script_value.h"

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

class ScriptException : public CefV8Exception {
 public:
  explicit ScriptException(const CefString& message) : message_(message) {}
  CefString GetMessage() override { return message_; }

 private:
  const CefString message_;

  IMPLEMENT_REFCOUNTING(ScriptException);
};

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

ScriptContext::~ScriptContext() { duk_destroy_heap(engine_); }

void ScriptContext::Invalidate() {
  valid_ = false;
  frame_ = nullptr;
}

CefRefPtr<CefV8Value> ScriptContext::GetGlobal() {
  duk_push_global_object(engine_);
  CefRefPtr<CefV8Value> global = ScriptValue::FromStack(this, -1);
  duk_pop(engine_);
  return global;
}

bool ScriptContext::Enter() {
  if (!valid_) return false;
  CurrentContexts().push_back(this);
  return true;
}

bool ScriptContext::Exit() {
  if (CurrentContexts().empty() || CurrentContexts().back().get() != this) return false;
  CurrentContexts().pop_back();
  return true;
}

bool ScriptContext::Eval(const CefString& code, const CefString& script_url, int,
                         CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
  evaluated_scripts_.push_back({script_url.ToString(), code.ToString()});
  retval = nullptr;
  exception = nullptr;
  if (!valid_) return false;
  PushText(engine_, code.ToString16());
  PushText(engine_, script_url.ToString16());
  if (duk_pcompile(engine_, 0) != 0 || duk_pcall(engine_, 0) != 0) {
    duk_safe_to_string(engine_, -1);
    exception = new ScriptException(CefString(TextAt(engine_, -1)));
    duk_pop(engine_);
    return false;
  }
  retval = ScriptValue::FromStack(this, -1);
  duk_pop(engine_);
  return true;
}
