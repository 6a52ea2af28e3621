#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_SANDBOX_MAC_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_SANDBOX_MAC_H_

// Puts a sub-process into its sandbox for as long as the object lives.
class CefScopedSandboxContext {
 public:
  CefScopedSandboxContext() = default;
  CefScopedSandboxContext(const CefScopedSandboxContext&) = delete;
  CefScopedSandboxContext& operator=(const CefScopedSandboxContext&) = delete;

  // Returns false when the sandbox could not be entered.
  bool Initialize(int argc, char** argv);
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_SANDBOX_MAC_H_
