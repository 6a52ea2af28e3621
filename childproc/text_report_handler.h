#ifndef CHILDPROC_TEXT_REPORT_HANDLER_H_
#define CHILDPROC_TEXT_REPORT_HANDLER_H_

#include <cstddef>

#include "include/cef_v8.h"

// A native report function that takes one string, the JSON text of a page
// script's report, and sends it to the browser process as one message. What
// tells the report functions apart is the message name, the limit in UTF-16
// code units and whether only a main frame may report.
struct TextReport {
  const char* message;
  size_t max_units;
  bool main_frame_only;
};

// reportTools: "veleta.tools.report", from main frames only.
inline constexpr TextReport kToolsReport{"veleta.tools.report", 900000, true};
// reportMedia: "veleta.media.state", from whichever frame calls it.
inline constexpr TextReport kMediaState{"veleta.media.state", 5000, false};

// Sends the one string of arguments as report from the frame of the current
// script context. False, and nothing sent, outside any context, from a
// sub-frame where only main frames report, for anything but one string, and
// for a string longer than the limit (dropped whole, never cut).
bool SendTextReport(const TextReport& report, const CefV8ValueList& arguments);

// The handler of a report function; it holds no state of its own.
template <const TextReport& kReport>
class TextReportHandler : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    if (!SendTextReport(kReport, arguments)) return false;
    retval = CefV8Value::CreateUndefined();
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(TextReportHandler);
};

using ToolsReportHandler = TextReportHandler<kToolsReport>;
using MediaReportHandler = TextReportHandler<kMediaState>;

#endif  // CHILDPROC_TEXT_REPORT_HANDLER_H_
