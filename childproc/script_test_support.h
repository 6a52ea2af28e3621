#ifndef CHILDPROC_SCRIPT_TEST_SUPPORT_H_
#define CHILDPROC_SCRIPT_TEST_SUPPORT_H_

#include <string>

#include "include/cef_v8.h"
#include "script_context.h"
#include "test_render_process.h"

// The script URL under which Evaluate runs code.
inline constexpr char kEvaluateUrl[] = "test://evaluate.js";

// Runs code in context; returns the completion value when it is a string,
// "(not a string)" for any other value, or "exception: " and the message.
std::string Evaluate(CefRefPtr<ScriptContext> context, const std::string& code);

// Defines the global name of context as a native function backed by handler.
void InstallFunction(CefRefPtr<ScriptContext> context, const char* name,
                     CefRefPtr<CefV8Handler> handler);

// The names of the messages frame sent, in order, each followed by "->browser"
// when sent to the browser process.
std::string SentMessageNames(CefRefPtr<TestFrame> frame);

#endif  // CHILDPROC_SCRIPT_TEST_SUPPORT_H_
