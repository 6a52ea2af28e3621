/*
 * Runs InjectPageScript in a test render process and checks it by the handler's recorded calls,
 * the context's list of evaluated scripts and scripts run afterwards. The handler maker is a plain
 * function pointer that can capture nothing, so it leaves its count and newest handler in
 * namespace-level variables. The fixture resets both before each test.
 */
#include "inject_page_script.h"

#include <gtest/gtest.h>

#include <string>

#include "script_test_support.h"
#include "test_render_process.h"

namespace {

// A report handler that records its calls as "name(argument count)".
class RecordingHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>&, CefString&) override {
    // Calls are appended without a separator, so two reports read "reportTest(2)reportTest(1)".
    calls += name.ToString() + "(" + std::to_string(arguments.size()) + ")";
    return true;
  }

  std::string calls;

 private:
  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

int handlers_made = 0;
CefRefPtr<RecordingHandler> last_handler;

CefRefPtr<CefV8Handler> MakeRecordingHandler() {
  ++handlers_made;
  last_handler = new RecordingHandler;
  return last_handler;
}

constexpr char kScriptUrl[] = "fenlow://internal/test.js";

class InjectPageScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handlers_made = 0;
    last_handler = nullptr;
    context_ =
        process_.Load(process_.CreateBrowser(nullptr)->main_frame(), "https://example.test/");
  }
  // Drops the shared reference while process_ still exists, since the fixture's members are
  // destroyed only after TearDown.
  void TearDown() override { last_handler = nullptr; }

  void Inject(const std::string& script) {
    InjectPageScript(context_, script, kScriptUrl, "reportTest", MakeRecordingHandler);
  }

  TestRenderProcess process_{nullptr};
  CefRefPtr<ScriptContext> context_;
};

TEST_F(InjectPageScriptTest, HandsAFunctionScriptItsReportFunctionOnly) {
  Inject(
      "(function (report) {"
      "  report(1, 2);"
      "  window.later = function () { report('again'); };"
      "})");
  EXPECT_EQ(handlers_made, 1);
  ASSERT_TRUE(last_handler);
  EXPECT_EQ(last_handler->calls, "reportTest(2)");
  // No current context shows that Enter was paired with Exit.
  EXPECT_FALSE(CefV8Context::GetCurrentContext());

  // The page function's closure keeps report usable after the injection has returned, while typeof
  // finds no global of that name.
  EXPECT_EQ(Evaluate(context_, "later(); typeof reportTest"), "undefined");
  EXPECT_EQ(last_handler->calls, "reportTest(2)reportTest(1)");
  ASSERT_FALSE(context_->evaluated_scripts().empty());
  EXPECT_EQ(context_->evaluated_scripts()[0].url, kScriptUrl);
}

TEST_F(InjectPageScriptTest, MakesNoHandlerForAScriptThatGivesNoFunction) {
  for (const char* script :
       {"42", "undefined", "({report: 1})", "throw new Error('no')", "(function (report) {", ""}) {
    Inject(script);
    EXPECT_EQ(handlers_made, 0) << script;
    EXPECT_FALSE(CefV8Context::GetCurrentContext()) << script;
  }
  // Scripts that throw, do not parse or are empty count as evaluated too, so all six cases are
  // listed.
  EXPECT_EQ(context_->evaluated_scripts().size(), 6u);
  EXPECT_EQ(Evaluate(context_, "'still usable'"), "still usable");
}

TEST_F(InjectPageScriptTest, DropsAThrowingCall) {
  Inject("(function (report) { throw new Error('no'); })");
  // The handler is made before the page function is called, so a throwing call still counts one.
  EXPECT_EQ(handlers_made, 1);
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
  EXPECT_EQ(Evaluate(context_, "'still usable'"), "still usable");
}

TEST_F(InjectPageScriptTest, EvaluatesNothingWhenTheContextCannotBeEntered) {
  // Makes Enter refuse, so injection returns before it evaluates anything.
  context_->Invalidate();
  Inject("(function (report) { report(); })");
  EXPECT_TRUE(context_->evaluated_scripts().empty());
  EXPECT_EQ(handlers_made, 0);
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
}

}  // namespace
