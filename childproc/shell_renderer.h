#ifndef CHILDPROC_SHELL_RENDERER_H_
#define CHILDPROC_SHELL_RENDERER_H_

#include <map>
#include <string>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"

// The application object of every sub-process. In a renderer it gives web
// pages the page scripts (page colour, page tools, media) with their report
// functions, turns the browser's tools requests into a page event, and
// gives the main frame of a browser's chrome document `veletaSend`. In
// every other process type it does nothing of its own.
class ShellRenderer : public CefApp, public CefRenderProcessHandler {
 public:
  // CefApp:
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

  // CefRenderProcessHandler:
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDictionaryValue> extra_info) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;

 private:
  // Browser identifier -> address of that browser's chrome document, as the
  // browser process announced it when it created the browser.
  std::map<int, std::string> chrome_documents_;

  IMPLEMENT_REFCOUNTING(ShellRenderer);
};

#endif  // CHILDPROC_SHELL_RENDERER_H_
