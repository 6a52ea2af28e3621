#ifndef CHILDPROC_REPORT_DELIVERY_H_
#define CHILDPROC_REPORT_DELIVERY_H_

#include "include/cef_frame.h"
#include "include/cef_v8.h"

// What the native functions share to carry a page's report to the browser
// process.

// The frame of the current script context; null when no context is current.
CefRefPtr<CefFrame> CurrentFrame();

// True when arguments hold exactly one value and it is a string.
bool IsSingleString(const CefV8ValueList& arguments);

// Sends the message name, with text as its only argument, from frame to
// the browser process.
void SendTextToBrowser(CefRefPtr<CefFrame> frame, const char* name, const CefString& text);

#endif  // CHILDPROC_REPORT_DELIVERY_H_
