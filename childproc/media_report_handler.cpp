/*
 * Forwards a script's single string to the browser process as a message from the frame whose
 * script is calling. Nothing is sent until the frame, the arguments and the length have all been
 * checked.
 */
#include "media_report_handler.h"

#include <cstddef>

#include "report_delivery.h"

namespace {
constexpr char kMediaStateMessage[] = "veleta.media.state";
constexpr size_t kMaxReportUnits = 5000;
}  // namespace

// No main-frame test: a sub-frame's media script reports from its own frame.
bool MediaReportHandler::Execute(const CefString&, CefRefPtr<CefV8Value>,
                                 const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                 CefString&) {
  CefRefPtr<CefFrame> frame = CurrentFrame();
  // The argument check has to come before the next line, which reads arguments[0].
  if (!frame || !IsSingleString(arguments)) return false;
  const CefString report = arguments[0]->GetStringValue();
  if (report.length() > kMaxReportUnits) return false;
  SendTextToBrowser(frame, kMediaStateMessage, report);
  retval = CefV8Value::CreateUndefined();
  return true;
}
