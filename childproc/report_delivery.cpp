/*
 * Resolves the frame of the running script, checks a native call's arguments and posts text to the
 * browser process; callers test the frame for null before they send from it.
 */
#include "report_delivery.h"

#include "include/cef_process_message.h"

CefRefPtr<CefFrame> CurrentFrame() {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context) return nullptr;
  return context->GetFrame();
}

bool IsSingleString(const CefV8ValueList& arguments) {
  // The size is tested first, so an empty list never reaches arguments[0].
  return arguments.size() == 1 && arguments[0]->IsString();
}

void SendTextToBrowser(CefRefPtr<CefFrame> frame, const char* name, const CefString& text) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetString(0, text);
  frame->SendProcessMessage(PID_BROWSER, message);
}
