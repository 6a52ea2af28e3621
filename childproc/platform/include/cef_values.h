#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_VALUES_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_VALUES_H_

#include <cstddef>

#include "include/cef_base.h"

// An ordered list of values, the arguments of a process message. Setting an
// index past the end grows the list, filling the gap with null values.
// Reading an index of another type gives 0 or the empty text.
class CefListValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefListValue> Create();

  virtual size_t GetSize() = 0;
  virtual CefValueType GetType(size_t index) = 0;
  virtual int GetInt(size_t index) = 0;
  virtual CefString GetString(size_t index) = 0;
  virtual bool SetInt(size_t index, int value) = 0;
  virtual bool SetString(size_t index, const CefString& value) = 0;
};

// A map from text keys to values, such as a new browser's extra information.
// A missing key, or one of another type, reads as false or the empty text.
class CefDictionaryValue : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefDictionaryValue> Create();

  virtual bool GetBool(const CefString& key) = 0;
  virtual CefString GetString(const CefString& key) = 0;
  virtual bool SetBool(const CefString& key, bool value) = 0;
  virtual bool SetString(const CefString& key, const CefString& value) = 0;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_VALUES_H_
