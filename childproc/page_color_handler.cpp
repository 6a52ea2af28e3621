/*
 * Sends a main frame's colour report to the browser process as three integers. Execute fills the
 * message while it checks the arguments, so a bad channel returns before the send and the partly
 * filled message is dropped.
 */
#include "page_color_handler.h"

#include "include/cef_process_message.h"
#include "report_delivery.h"

namespace {
constexpr char kPageColorMessage[] = "veleta.page.color";
constexpr double kChannelMax = 255;

// A channel is a number from 0 to 255; the page script rounds it, but the
// page can replace what it rounds with.
bool IsChannel(CefRefPtr<CefV8Value> value) {
  if (!value->IsInt() && !value->IsDouble()) return false;
  const double channel = value->GetDoubleValue();
  // NaN fails both comparisons and so needs no test of its own.
  return channel >= 0 && channel <= kChannelMax;
}
}  // namespace

bool PageColorHandler::Execute(const CefString&, CefRefPtr<CefV8Value>,
                               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                               CefString&) {
  CefRefPtr<CefFrame> frame = CurrentFrame();
  if (!frame || !frame->IsMain() || arguments.size() != 3) return false;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kPageColorMessage);
  CefRefPtr<CefListValue> channels = message->GetArgumentList();
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!IsChannel(arguments[i])) return false;
    // The conversion cuts off the fraction, so 12.7 is sent as 12. It also wraps large numbers,
    // which is why the range is checked first.
    channels->SetInt(i, arguments[i]->GetIntValue());
  }
  frame->SendProcessMessage(PID_BROWSER, message);
  retval = CefV8Value::CreateUndefined();
  return true;
}
