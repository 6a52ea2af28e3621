#ifndef CHILDPROC_PLATFORM_INCLUDE_CEF_V8_H_
#define CHILDPROC_PLATFORM_INCLUDE_CEF_V8_H_

#include <cstdint>
#include <vector>

#include "include/cef_base.h"

class CefFrame;
class CefV8Exception;
class CefV8Handler;
class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// The script context of one document in one frame. Script runs, and values
// are created, in the current context: the innermost one entered, or the
// one whose script is calling a native function.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // Null when no context is current.
  static CefRefPtr<CefV8Context> GetCurrentContext();

  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  // The context's global object (the page's window).
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Makes the context current until the matching Exit. Fails once the
  // context's document is gone.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  // Runs code as one script named script_url. On success retval is the
  // script's completion value; on failure exception describes the error.
  virtual bool Eval(const CefString& code, const CefString& script_url, int start_line,
                    CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) = 0;
};

// The native side of a function created with CefV8Value::CreateFunction.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // Called for each call of the function. Returns true when it handled the
  // call: then a non-empty exception is thrown in the script, else retval
  // (undefined when left null) is the call's result. Returning false makes
  // the call give undefined.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// An exception thrown by a script.
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;
};

// A script value. Primitive values stand alone; objects and functions belong
// to the context they were made in.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // A function of the current context that calls handler, which the
  // function owns from then on. Null when no context is current.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  virtual bool IsUndefined() = 0;
  // A number that is a 32-bit integer.
  virtual bool IsInt() = 0;
  // Any number.
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  virtual bool IsFunction() = 0;

  // The number converted as the script's ToInt32 does; 0 for a non-number.
  virtual int32_t GetIntValue() = 0;
  // The number itself; 0 for a non-number.
  virtual double GetDoubleValue() = 0;
  // The text of a string; empty for any other value.
  virtual CefString GetStringValue() = 0;

  // Defines property key of an object with the given attributes. False for
  // a non-object or when the object refuses the definition.
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                        PropertyAttribute attribute) = 0;
  // Calls a function with object as this (undefined when null). Null when
  // the value is no function or the call throws.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                const CefV8ValueList& arguments) = 0;
};

#endif  // CHILDPROC_PLATFORM_INCLUDE_CEF_V8_H_
