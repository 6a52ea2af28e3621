#ifndef CHILDPROC_PLATFORM_INCLUDE_WRAPPER_CEF_LIBRARY_LOADER_H_
#define CHILDPROC_PLATFORM_INCLUDE_WRAPPER_CEF_LIBRARY_LOADER_H_

// Loads the framework library for as long as the object lives.
class CefScopedLibraryLoader {
 public:
  CefScopedLibraryLoader() = default;
  CefScopedLibraryLoader(const CefScopedLibraryLoader&) = delete;
  CefScopedLibraryLoader& operator=(const CefScopedLibraryLoader&) = delete;

  // Loads the framework from where a helper executable finds it; false on failure.
  bool LoadInHelper();
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_WRAPPER_CEF_LIBRARY_LOADER_H_
