// The process entry of the framework on Linux. There is no Chromium here to
// run a sub-process: a sub-process lets the application see its command
// line, as the framework does before it starts, and then ends with status 0.
// There is no sandbox library and no framework library to load either.

#include "include/cef_app.h"
#include "include/cef_sandbox_mac.h"
#include "include/wrapper/cef_library_loader.h"

bool CefScopedSandboxContext::Initialize(int, char**) { return true; }

bool CefScopedLibraryLoader::LoadInHelper() { return true; }

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(args.argc, args.argv);
  const CefString process_type = command_line->GetSwitchValue("type");
  if (process_type.empty()) return -1;
  if (application) application->OnBeforeCommandLineProcessing(process_type, command_line);
  return 0;
}
