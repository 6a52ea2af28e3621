#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_APP_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_APP_H_

#include "include/cef_base.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"

// The application object that the framework calls in every process.
class CefApp : public virtual CefBaseRefCounted {
 public:
  // Before the process's command line is used; process_type is empty in the
  // browser process.
  virtual void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine>) {}
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// The arguments of the process's main function.
struct CefMainArgs {
  CefMainArgs(int argc_arg, char** argv_arg) : argc(argc_arg), argv(argv_arg) {}
  int argc;
  char** argv;
};

// Runs a sub-process, whose type is the value of the switch "--type", and
// returns its exit status. Returns -1 at once for the browser process (no
// type), where the caller goes on with its own start-up.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_APP_H_
