#ifndef CHILDPROC_INJECT_PAGE_SCRIPT_H_
#define CHILDPROC_INJECT_PAGE_SCRIPT_H_

#include <string_view>

#include "include/cef_v8.h"

// Runs a page script in context and hands it its report function. Inside
// the entered context it evaluates script (UTF-8) under script_url; when the
// result is a function, it calls it with one argument: a new native
// function named function_name whose handler make_handler makes (only on
// this path). Nothing leaves a trace on the page's globals. A refused Enter,
// a script that throws or gives no function, and a throwing call are all
// dropped silently.
void InjectPageScript(CefRefPtr<CefV8Context> context, std::string_view script,
                      const char* script_url, const char* function_name,
                      CefRefPtr<CefV8Handler> (*make_handler)());

#endif  // CHILDPROC_INJECT_PAGE_SCRIPT_H_
