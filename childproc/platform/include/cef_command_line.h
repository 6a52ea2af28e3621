#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_COMMAND_LINE_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_COMMAND_LINE_H_

#include "include/cef_base.h"

// A process's command line: switches written "--name" or "--name=value",
// everything else an argument.
class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefCommandLine> CreateCommandLine();

  // Replaces the contents with argv[1..argc-1] (argv[0] is the program).
  virtual void InitFromArgv(int argc, const char* const* argv) = 0;
  virtual bool HasSwitch(const CefString& name) = 0;
  // The switch's value; empty for a switch without value or a missing one.
  virtual CefString GetSwitchValue(const CefString& name) = 0;
  virtual void AppendSwitch(const CefString& name) = 0;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_COMMAND_LINE_H_
