/*
 * Drives the renderer object through a simulated render process: the tests create browsers with or
 * without chrome info, load addresses into frames or deliver messages, then look at what happened
 * in the script contexts. ScriptUrls lists the scripts that were injected, and HasSendFunction
 * asks the page itself whether the bridge is there. HasSendFunction runs script in the same
 * context, so ScriptUrls has to leave such evaluations out. Rules that depend on address and frame
 * are checked from tables, with a new browser for each row.
 */
#include "shell_renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "page_scripts.h"
#include "script_test_support.h"
#include "test_render_process.h"

namespace {

constexpr char kColor[] = "fenlow://internal/page-color.js";
constexpr char kTools[] = "fenlow://internal/page-tools.js";
constexpr char kMedia[] = "fenlow://internal/media.js";
// Written in the order of injection, because ScriptUrls joins the addresses in the order of
// evaluation and the tests compare the whole string.
const std::string kAllScripts = std::string(kColor) + " " + kTools + " " + kMedia;

// Chrome documents: one at an address of the application's own scheme, one
// at a web address.
const std::string kShell = "fenlow://chrome/shell.html";
// Near misses of this address show the change from bridge to page scripts, since they are still
// https pages and get all three. A near miss of the fenlow address gets neither.
const std::string kWebShell = "https://chrome.fenlow.test/shell";

// The scripts evaluated in context, but for the test's own evaluations.
std::string ScriptUrls(CefRefPtr<ScriptContext> context) {
  std::string urls;
  for (const EvaluatedScript& script : context->evaluated_scripts()) {
    // Evaluate runs its code under kEvaluateUrl, so calling HasSendFunction before this function
    // does not change the list.
    if (script.url == kEvaluateUrl) continue;
    if (!urls.empty()) urls += " ";
    urls += script.url;
  }
  return urls;
}

bool HasSendFunction(CefRefPtr<ScriptContext> context) {
  // typeof on an undeclared name gives "undefined" instead of throwing, so this also works where
  // nothing was installed.
  return Evaluate(context, "typeof veletaSend") == "function";
}

// The keys are spelled out here and not shared with the renderer, so renaming one on a single side
// makes the chrome tests fail.
CefRefPtr<CefDictionaryValue> ChromeInfo(const std::string& document) {
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetBool("veletaChrome", true);
  info->SetString("veletaDocument", document);
  return info;
}

CefRefPtr<CefProcessMessage> ToolsRequest(const std::string& payload) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("veleta.tools.request");
  message->GetArgumentList()->SetString(0, payload);
  return message;
}

// received is a global of the page, so later Evaluate calls can read it. The last expression is
// the completion value: without it the script would end in undefined and Evaluate would return
// "(not a string)" instead of confirming that the listener is in place.
constexpr char kRecordRequests[] =
    "var received = [];"
    "addEventListener('__veletaToolsRequest', function (e) { received.push(e.detail); });"
    "'listening'";

// Every test starts with a new renderer and a new process around it, so no chrome document carries
// over from one test to another.
class ShellRendererTest : public ::testing::Test {
 protected:
  // The sub-frame belongs to the given browser, so that browser's chrome info applies to it as
  // well.
  CefRefPtr<TestFrame> FrameOf(CefRefPtr<TestBrowser> browser, bool main) {
    return main ? browser->main_frame() : process_.AddSubFrame(browser);
  }

  // Must stay declared before process_, which takes it in its initializer: members are initialized
  // in the order of declaration.
  CefRefPtr<ShellRenderer> renderer_ = new ShellRenderer;
  TestRenderProcess process_{renderer_};
};

TEST_F(ShellRendererTest, AppendsTheMainWorldSwitchOnlyForRenderers) {
  const struct {
    const char* process_type;
    bool gets_switch;
  } cases[] = {
      {"renderer", true}, {"gpu-process", false}, {"utility", false},
      {"", false},        {"Renderer", false},
  };
  for (const auto& test : cases) {
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
    // The first element is the program name; --lang is there to show that switches already on the
    // line keep their values.
    const char* argv[] = {"childproc", "--lang=es"};
    command_line->InitFromArgv(2, argv);
    renderer_->OnBeforeCommandLineProcessing(test.process_type, command_line);
    EXPECT_EQ(command_line->HasSwitch("fenlow-main-world-hooks"), test.gets_switch)
        << test.process_type;
    // The value is empty both for an absent switch and for one without a value, so this holds in
    // every row; HasSwitch above is what tells the two apart.
    EXPECT_EQ(command_line->GetSwitchValue("fenlow-main-world-hooks").ToString(), "");
    EXPECT_EQ(command_line->GetSwitchValue("lang").ToString(), "es");
  }
}

