/*
 * Plays the framework's part around the application's render-process handler, so tests can drive
 * it without Chromium. CreateBrowser announces a browser, Load gives a frame a fresh script
 * context and reports it while that context is current, and Deliver passes a message in. Traffic
 * the other way ends in the sending frame's own list, where a test reads it.
 */
#include "test_render_process.h"

void TestFrame::SendProcessMessage(CefProcessId target_process,
                                   CefRefPtr<CefProcessMessage> message) {
  sent_messages_.push_back({target_process, message});
}

TestRenderProcess::TestRenderProcess(CefRefPtr<CefApp> application) {
  if (application) handler_ = application->GetRenderProcessHandler();
}

TestRenderProcess::~TestRenderProcess() {
  // Contexts refer to their frames; invalidating them breaks that cycle.
  for (const CefRefPtr<TestBrowser>& browser : browsers_) {
    // A frame or context that a test still holds survives this loop, but they no longer refer to
    // each other.
    for (const CefRefPtr<TestFrame>& frame : browser->frames_) {
      if (frame->context_) frame->context_->Invalidate();
      frame->context_ = nullptr;
    }
  }
}

CefRefPtr<TestBrowser> TestRenderProcess::CreateBrowser(CefRefPtr<CefDictionaryValue> extra_info) {
  // Identifiers are 1, 2, 3 and so on; DestroyBrowser leaves browsers_ as it is, so none is used
  // twice.
  CefRefPtr<TestBrowser> browser = new TestBrowser(static_cast<int>(browsers_.size()) + 1);
  // The main frame goes in before the callback and before any sub-frame, because main_frame()
  // returns the first entry.
  browser->frames_.push_back(new TestFrame(browser.get(), true));
  browsers_.push_back(browser);
  if (handler_) handler_->OnBrowserCreated(browser, extra_info);
  return browser;
}

void TestRenderProcess::DestroyBrowser(CefRefPtr<TestBrowser> browser) {
  if (handler_) handler_->OnBrowserDestroyed(browser);
}

CefRefPtr<TestFrame> TestRenderProcess::AddSubFrame(CefRefPtr<TestBrowser> browser) {
  CefRefPtr<TestFrame> frame = new TestFrame(browser.get(), false);
  browser->frames_.push_back(frame);
  return frame;
}

CefRefPtr<ScriptContext> TestRenderProcess::Load(CefRefPtr<TestFrame> frame,
                                                 const std::string& url) {
  if (frame->context_) frame->context_->Invalidate();
  // The address is set before OnContextCreated, since a handler may choose what to install by the
  // frame's URL.
  frame->url_ = CefString(url);
  frame->context_ = ScriptContext::Create(frame);
  if (!handler_) return frame->context_;
  // A callback that loads the frame again replaces frame->context_; this reference keeps Enter and
  // Exit on the same context.
  CefRefPtr<ScriptContext> context = frame->context_;
  context->Enter();
  handler_->OnContextCreated(frame->browser_, frame, context);
  context->Exit();
  return context;
}

bool TestRenderProcess::Deliver(CefRefPtr<TestFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) {
  if (!handler_) return false;
  return handler_->OnProcessMessageReceived(frame->browser_, frame, source, message);
}
