/*
 * Forwards one string from the page to the browser, checking frame and argument before it reads
 * the text, and the length before it sends.
 */
#include "tools_report_handler.h"

#include <cstddef>

#include "report_delivery.h"

namespace {
constexpr char kToolsReportMessage[] = "veleta.tools.report";
constexpr size_t kMaxReportUnits = 900000;
}  // namespace

bool ToolsReportHandler::Execute(const CefString&, CefRefPtr<CefV8Value>,
                                 const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                 CefString&) {
  CefRefPtr<CefFrame> frame = CurrentFrame();
  if (!frame || !frame->IsMain() || !IsSingleString(arguments)) return false;
  const CefString report = arguments[0]->GetStringValue();
  // A report of exactly 900000 units still goes out; one of 900001 does not.
  if (report.length() > kMaxReportUnits) return false;
  SendTextToBrowser(frame, kToolsReportMessage, report);
  retval = CefV8Value::CreateUndefined();
  return true;
}
