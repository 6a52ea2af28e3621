#ifndef CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_STRING_H_
#define CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_STRING_H_

#include <cstddef>
#include <string>

// Text as the framework passes it: UTF-16 code units. Built from UTF-8 or
// UTF-16; ToString() gives UTF-8, with U+FFFD for an unpaired surrogate.
// Invalid UTF-8 input becomes U+FFFD, one per offending byte.
class CefString {
 public:
  CefString() = default;
  CefString(const char* utf8);             // NOLINT: implicit like the framework's
  CefString(const std::string& utf8);      // NOLINT
  CefString(const std::u16string& utf16);  // NOLINT

  std::string ToString() const;
  std::u16string ToString16() const { return text_; }
  const char16_t* c_str() const { return text_.c_str(); }
  // Length in UTF-16 code units.
  size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::u16string text_;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_INTERNAL_CEF_STRING_H_
