#ifndef CHILDPROC_PLATFORM_TEST_RENDER_PROCESS_H_
#define CHILDPROC_PLATFORM_TEST_RENDER_PROCESS_H_

#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "script_context.h"

class TestBrowser;

// A process message that a frame sent.
struct SentMessage {
  CefProcessId target;
  CefRefPtr<CefProcessMessage> message;
};

// A frame of a TestBrowser. It records the messages it sends.
class TestFrame : public CefFrame {
 public:
  TestBrowser* browser() const { return browser_; }
  const std::vector<SentMessage>& sent_messages() const { return sent_messages_; }
  CefRefPtr<ScriptContext> context() const { return context_; }

  // CefFrame:
  bool IsMain() override { return is_main_; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefV8Context> GetV8Context() override { return context_; }
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  friend class TestRenderProcess;
  TestFrame(TestBrowser* browser, bool is_main) : browser_(browser), is_main_(is_main) {}

  TestBrowser* const browser_;
  const bool is_main_;
  CefString url_;
  CefRefPtr<ScriptContext> context_;
  std::vector<SentMessage> sent_messages_;

  IMPLEMENT_REFCOUNTING(TestFrame);
};

class TestBrowser : public CefBrowser {
 public:
  CefRefPtr<TestFrame> main_frame() const { return frames_.front(); }

  // CefBrowser:
  int GetIdentifier() override { return identifier_; }

 private:
  friend class TestRenderProcess;
  explicit TestBrowser(int identifier) : identifier_(identifier) {}

  const int identifier_;
  std::vector<CefRefPtr<TestFrame>> frames_;

  IMPLEMENT_REFCOUNTING(TestBrowser);
};

// A renderer process without Chromium, for tests: it holds browsers and
// their frames, gives each document a frame loads a new ScriptContext, and
// calls the application's render-process handler as the framework does.
// Browsers and frames live as long as the process object.
class TestRenderProcess {
 public:
  // application may be null, or have no render-process handler: then
  // nothing is called back.
  explicit TestRenderProcess(CefRefPtr<CefApp> application);
  ~TestRenderProcess();
  TestRenderProcess(const TestRenderProcess&) = delete;
  TestRenderProcess& operator=(const TestRenderProcess&) = delete;

  // A new browser with its main frame; the handler's OnBrowserCreated gets
  // extra_info (may be null).
  CefRefPtr<TestBrowser> CreateBrowser(CefRefPtr<CefDictionaryValue> extra_info);
  // The handler's OnBrowserDestroyed.
  void DestroyBrowser(CefRefPtr<TestBrowser> browser);
  CefRefPtr<TestFrame> AddSubFrame(CefRefPtr<TestBrowser> browser);

  // Loads a document at url into frame: the previous document's context is
  // invalidated, a new one made, and the handler's OnContextCreated called
  // with it current. Returns the new context.
  CefRefPtr<ScriptContext> Load(CefRefPtr<TestFrame> frame, const std::string& url);

  // Hands message, sent by source to frame, to the handler; returns its answer.
  bool Deliver(CefRefPtr<TestFrame> frame, CefProcessId source,
               CefRefPtr<CefProcessMessage> message);

 private:
  CefRefPtr<CefRenderProcessHandler> handler_;
  std::vector<CefRefPtr<TestBrowser>> browsers_;
};

#endif  // CHILDPROC_PLATFORM_TEST_RENDER_PROCESS_H_
