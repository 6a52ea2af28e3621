#include "script_context.h"

#include <duktape.h>

#include "script_value.h"

std::vector<CefRefPtr<ScriptContext>>& CurrentContexts() {
  static std::vector<CefRefPtr<ScriptContext>> contexts;
  return contexts;
}

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  if (CurrentContexts().empty()) return nullptr;
  return CurrentContexts().back();
}

size_t ScriptContext::Remember(int index) {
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
  handlers_.push_back(handler);
  return handlers_.size() - 1;
}

ScopedCurrentContext::ScopedCurrentContext(ScriptContext* context) {
  CurrentContexts().push_back(context);
}

ScopedCurrentContext::~ScopedCurrentContext() { CurrentContexts().pop_back(); }
