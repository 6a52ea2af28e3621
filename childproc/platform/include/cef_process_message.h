#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_PROCESS_MESSAGE_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_PROCESS_MESSAGE_H_

#include "include/cef_base.h"
#include "include/cef_values.h"

// A named message between the browser process and a renderer, with a list
// of arguments.
class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  virtual CefString GetName() = 0;
  virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_PROCESS_MESSAGE_H_
