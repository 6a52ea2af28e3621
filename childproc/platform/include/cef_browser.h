#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_BROWSER_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_BROWSER_H_

#include "include/cef_base.h"

// One browser (a tab or the application's own chrome view).
class CefBrowser : public virtual CefBaseRefCounted {
 public:
  // Unique among the browsers of the application.
  virtual int GetIdentifier() = 0;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_BROWSER_H_
