#ifndef CHILDPROC_PLATFORM_SCRIPT_CONTEXT_H_
#define CHILDPROC_PLATFORM_SCRIPT_CONTEXT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "include/cef_frame.h"
#include "include/cef_v8.h"

struct duk_hthread;

// One Eval asked of a context.
struct EvaluatedScript {
  std::string url;
  std::string code;
};

// The script context of one document, run by the Duktape engine (one engine
// per context). Besides the language's own globals it has what a page
// script relies on of a document's window: `window` (the global object),
// `CustomEvent`, `addEventListener` and `dispatchEvent` (listeners run at
// once, in the order they were added).
//
// Only the test renderer makes contexts: Create and Invalidate are built into
// the test runtime (test_script_context.cpp), the rest into the framework.
class ScriptContext : public CefV8Context {
 public:
  static CefRefPtr<ScriptContext> Create(CefRefPtr<CefFrame> frame);

  // The document is gone: Enter, Eval, calls and property definitions fail
  // from now on, and the frame is let go.
  void Invalidate();
  bool is_valid() const { return valid_; }
  // Every Eval asked of this context, in order, the refused and failed ones too.
  const std::vector<EvaluatedScript>& evaluated_scripts() const { return evaluated_scripts_; }

  // CefV8Context:
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;

  // For the values and functions of this context.
  duk_hthread* engine() const { return engine_; }
  // Keeps the engine value at index alive under a new identifier.
  size_t Remember(int index);
  // Pushes the value kept under id.
  void Recall(size_t id);
  void Forget(size_t id);
  // Keeps a native function's handler for the life of the context.
  size_t AdoptHandler(CefRefPtr<CefV8Handler> handler);
  CefRefPtr<CefV8Handler> handler(size_t slot) const { return handlers_[slot]; }

 private:
  explicit ScriptContext(CefRefPtr<CefFrame> frame);
  ~ScriptContext() override;

  CefRefPtr<CefFrame> frame_;
  bool valid_ = true;
  std::vector<EvaluatedScript> evaluated_scripts_;
  std::vector<CefRefPtr<CefV8Handler>> handlers_;
  size_t next_id_ = 0;
  duk_hthread* engine_ = nullptr;

  IMPLEMENT_REFCOUNTING(ScriptContext);
};

// Makes context the current one while a native function of it runs.
class ScopedCurrentContext {
 public:
  explicit ScopedCurrentContext(ScriptContext* context);
  ~ScopedCurrentContext();
  ScopedCurrentContext(const ScopedCurrentContext&) = delete;
  ScopedCurrentContext& operator=(const ScopedCurrentContext&) = delete;
};

#endif  // CHILDPROC_PLATFORM_SCRIPT_CONTEXT_H_
