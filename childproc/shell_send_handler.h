#ifndef CHILDPROC_SHELL_SEND_HANDLER_H_
#define CHILDPROC_SHELL_SEND_HANDLER_H_

#include "include/cef_v8.h"

// veletaSend: one string, a serialized browser command of the chrome
// document, sent as "veleta.chrome.action" whatever its length. A call with
// anything but one string throws "Expected a serialized browser command";
// outside a main frame the call is refused (false) and sends nothing.
class ShellSendHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  IMPLEMENT_REFCOUNTING(ShellSendHandler);
};

#endif  // CHILDPROC_SHELL_SEND_HANDLER_H_
