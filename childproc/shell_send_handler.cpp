#include "shell_send_handler.h"

#include "report_delivery.h"

namespace {
constexpr char kChromeActionMessage[] = "veleta.chrome.action";
constexpr char kNotACommand[] = "Expected a serialized browser command";
}  // namespace

// Unlike the report functions, which fail quietly, veletaSend checks its
// arguments first and throws: the chrome document is ours, and a wrong call
// there is a bug to see.
bool ShellSendHandler::Execute(const CefString&, CefRefPtr<CefV8Value>,
                               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                               CefString& exception) {
  if (!IsSingleString(arguments)) {
    exception = kNotACommand;
    return true;
  }
  CefRefPtr<CefFrame> frame = CurrentFrame();
  if (!frame || !frame->IsMain()) return false;
  SendTextToBrowser(frame, kChromeActionMessage, arguments[0]->GetStringValue());
  retval = CefV8Value::CreateUndefined();
  return true;
}
