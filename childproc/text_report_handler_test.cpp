// reportTools and reportMedia: one string each, with a limit in UTF-16 code
// units; reportTools only in main frames.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "script_test_support.h"
#include "test_render_process.h"
#include "text_report_handler.h"

namespace {

// One row per report function, with its expected behaviour written out instead of taken from the
// handler's constants, so changing a constant there fails here. Inside this namespace the name
// hides the global TextReport, and sub_frames_report is the opposite of that struct's
// main_frame_only.
struct TextReport {
  const char* function_name;
  CefRefPtr<CefV8Handler> (*make_handler)();
  const char* message;
  size_t limit;
  bool sub_frames_report;
};

// GoogleTest calls this to show a parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const TextReport& report, std::ostream* out) { *out << report.function_name; }

const TextReport kTextReports[] = {
    {"reportTools", [] { return CefRefPtr<CefV8Handler>(new ToolsReportHandler); },
     "veleta.tools.report", 900000, false},
    {"reportMedia", [] { return CefRefPtr<CefV8Handler>(new MediaReportHandler); },
     "veleta.media.state", 5000, true},
};

// A script string of `units` UTF-16 code units, two per emoji.
std::string EmojiText(size_t units) {
  return "new Array(" + std::to_string(units / 2 + 1) + ").join('\\ud83d\\ude00')";
}

std::u16string EmojiUnits(size_t units) {
  std::u16string text;
  // In a UTF-16 literal this one character takes two code units, a surrogate pair.
  for (size_t i = 0; i < units / 2; ++i) text += u"\U0001F600";
  return text;
}

class TextReportHandlersTest : public ::testing::TestWithParam<TextReport> {
 protected:
  void SetUp() override {
    CefRefPtr<TestBrowser> browser = process_.CreateBrowser(nullptr);
    main_ = browser->main_frame();
    sub_ = process_.AddSubFrame(browser);
    main_context_ = process_.Load(main_, "https://example.test/");
    sub_context_ = process_.Load(sub_, "https://example.test/frame");
    // Each context gets its own handler object, and the sub-frame gets the function even where its
    // reports are refused.
    InstallFunction(main_context_, GetParam().function_name, GetParam().make_handler());
    InstallFunction(sub_context_, GetParam().function_name, GetParam().make_handler());
  }

  // Calls the report function in context with the given argument text.
  std::string Call(CefRefPtr<ScriptContext> context, const std::string& arguments) {
    // String() turns the undefined result into text that Evaluate can return.
    return Evaluate(context,
                    std::string("String(") + GetParam().function_name + "(" + arguments + "))");
  }

  TestRenderProcess process_{nullptr};
  CefRefPtr<TestFrame> main_;
  CefRefPtr<TestFrame> sub_;
  CefRefPtr<ScriptContext> main_context_;
  CefRefPtr<ScriptContext> sub_context_;
};

TEST_P(TextReportHandlersTest, SendsAReportUpToTheLimitInUtf16CodeUnits) {
  const size_t limit = GetParam().limit;
  // Emoji tell the ways of counting apart: 5000 units are 2500 characters but 10000 bytes of
  // UTF-8, so a limit counted in bytes would refuse this text.
  EXPECT_EQ(Call(main_context_, EmojiText(limit)), "undefined");
  ASSERT_EQ(SentMessageNames(main_), std::string(GetParam().message) + "->browser");
  const CefString sent = main_->sent_messages()[0].message->GetArgumentList()->GetString(0);
  EXPECT_EQ(sent.length(), limit);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which can be 900000
  // units long.
  EXPECT_TRUE(sent.ToString16() == EmojiUnits(limit));

  // One unit over the limit, 5001 for reportMedia. That is just 2501 characters, so a limit
  // counted in characters would let it through. The count staying at 1 shows that no shortened
  // report was sent.
  Call(main_context_, EmojiText(limit) + " + 'a'");
  EXPECT_EQ(main_->sent_messages().size(), 1u);
}

TEST_P(TextReportHandlersTest, RefusesAnythingButOneString) {
  // The first entry is a call with no arguments at all, not one with an empty string.
  for (const char* arguments : {"", "42", "'a', 'b'", "{}", "null"}) {
    EXPECT_EQ(Call(main_context_, arguments), "undefined");
    EXPECT_EQ(SentMessageNames(main_), "") << arguments;
  }
  // An empty string is still one string and is sent, which also shows that the refusals above did
  // not come from a function that never sends.
  Call(main_context_, "''");
  EXPECT_EQ(SentMessageNames(main_), std::string(GetParam().message) + "->browser");
}

TEST_P(TextReportHandlersTest, ReportsFromASubFrameOnlyWhereSubFramesReport) {
  Call(sub_context_, "'{\"hasMedia\":false}'");
  EXPECT_EQ(SentMessageNames(main_), "");
  EXPECT_EQ(SentMessageNames(sub_),
            GetParam().sub_frames_report ? std::string(GetParam().message) + "->browser" : "");
}

TEST_P(TextReportHandlersTest, RefusesACallOutsideAnyScriptContext) {
  // Called directly rather than from script, so no context is current and there is no frame to
  // send from.
  CefRefPtr<CefV8Handler> handler = GetParam().make_handler();
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  EXPECT_FALSE(handler->Execute(GetParam().function_name, nullptr, {CefV8Value::CreateString("{}")},
                                retval, exception));
  EXPECT_TRUE(exception.empty());
}

// The function name becomes the suffix of each test's name, so it must be unique among the rows
// and a valid test name.
INSTANTIATE_TEST_SUITE_P(Reports, TextReportHandlersTest, ::testing::ValuesIn(kTextReports),
                         [](const auto& info) { return std::string(info.param.function_name); });

}  // namespace
