#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_FRAME_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_FRAME_H_

#include "include/cef_base.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

// One frame of a browser: the main frame or a sub-frame.
class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsMain() = 0;
  // The address of the frame's current document.
  virtual CefString GetURL() = 0;
  // The script context of the current document; null before the first.
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  virtual void SendProcessMessage(CefProcessId target_process,
                                  CefRefPtr<CefProcessMessage> message) = 0;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_FRAME_H_
