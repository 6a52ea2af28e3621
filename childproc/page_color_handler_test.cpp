/*
 * Calls reportColor from page script, or Execute directly, and compares the messages recorded by
 * the test frames as text. LoadPage builds a new browser with a main frame and a sub-frame, each
 * with its own handler. SentColors then turns a frame's messages into one string, where an empty
 * string means that nothing was sent.
 */
#include "page_color_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "script_test_support.h"
#include "test_render_process.h"

namespace {

// "name a b c" for each message frame sent, ints as sent.
std::string SentColors(CefRefPtr<TestFrame> frame) {
  std::string sent;
  for (const SentMessage& message : frame->sent_messages()) {
    CefRefPtr<CefListValue> arguments = message.message->GetArgumentList();
    sent += message.message->GetName().ToString();
    for (size_t i = 0; i < arguments->GetSize(); ++i) {
      if (arguments->GetType(i) != VTYPE_INT) {
        // A wrong type or target is written into the text, so it fails the comparison instead of
        // being skipped.
        sent += " (not an int)";
        continue;
      }
      sent += ' ';
      sent += std::to_string(arguments->GetInt(i));
    }
    if (message.target != PID_BROWSER) sent += " (not to the browser)";
  }
  return sent;
}

class PageColorHandlerTest : public ::testing::Test {
 protected:
  // A page whose main frame and sub-frame each have reportColor.
  void LoadPage() {
    CefRefPtr<TestBrowser> browser = process_.CreateBrowser(nullptr);
    main_ = browser->main_frame();
    sub_ = process_.AddSubFrame(browser);
    main_context_ = process_.Load(main_, "https://example.test/");
    sub_context_ = process_.Load(sub_, "https://example.test/frame");
    InstallFunction(main_context_, "reportColor", new PageColorHandler);
    InstallFunction(sub_context_, "reportColor", new PageColorHandler);
  }

  TestRenderProcess process_{nullptr};
  CefRefPtr<TestFrame> main_;
  CefRefPtr<TestFrame> sub_;
  CefRefPtr<ScriptContext> main_context_;
  CefRefPtr<ScriptContext> sub_context_;
};

// The range is checked on the number as given, before its fraction is cut: 254.9 is sent as 254,
// but 255.5 is refused although it would cut to 255. 4294967296 is 2^32, which would become 0 if
// it were wrapped to 32 bits first.
TEST_F(PageColorHandlerTest, SendsThreeChannelsAsIntegersAndRefusesAnythingElse) {
  const struct {
    const char* arguments;
    const char* sent;
  } cases[] = {
      {"12, 34.0, 255", "veleta.page.color 12 34 255"},
      {"0, 12.7, 254.9", "veleta.page.color 0 12 254"},
      {"12.7, -3.2, 255", ""},
      {"-1, 0, 0", ""},
      {"0, 256, 0", ""},
      {"0, 0, 255.5", ""},
      {"1e10, 0, 0", ""},
      {"4294967296, 0, 0", ""},
      {"NaN, 0, 0", ""},
      {"0, Infinity, 0", ""},
      {"0, 0, -Infinity", ""},
      {"'12', 34, 255", ""},
      {"12, 34, null", ""},
      {"12, 34, undefined", ""},
      {"1, 2", ""},
      {"1, 2, 3, 4", ""},
      {"", ""},
  };
  for (const auto& test : cases) {
    // A new page for each case starts with no sent messages, so an earlier colour cannot appear in
    // a later result.
    LoadPage();
    // A refused call raises no script exception, so sent and refused colours both give undefined
    // and only the messages tell them apart.
    EXPECT_EQ(Evaluate(main_context_, std::string("String(reportColor(") + test.arguments + "))"),
              "undefined");
    EXPECT_EQ(SentColors(main_), test.sent) << test.arguments;
  }
}

TEST_F(PageColorHandlerTest, SendsNothingFromASubFrame) {
  LoadPage();
  Evaluate(sub_context_, "reportColor(1, 2, 3)");
  EXPECT_EQ(SentColors(sub_), "");
  // The main frame is checked too, so a report sent through it on the sub-frame's behalf would
  // also fail.
  EXPECT_EQ(SentColors(main_), "");
}

TEST_F(PageColorHandlerTest, RefusesACallOutsideAnyScriptContext) {
  LoadPage();
  CefRefPtr<CefV8Value> channel;
  CefRefPtr<CefV8Exception> exception;
  // Makes a real number value to pass directly; once Eval is done, no context is entered.
  ASSERT_TRUE(main_context_->Eval("7", kEvaluateUrl, 0, channel, exception));
  const CefV8ValueList arguments = {channel, channel, channel};
  CefRefPtr<PageColorHandler> handler = new PageColorHandler;
  CefRefPtr<CefV8Value> retval;
  CefString error;

  EXPECT_FALSE(handler->Execute("reportColor", nullptr, arguments, retval, error));
  EXPECT_EQ(SentColors(main_), "");

  // The same handler and arguments now succeed, which shows that the missing context alone caused
  // the refusal.
  ASSERT_TRUE(main_context_->Enter());
  EXPECT_TRUE(handler->Execute("reportColor", nullptr, arguments, retval, error));
  main_context_->Exit();
  EXPECT_EQ(SentColors(main_), "veleta.page.color 7 7 7");
}

}  // namespace