TEST_F(ShellRendererTest, GivesPageScriptsByFrameAndAddress) {
  const std::string color_and_media = std::string(kColor) + " " + kMedia;
  // The upper-case and mixed-case schemes and the addresses with one slash end up with no scripts
  // because the prefixes are compared byte for byte.
  const struct {
    bool main_frame;
    const char* url;
    std::string scripts;
  } cases[] = {
      {true, "http://example.test/", kAllScripts},
      {true, "https://example.test/a?b=1#c", kAllScripts},
      {true, "file:///home/ana/pagina.html", color_and_media},
      {false, "https://example.test/frame", kMedia},
      {false, "http://example.test/frame", kMedia},
      {false, "file:///home/ana/marco.html", kMedia},
      {true, "HTTPS://EXAMPLE.TEST/", ""},
      {true, "Http://example.test/", ""},
      {false, "FILE:///home/ana/marco.html", ""},
      {true, "about:blank", ""},
      {false, "about:blank", ""},
      {true, "data:text/html,<p>hola</p>", ""},
      {true, "http:/", ""},
      {true, "https:/", ""},
      {true, "ftp://example.test/", ""},
  };
  for (const auto& test : cases) {
    // No extra info is passed, so no row counts as chrome, whatever its address.
    CefRefPtr<TestFrame> frame = FrameOf(process_.CreateBrowser(nullptr), test.main_frame);
    CefRefPtr<ScriptContext> context = process_.Load(frame, test.url);
    EXPECT_EQ(ScriptUrls(context), test.scripts) << test.url << " main=" << test.main_frame;
    EXPECT_FALSE(HasSendFunction(context)) << test.url;
  }
}

TEST_F(ShellRendererTest, EvaluatesTheEmbeddedScriptsAndLeavesNoReportFunctionOnThePage) {
  CefRefPtr<ScriptContext> context =
      process_.Load(process_.CreateBrowser(nullptr)->main_frame(), "https://example.test/");
  const std::vector<EvaluatedScript>& scripts = context->evaluated_scripts();
  // The count is taken before Evaluate runs, since its evaluation is recorded in the same list. It
  // is an ASSERT because the indexing below needs three entries.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].code, kPageColorScript);
  EXPECT_EQ(scripts[1].code, kPageToolsScript);
  EXPECT_EQ(scripts[2].code, kMediaScript);
  // The three results are joined without a separator; a report function left on the page would put
  // "function" in its place.
  EXPECT_EQ(Evaluate(context, "typeof reportColor + typeof reportTools + typeof reportMedia"),
            "undefinedundefinedundefined");
}

TEST_F(ShellRendererTest, GivesTheChromeDocumentVeletaSendInsteadOfPageScripts) {
  // The document's address may be followed by "#tabs" or "?view=settings" and still match, but not
  // by "x" or "/?view=a". The query is looked at too: "?View=a" fails on the capital letter. A
  // match in a sub-frame gets neither bridge nor page scripts, so both columns are empty there.
  const struct {
    std::string document;
    bool main_frame;
    std::string url;
    bool gets_send;
    std::string scripts;
  } cases[] = {
      {kShell, true, kShell, true, ""},
      {kShell, true, kShell + "?view=settings", true, ""},
      {kShell, true, kShell + "#tabs", true, ""},
      {kShell, false, kShell, false, ""},
      {kShell, false, kShell + "?view=settings", false, ""},
      {kShell, false, kShell + "#tabs", false, ""},
      {kShell, true, kShell + "x", false, ""},
      {kShell, true, kShell + "/?view=a", false, ""},
      {kWebShell, true, kWebShell, true, ""},
      {kWebShell, true, kWebShell + "?view=settings", true, ""},
      {kWebShell, true, kWebShell + "#tabs", true, ""},
      {kWebShell, false, kWebShell + "#tabs", false, ""},
      {kWebShell, true, kWebShell + "x", false, kAllScripts},
      {kWebShell, true, kWebShell + "/?view=a", false, kAllScripts},
      {kWebShell, true, kWebShell + "?View=a", false, kAllScripts},
      {kWebShell, true, "https://other.test/", false, kAllScripts},
      {kWebShell, false, "https://other.test/", false, kMedia},
  };
  for (const auto& test : cases) {
    CefRefPtr<TestFrame> frame =
        FrameOf(process_.CreateBrowser(ChromeInfo(test.document)), test.main_frame);
    CefRefPtr<ScriptContext> context = process_.Load(frame, test.url);
    EXPECT_EQ(HasSendFunction(context), test.gets_send) << test.url << " main=" << test.main_frame;
    EXPECT_EQ(ScriptUrls(context), test.scripts) << test.url << " main=" << test.main_frame;
  }
}

