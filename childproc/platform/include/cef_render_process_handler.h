#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

// Callbacks of a renderer process, all on its main thread. The defaults do
// nothing.
class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  // extra_info is what the browser process attached to the browser; may be null.
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefDictionaryValue>) {}
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser>) {}
  // A frame's new document got its script context, which is current here.
  virtual void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                CefRefPtr<CefV8Context>) {}
  // Returns true when the message was handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                        CefRefPtr<CefProcessMessage>) {
    return false;
  }
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
