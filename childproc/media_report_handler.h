#ifndef CHILDPROC_MEDIA_REPORT_HANDLER_H_
#define CHILDPROC_MEDIA_REPORT_HANDLER_H_

#include "include/cef_v8.h"

// reportMedia: one string, the JSON text of a media state, sent as
// "veleta.media.state" from whichever frame calls it, for at most 5000 UTF-16
// code units; any other call is refused (false) and sends nothing; a longer
// report is dropped whole.
class MediaReportHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 private:
  IMPLEMENT_REFCOUNTING(MediaReportHandler);
};

#endif  // CHILDPROC_MEDIA_REPORT_HANDLER_H_