TEST_F(ShellRendererTest, OnlyABrowserMarkedAsChromeWithADocumentGetsVeletaSend) {
  CefRefPtr<CefDictionaryValue> not_chrome = ChromeInfo(kWebShell);
  not_chrome->SetBool("veletaChrome", false);
  CefRefPtr<CefDictionaryValue> document_only = CefDictionaryValue::Create();
  document_only->SetString("veletaDocument", kWebShell);
  // The key is present but holds text, and GetBool does not read text as true.
  CefRefPtr<CefDictionaryValue> chrome_as_text = ChromeInfo(kWebShell);
  chrome_as_text->SetString("veletaChrome", "true");
  // This browser is entered in the map with an empty address, so it reaches the check for
  // emptiness that guards the bridge.
  CefRefPtr<CefDictionaryValue> chrome_without_document = CefDictionaryValue::Create();
  chrome_without_document->SetBool("veletaChrome", true);

  // The null entry is written with its type because the elements of a braced list in a range-for
  // must all have the same type.
  for (CefRefPtr<CefDictionaryValue> info :
       {CefRefPtr<CefDictionaryValue>(), not_chrome, document_only, chrome_as_text,
        chrome_without_document}) {
    // The address loaded is the one that would match, so only the extra info can be the reason for
    // the missing bridge.
    CefRefPtr<ScriptContext> context =
        process_.Load(process_.CreateBrowser(info)->main_frame(), kWebShell);
    EXPECT_FALSE(HasSendFunction(context));
    EXPECT_EQ(ScriptUrls(context), kAllScripts);
  }
}

TEST_F(ShellRendererTest, ForgetsTheChromeDocumentOfADestroyedBrowserOnly) {
  CefRefPtr<TestBrowser> chrome = process_.CreateBrowser(ChromeInfo(kWebShell));
  CefRefPtr<TestBrowser> plain = process_.CreateBrowser(nullptr);
  // Destroying the other browser first shows that removal goes by identifier and leaves the chrome
  // entry in place.
  process_.DestroyBrowser(plain);
  EXPECT_TRUE(HasSendFunction(process_.Load(chrome->main_frame(), kWebShell)));

  process_.DestroyBrowser(chrome);
  // The same frame is loaded once more under the same browser identifier. With the entry gone, the
  // address is an ordinary https page again and gets all three scripts.
  CefRefPtr<ScriptContext> context = process_.Load(chrome->main_frame(), kWebShell);
  EXPECT_FALSE(HasSendFunction(context));
  EXPECT_EQ(ScriptUrls(context), kAllScripts);
}

