#ifndef CHILDPROC_PAGE_COLOR_HANDLER_H_
#define CHILDPROC_PAGE_COLOR_HANDLER_H_

#include "include/cef_v8.h"

// reportColor: the page colour, three numbers r, g, b from 0 to 255, sent as
// "veleta.page.color" with their integer values. Only in a main frame; any
// other call, a number outside 0 to 255 among them, is refused (false) and
// sends nothing.
class PageColorHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  IMPLEMENT_REFCOUNTING(PageColorHandler);
};

#endif  // CHILDPROC_PAGE_COLOR_HANDLER_H_
