/*
 * Runs the script built for a payload in a page whose listener appends each event's detail to the
 * global array received. The tests then read that array back from script, so building, parsing and
 * dispatching are checked together. The context is shared within a test, so what one payload
 * leaves behind is visible to the next.
 */
#include "tools_request_script.h"

#include <gtest/gtest.h>

#include <string>

#include "script_test_support.h"
#include "test_render_process.h"

namespace {

// A page without page scripts that records the detail of every tools request.
class ToolsRequestScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The browser reference is dropped at once; process_ keeps the browser and its frame alive.
    context_ =
        process_.Load(process_.CreateBrowser(nullptr)->main_frame(), "https://example.test/");
    ASSERT_EQ(Evaluate(context_,
                       "var received = [];"
                       "addEventListener('__veletaToolsRequest', function (e) {"
                       "  received.push(e.detail); });"
                       "'listening'"),
              "listening");
  }

  // Ignores whether the script threw, since some payloads are meant to; callers judge by received.
  void Run(const CefString& payload) {
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    context_->Eval(BuildToolsRequestScript(payload), "https://example.test/", 0, result, exception);
  }

  TestRenderProcess process_{nullptr};
  CefRefPtr<ScriptContext> context_;
};

TEST_F(ToolsRequestScriptTest, DispatchesAJsonObjectAndNothingElse) {
  // Raw literals do not read escapes, so the two UTF-8 bytes of the accented letter stand in an
  // ordinary literal between raw ones. The closing capture case shows that the listener still
  // works after the payloads that gave nothing.
  const struct {
    std::string payload;
    std::string received;
  } cases[] = {
      {R"({"kind":"search","request":3,"query":"a\"b\\c"})",
       R"([{"kind":"search","request":3,"query":"a\"b\\c"}])"},
      {R"({"kind":"restore","text":"l)"
       "\xc3\xad"
       R"(nea dos </script>'"})",
       R"([{"kind":"restore","text":"l)"
       "\xc3\xad"
       R"(nea dos </script>'"}])"},
      {"{}", "[{}]"},
      {R"([{"kind":"search"}])", "[]"},
      {"null", "[]"},
      {"42", "[]"},
      {R"("texto")", "[]"},
      {"", "[]"},
      {"no es JSON", "[]"},
      {R"({"kind":"capture"})", R"([{"kind":"capture"}])"},
  };
  for (const auto& test : cases) {
    // The listener looks up received by name at each event, so assigning a new array is enough to
    // reset it.
    ASSERT_EQ(Evaluate(context_, "received = []; 'cleared'"), "cleared");
    Run(test.payload);
    EXPECT_EQ(Evaluate(context_, "JSON.stringify(received)"), test.received) << test.payload;
  }
}

TEST_F(ToolsRequestScriptTest, APayloadCannotAddCodeToTheScript) {
  // The attempts try to end the string literal with a quote, an escaped quote, a line feed or
  // U+2028, or to close the call around it. As none is valid JSON, nothing is dispatched either.
  const std::string attempts[] = {
      R"({"kind":"capture"}}));window.injected=true;//)",
      R"({"kind":"capture"}"));window.injected=true;//)",
      R"({"kind":"capture"}\"));window.injected=true;//)",
      "{\"kind\":\"capture\"}\n));window.injected=true;//",
      "{\"kind\":\"capture\"}\xe2\x80\xa8));window.injected=true;//",
      R"(0}));window.injected=true;({a:0)",
  };
  for (const std::string& attempt : attempts) {
    Run(attempt);
    // typeof gives "undefined" for a name that was never declared, where reading it directly would
    // throw.
    EXPECT_EQ(Evaluate(context_, "typeof injected + ' ' + received.length"), "undefined 0")
        << attempt;
  }
}

TEST_F(ToolsRequestScriptTest, KeepsEveryCodeUnitOfTheText) {
  // The literal is split after \xD83D because the b that follows is a hex digit and would be read
  // as part of the escape.
  const std::u16string text =
      u"a\xD83D"
      u"b\U0001F600\u2028\u2029\"\\\x01";
  // The same text as JSON: quote, backslash and control character are escaped as JSON requires,
  // while the lone surrogate and the line separators travel raw and rely on the script's own
  // escaping.
  const std::u16string payload =
      u"{\"text\":\"a\xD83D"
      u"b\U0001F600\u2028\u2029\\\"\\\\\\u0001\"}";
  Run(CefString(payload));
  CefRefPtr<CefV8Value> result;
  CefRefPtr<CefV8Exception> exception;
  // Read through Eval and compared as UTF-16, because a lone surrogate has no valid UTF-8 form and
  // Evaluate returns a std::string.
  ASSERT_TRUE(context_->Eval("received[0].text", kEvaluateUrl, 0, result, exception));
  EXPECT_EQ(result->GetStringValue().ToString16(), text);
}

}  // namespace
