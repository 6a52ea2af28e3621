#ifndef CHILDPROC_TOOLS_REPORT_HANDLER_H_
#define CHILDPROC_TOOLS_REPORT_HANDLER_H_

#include "include/cef_v8.h"

// reportTools: one string, the JSON text of a page-tools report, sent as
// "veleta.tools.report". Only in a main frame and for at most 900000 UTF-16
// code units; any other call is refused (false) and sends nothing; a longer
// report is dropped whole.
class ToolsReportHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 private:
  IMPLEMENT_REFCOUNTING(ToolsReportHandler);
};

#endif  // CHILDPROC_TOOLS_REPORT_HANDLER_H_
