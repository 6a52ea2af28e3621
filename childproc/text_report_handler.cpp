/*
 * Tests the frame, the argument and the length in turn, and sends only when all three pass.
 */
#include "text_report_handler.h"

#include "report_delivery.h"

bool SendTextReport(const TextReport& report, const CefV8ValueList& arguments) {
  CefRefPtr<CefFrame> frame = CurrentFrame();
  if (!frame || (report.main_frame_only && !frame->IsMain())) return false;
  if (!IsSingleString(arguments)) return false;
  const CefString text = arguments[0]->GetStringValue();
  // An emoji counts as two units; a text of exactly max_units still goes out.
  if (text.length() > report.max_units) return false;
  SendTextToBrowser(frame, report.message, text);
  return true;
}
