/*
 * Decides, for each new script context, which native functions and scripts the document gets. The
 * choice rests on the frame's address, on whether it is a main frame, and on chrome_documents_,
 * which OnBrowserCreated fills and OnBrowserDestroyed empties under the browser's identifier. The
 * entry must therefore exist before the browser's first context is created, or its chrome document
 * is treated as an ordinary page. Tools requests take a separate path: a message from the browser
 * process becomes a script run in the main frame's context.
 */
#include "shell_renderer.h"

#include <optional>
#include <string_view>

#include "chrome_document_url.h"
#include "inject_page_script.h"
#include "page_color_handler.h"
#include "page_scripts.h"
#include "shell_send_handler.h"
#include "text_report_handler.h"
#include "tools_request_script.h"

namespace {

constexpr char kRendererProcessType[] = "renderer";
constexpr char kMainWorldHooksSwitch[] = "fenlow-main-world-hooks";
constexpr char kChromeKey[] = "veletaChrome";
constexpr char kChromeDocumentKey[] = "veletaDocument";
constexpr char kToolsRequestMessage[] = "veleta.tools.request";
constexpr char kSendFunctionName[] = "veletaSend";

// Scheme tests are case-sensitive byte prefixes, as the framework writes
// addresses with lower-case schemes.
bool IsWebUrl(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

bool IsWebOrFileUrl(std::string_view url) { return IsWebUrl(url) || url.starts_with("file://"); }

// InjectPageScript is passed this function rather than a handler; each call makes a new handler
// object.
template <class Handler>
CefRefPtr<CefV8Handler> MakeHandler() {
  return new Handler;
}

// By address and frame: an https main frame gets all three scripts, a file main frame gets colour
// and media, and a web or file sub-frame gets media alone. Other schemes get none.
void InjectPageScripts(CefRefPtr<CefFrame> frame, std::string_view url,
                       CefRefPtr<CefV8Context> context) {
  if (frame->IsMain() && IsWebOrFileUrl(url)) {
    InjectPageScript(context, kPageColorScript, "fenlow://internal/page-color.js", "reportColor",
                     MakeHandler<PageColorHandler>);
  }
  if (frame->IsMain() && IsWebUrl(url)) {
    InjectPageScript(context, kPageToolsScript, "fenlow://internal/page-tools.js", "reportTools",
                     MakeHandler<ToolsReportHandler>);
  }
  if (IsWebOrFileUrl(url)) {
    InjectPageScript(context, kMediaScript, "fenlow://internal/media.js", "reportMedia",
                     MakeHandler<MediaReportHandler>);
  }
}

// veletaSend on window: read-only and not deletable, so the document's own
// code cannot replace or remove it, but enumerable.
void InstallChromeBridge(CefRefPtr<CefV8Context> context) {
  context->GetGlobal()->SetValue(
      kSendFunctionName, CefV8Value::CreateFunction(kSendFunctionName, new ShellSendHandler),
      static_cast<CefV8Value::PropertyAttribute>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                 V8_PROPERTY_ATTRIBUTE_DONTDELETE));
}

}  // namespace

void ShellRenderer::OnBeforeCommandLineProcessing(const CefString& process_type,
                                                  CefRefPtr<CefCommandLine> command_line) {
  if (process_type.ToString() != kRendererProcessType) return;
  command_line->AppendSwitch(kMainWorldHooksSwitch);
}

// The application object is its own handler, so the callbacks below share one chrome_documents_.
CefRefPtr<CefRenderProcessHandler> ShellRenderer::GetRenderProcessHandler() { return this; }

void ShellRenderer::OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefDictionaryValue> extra_info) {
  // A browser without the flag gets no entry, which differs from an entry with an empty address:
  // OnContextCreated reads the first as an ordinary browser and the second as a chrome browser
  // that gets no bridge.
  if (!extra_info || !extra_info->GetBool(kChromeKey)) return;
  chrome_documents_[browser->GetIdentifier()] =
      extra_info->GetString(kChromeDocumentKey).ToString();
}

void ShellRenderer::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  chrome_documents_.erase(browser->GetIdentifier());
}

// Every message of the tools-request name counts as handled, also when it
// comes from elsewhere than the browser process or to a sub-frame, which
// are dropped.
bool ShellRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                             CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
  if (message->GetName().ToString() != kToolsRequestMessage) return false;
  if (source_process != PID_BROWSER || !frame->IsMain()) return true;
  CefRefPtr<CefV8Context> context = frame->GetV8Context();
  // A failed Enter returns at once, so Exit below runs only after an Enter that succeeded.
  if (!context || !context->Enter()) return true;
  CefRefPtr<CefV8Value> result;
  CefRefPtr<CefV8Exception> exception;
  // Result and exception are dropped: a payload that is no JSON makes the script throw, yet the
  // message still counts as handled.
  context->Eval(BuildToolsRequestScript(message->GetArgumentList()->GetString(0)), frame->GetURL(),
                0, result, exception);
  context->Exit();
  return true;
}

// Page scripts and the bridge are decided separately. In a chrome browser, a main frame showing a
// web page gets page scripts and no bridge, while a sub-frame at the chrome document's address
// gets neither.
void ShellRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context) {
  std::optional<std::string> chrome_document;
  if (const auto entry = chrome_documents_.find(browser->GetIdentifier());
      entry != chrome_documents_.end()) {
    chrome_document = entry->second;
  }

  const std::string url = frame->GetURL().ToString();
  if (!chrome_document || !IsChromeDocumentUrl(url, *chrome_document)) {
    InjectPageScripts(frame, url, context);
  }

  // An empty announced address never earns the bridge, whatever the frame shows.
  if (!chrome_document || !frame->IsMain() || chrome_document->empty()) return;
  if (!IsChromeDocumentUrl(frame->GetURL().ToString(), *chrome_document)) return;
  InstallChromeBridge(context);
}
