/*
 * Runs script and installs native functions in a test context, and turns results and sent messages
 * into plain strings that a test can compare in one expectation.
 */
#include "script_test_support.h"

std::string Evaluate(CefRefPtr<ScriptContext> context, const std::string& code) {
  CefRefPtr<CefV8Value> result;
  CefRefPtr<CefV8Exception> exception;
  if (!context->Eval(code, kEvaluateUrl, 0, result, exception)) {
    return "exception: " + (exception ? exception->GetMessage().ToString() : std::string());
  }
  // A test that wants a value of another type wraps it in String() or JSON.stringify() first.
  if (!result->IsString()) return "(not a string)";
  return result->GetStringValue().ToString();
}

void InstallFunction(CefRefPtr<ScriptContext> context, const char* name,
                     CefRefPtr<CefV8Handler> handler) {
  // A V8 function can be created only inside an entered context, so the creation sits between
  // Enter and Exit.
  context->Enter();
  context->GetGlobal()->SetValue(name, CefV8Value::CreateFunction(name, handler),
                                 V8_PROPERTY_ATTRIBUTE_NONE);
  context->Exit();
}

std::string SentMessageNames(CefRefPtr<TestFrame> frame) {
  std::string names;
  for (const SentMessage& sent : frame->sent_messages()) {
    // The space goes in only between names, so a frame that sent nothing gives an empty string.
    if (!names.empty()) names += " ";
    names += sent.message->GetName().ToString();
    if (sent.target == PID_BROWSER) names += "->browser";
  }
  return names;
}
