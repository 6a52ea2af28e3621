/*
 * Evaluates a page script between Enter and Exit and passes the resulting function its native
 * report function.
 */
#include "inject_page_script.h"

#include <string>

void InjectPageScript(CefRefPtr<CefV8Context> context, std::string_view script,
                      const char* script_url, const char* function_name,
                      CefRefPtr<CefV8Handler> (*make_handler)()) {
  if (!context->Enter()) return;
  CefRefPtr<CefV8Value> page_function;
  CefRefPtr<CefV8Exception> exception;
  const bool evaluated =
      context->Eval(CefString(std::string(script)), script_url, 0, page_function, exception);
  if (evaluated && page_function && page_function->IsFunction()) {
    CefRefPtr<CefV8Value> report = CefV8Value::CreateFunction(function_name, make_handler());
    page_function->ExecuteFunction(nullptr, {report});
  }
  // Runs after every successful Enter, even when evaluation or the call failed, so the context
  // never stays entered.
  context->Exit();
}
