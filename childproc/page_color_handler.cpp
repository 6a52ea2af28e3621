#include "page_color_handler.h"

#include "include/cef_process_message.h"
#include "report_delivery.h"

namespace {
constexpr char kPageColorMessage[] = "veleta.page.color";
}  // namespace

bool PageColorHandler::Execute(const CefString&, CefRefPtr<CefV8Value>,
                               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                               CefString&) {
  CefRefPtr<CefFrame> frame = CurrentFrame();
  if (!frame || !frame->IsMain() || arguments.size() != 3) return false;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kPageColorMessage);
  CefRefPtr<CefListValue> channels = message->GetArgumentList();
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!arguments[i]->IsInt() && !arguments[i]->IsDouble()) return false;
    channels->SetInt(i, arguments[i]->GetIntValue());
  }
  frame->SendProcessMessage(PID_BROWSER, message);
  retval = CefV8Value::CreateUndefined();
  return true;
}
