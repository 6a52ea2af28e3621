/*
 * Implements a message as a fixed name and an argument list created with it. GetArgumentList hands
 * out that same list each time, so callers add arguments by writing to what it returns.
 */
#include "include/cef_process_message.h"

namespace {

class ProcessMessage : public CefProcessMessage {
 public:
  explicit ProcessMessage(const CefString& name)
      : name_(name), arguments_(CefListValue::Create()) {}

  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }

 private:
  const CefString name_;
  const CefRefPtr<CefListValue> arguments_;

  IMPLEMENT_REFCOUNTING(ProcessMessage);
};

}  // namespace

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return new ProcessMessage(name);
}
