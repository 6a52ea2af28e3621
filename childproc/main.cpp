// The sub-process executable of the Fenlow application: the framework
// starts it for every renderer, GPU and utility process.

#include "include/cef_app.h"
#include "include/cef_sandbox_mac.h"
#include "include/wrapper/cef_library_loader.h"
#include "shell_renderer.h"

int main(int argc, char* argv[]) {
  CefScopedSandboxContext sandbox_context;
  if (!sandbox_context.Initialize(argc, argv)) return 1;

  CefScopedLibraryLoader library_loader;
  if (!library_loader.LoadInHelper()) return 1;

  const CefMainArgs main_args(argc, argv);
  CefRefPtr<ShellRenderer> application(new ShellRenderer);
  return CefExecuteProcess(main_args, application, nullptr);
}
