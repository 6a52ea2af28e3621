/*
 * Runs page scripts in a Duktape heap and tracks which context is current. Current contexts sit on
 * one shared stack that Enter and Exit, or a ScopedCurrentContext, push and pop, so these must
 * nest. Engine values kept by C++ code live in the heap's global stash: Remember stores one under
 * a new id, Recall pushes it back and Forget deletes it. Methods here leave the engine's value
 * stack as they found it, except Recall, which adds one value.
 */
#include "script_context.h"

#include <duktape.h>

#include "script_value.h"

namespace {

std::vector<CefRefPtr<ScriptContext>>& CurrentContexts() {
  static std::vector<CefRefPtr<ScriptContext>> contexts;
  return contexts;
}

class ScriptException : public CefV8Exception {
 public:
  explicit ScriptException(const CefString& message) : message_(message) {}
  CefString GetMessage() override { return message_; }

 private:
  const CefString message_;

  IMPLEMENT_REFCOUNTING(ScriptException);
};

}  // namespace

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  if (CurrentContexts().empty()) return nullptr;
  return CurrentContexts().back();
}

ScriptContext::~ScriptContext() { duk_destroy_heap(engine_); }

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

// Leaves the innermost context only: after entering A and then B, A's Exit returns false until B
// has exited. valid_ is not tested, so a context invalidated in between can still be popped.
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
  // A failed compile skips the call. Either failure leaves one error value, just as success leaves
  // one result, so each path pops once.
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

size_t ScriptContext::Remember(int index) {
  // Pushing the stash shifts negative indexes: -1 would then name the stash instead of the value.
  const duk_idx_t absolute = duk_normalize_index(engine_, index);
  const size_t id = next_id_++;
  duk_push_global_stash(engine_);
  duk_dup(engine_, absolute);
  duk_put_prop_index(engine_, -2, static_cast<duk_uarridx_t>(id));
  duk_pop(engine_);
  return id;
}

void ScriptContext::Recall(size_t id) {
  duk_push_global_stash(engine_);
  duk_get_prop_index(engine_, -1, static_cast<duk_uarridx_t>(id));
  duk_remove(engine_, -2);
}

void ScriptContext::Forget(size_t id) {
  duk_push_global_stash(engine_);
  duk_del_prop_index(engine_, -1, static_cast<duk_uarridx_t>(id));
  duk_pop(engine_);
}

size_t ScriptContext::AdoptHandler(CefRefPtr<CefV8Handler> handler) {
  // The returned slot is a position in handlers_, so entries must not be removed or reordered.
  handlers_.push_back(handler);
  return handlers_.size() - 1;
}

ScopedCurrentContext::ScopedCurrentContext(ScriptContext* context) {
  CurrentContexts().push_back(context);
}

ScopedCurrentContext::~ScopedCurrentContext() { CurrentContexts().pop_back(); }