TEST_F(ShellRendererTest, VeletaSendSurvivesAssignmentAndDeletion) {
  CefRefPtr<TestFrame> frame = process_.CreateBrowser(ChromeInfo(kShell))->main_frame();
  CefRefPtr<ScriptContext> context = process_.Load(frame, kShell + "?view=settings");

  // Outside strict mode a refused write or delete is silent, so the function simply has to be
  // there afterwards.
  EXPECT_EQ(Evaluate(context, "window.veletaSend = 1; delete window.veletaSend; typeof veletaSend"),
            "function");
  // Strict mode turns the refused write into a TypeError; a writable property would give
  // 'assigned'. The deletion below works alike and depends on the DONTDELETE attribute.
  EXPECT_EQ(Evaluate(context,
                     "(function () { 'use strict';"
                     "  try { window.veletaSend = 1; return 'assigned'; }"
                     "  catch (e) { return e.name; } })()"),
            "TypeError");
  EXPECT_EQ(Evaluate(context,
                     "(function () { 'use strict';"
                     "  try { delete window.veletaSend; return 'deleted'; }"
                     "  catch (e) { return e.name; } })()"),
            "TypeError");
  // Object.keys lists only enumerable properties, so this fails if DONTENUM is ever added to the
  // attributes.
  EXPECT_EQ(Evaluate(context, "String(Object.keys(window).indexOf('veletaSend') >= 0)"), "true");

  // After all the attempts above, the call still has to reach the native handler and carry its
  // text unchanged.
  EXPECT_EQ(Evaluate(context, "String(veletaSend('{\"command\":\"newTab\"}'))"), "undefined");
  ASSERT_EQ(SentMessageNames(frame), "veleta.chrome.action->browser");
  EXPECT_EQ(frame->sent_messages()[0].message->GetArgumentList()->GetString(0).ToString(),
            "{\"command\":\"newTab\"}");
}

TEST_F(ShellRendererTest, DispatchesToolsRequestsOnlyFromTheBrowserToAMainFrame) {
  CefRefPtr<TestBrowser> browser = process_.CreateBrowser(nullptr);
  CefRefPtr<TestFrame> main = browser->main_frame();
  CefRefPtr<TestFrame> sub = process_.AddSubFrame(browser);
  CefRefPtr<ScriptContext> main_context = process_.Load(main, "https://example.test/");
  CefRefPtr<ScriptContext> sub_context = process_.Load(sub, "https://example.test/frame");
  // Both frames listen, so a request sent on to the wrong one would be seen.
  ASSERT_EQ(Evaluate(main_context, kRecordRequests), "listening");
  ASSERT_EQ(Evaluate(sub_context, kRecordRequests), "listening");
  const std::string payload = "{\"kind\":\"search\",\"request\":4,\"query\":\"hola\"}";

  // The first message is for a sub-frame and the second is from a renderer: both are dropped, yet
  // true is returned so that they count as handled.
  EXPECT_TRUE(process_.Deliver(sub, PID_BROWSER, ToolsRequest(payload)));
  EXPECT_TRUE(process_.Deliver(main, PID_RENDERER, ToolsRequest(payload)));
  // A message of another name returns false, even from the browser process to a main frame.
  CefRefPtr<CefProcessMessage> other = CefProcessMessage::Create("veleta.tools.report");
  other->GetArgumentList()->SetString(0, payload);
  EXPECT_FALSE(process_.Deliver(main, PID_BROWSER, other));
  // Checked before the valid request, so an event from a dropped message could not be mistaken for
  // it.
  EXPECT_EQ(Evaluate(main_context, "JSON.stringify(received)"), "[]");
  EXPECT_EQ(Evaluate(sub_context, "JSON.stringify(received)"), "[]");

  EXPECT_TRUE(process_.Deliver(main, PID_BROWSER, ToolsRequest(payload)));
  // The payload comes back without added quotes, which shows that the event's detail is an object
  // and not the JSON text. The comparison works because the payload has no spaces and its keys
  // keep their order.
  EXPECT_EQ(Evaluate(main_context, "JSON.stringify(received)"), "[" + payload + "]");
  EXPECT_EQ(Evaluate(sub_context, "JSON.stringify(received)"), "[]");
}

TEST_F(ShellRendererTest, CountsAToolsRequestAsHandledWhenThereIsNoDocumentToTakeIt) {
  // This frame gets no Load call, so the request arrives before any document does.
  CefRefPtr<TestFrame> never_loaded = process_.CreateBrowser(nullptr)->main_frame();
  EXPECT_TRUE(process_.Deliver(never_loaded, PID_BROWSER, ToolsRequest("{}")));

  CefRefPtr<TestFrame> frame = process_.CreateBrowser(nullptr)->main_frame();
  CefRefPtr<ScriptContext> context = process_.Load(frame, "https://example.test/");
  // Here a document was loaded but its context is no longer valid; the request must be taken
  // without evaluating anything in it.
  context->Invalidate();
  EXPECT_TRUE(process_.Deliver(frame, PID_BROWSER, ToolsRequest("{}")));
  EXPECT_EQ(ScriptUrls(context), kAllScripts);  // nothing more was evaluated
}

}  // namespace
