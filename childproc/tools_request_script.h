#ifndef CHILDPROC_TOOLS_REQUEST_SCRIPT_H_
#define CHILDPROC_TOOLS_REQUEST_SCRIPT_H_

#include "include/cef_base.h"

// The script that hands a tools request of the browser to the page: it
// parses payload as JSON and, only when that gives an object (not an array,
// not null), dispatches the window event "__veletaToolsRequest" with the
// object as its detail. The payload travels as an escaped string literal,
// so no payload can add code to the script; one that is no JSON throws
// before anything is dispatched.
CefString BuildToolsRequestScript(const CefString& payload);

#endif  // CHILDPROC_TOOLS_REQUEST_SCRIPT_H_
