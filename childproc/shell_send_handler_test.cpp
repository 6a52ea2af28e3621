/*
 * Checks veletaSend mostly by calling it from script, in a main frame and a sub-frame of one
 * browser, then reading what each frame sent. The last test calls the handler directly, because it
 * needs a state with no current context.
 */
#include "shell_send_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "script_test_support.h"
#include "test_render_process.h"

namespace {

class ShellSendHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CefRefPtr<TestBrowser> browser = process_.CreateBrowser(nullptr);
    main_ = browser->main_frame();
    sub_ = process_.AddSubFrame(browser);
    main_context_ = process_.Load(main_, "fenlow://chrome/shell.html");
    sub_context_ = process_.Load(sub_, "fenlow://chrome/panel.html");
    // Installed after Load, since each Load makes a new context and a function put on the earlier
    // one would not carry over.
    InstallFunction(main_context_, "veletaSend", new ShellSendHandler);
    InstallFunction(sub_context_, "veletaSend", new ShellSendHandler);
  }

  std::string SentCommand(size_t index) {
    return main_->sent_messages().at(index).message->GetArgumentList()->GetString(0).ToString();
  }

  // With no application nothing is called back, so the contexts hold no native function but the
  // one SetUp installs.
  TestRenderProcess process_{nullptr};
  CefRefPtr<TestFrame> main_;
  CefRefPtr<TestFrame> sub_;
  CefRefPtr<ScriptContext> main_context_;
  CefRefPtr<ScriptContext> sub_context_;
};

TEST_F(ShellSendHandlerTest, ThrowsForAnythingButOneString) {
  for (const char* call : {"veletaSend()", "veletaSend(1)", "veletaSend('a', 'b')",
                           "veletaSend(null)", "veletaSend({})"}) {
    // The script yields e.message when the call throws and 'no exception' when it returns, so a
    // missing throw shows up as a plain mismatch.
    EXPECT_EQ(Evaluate(main_context_,
                       std::string("try { ") + call + "; 'no exception' } catch (e) { e.message }"),
              "Expected a serialized browser command")
        << call;
    // A sub-frame's call is checked the same way before its frame is.
    EXPECT_EQ(Evaluate(sub_context_,
                       std::string("try { ") + call + "; 'no exception' } catch (e) { e.message }"),
              "Expected a serialized browser command")
        << call;
  }
  EXPECT_EQ(SentMessageNames(main_), "");
  EXPECT_EQ(SentMessageNames(sub_), "");
}

TEST_F(ShellSendHandlerTest, SendsEveryStringWhole) {
  // String() is needed because Evaluate reports a value that is not a string as "(not a string)".
  EXPECT_EQ(Evaluate(main_context_, "String(veletaSend(''))"), "undefined");
  // Joining 1000002 empty elements puts 1000001 separators between them, which is the length
  // expected below.
  EXPECT_EQ(Evaluate(main_context_, "String(veletaSend(new Array(1000002).join('x')))"),
            "undefined");
  ASSERT_EQ(SentMessageNames(main_), "veleta.chrome.action->browser veleta.chrome.action->browser");
  EXPECT_EQ(SentCommand(0), "");
  EXPECT_EQ(SentCommand(1), std::string(1000001, 'x'));
}

TEST_F(ShellSendHandlerTest, SendsNothingFromASubFrame) {
  // A refused call also reads as "undefined" in script, just like a sent one, so the message lists
  // are what prove the refusal.
  EXPECT_EQ(Evaluate(sub_context_, "String(veletaSend('{}'))"), "undefined");
  EXPECT_EQ(SentMessageNames(sub_), "");
  EXPECT_EQ(SentMessageNames(main_), "");
}

TEST_F(ShellSendHandlerTest, ChecksItsArgumentsBeforeTheContext) {
  CefRefPtr<ShellSendHandler> handler = new ShellSendHandler;
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  // A valid argument without a current context gives false and no exception; the empty argument
  // list below gives true with the exception set, which shows that arguments are checked first.
  EXPECT_FALSE(
      handler->Execute("veletaSend", nullptr, {CefV8Value::CreateString("{}")}, retval, exception));
  EXPECT_TRUE(exception.empty());
  EXPECT_TRUE(handler->Execute("veletaSend", nullptr, {}, retval, exception));
  EXPECT_EQ(exception.ToString(), "Expected a serialized browser command");
}

}  // namespace
