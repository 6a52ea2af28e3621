#ifndef CHILDPROC_PLATFORM_SCRIPT_VALUE_H_
#define CHILDPROC_PLATFORM_SCRIPT_VALUE_H_

#include <cstddef>
#include <string>

#include "include/cef_v8.h"
#include "script_context.h"

// A value of a ScriptContext. Primitives are copied out of the engine;
// objects and functions stay in it, kept alive by the value.
class ScriptValue : public CefV8Value {
 public:
  // The value at index of context's engine stack.
  static CefRefPtr<ScriptValue> FromStack(ScriptContext* context, int index);

  // Pushes value onto context's engine stack (undefined for null). Returns
  // false, pushing nothing, for an object of another context.
  static bool Push(ScriptContext* context, CefRefPtr<CefV8Value> value);

  // CefV8Value:
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsInt() override;
  bool IsDouble() override { return kind_ == Kind::kNumber; }
  bool IsString() override { return kind_ == Kind::kString; }
  bool IsFunction() override { return kind_ == Kind::kFunction; }
  int32_t GetIntValue() override;
  double GetDoubleValue() override { return kind_ == Kind::kNumber ? number_ : 0; }
  CefString GetStringValue() override;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override;
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) override;

 private:
  friend class CefV8Value;
  enum class Kind { kUndefined, kNull, kBool, kNumber, kString, kObject, kFunction };

  explicit ScriptValue(Kind kind) : kind_(kind) {}
  ~ScriptValue() override;

  bool IsObjectLike() const { return kind_ == Kind::kObject || kind_ == Kind::kFunction; }

  const Kind kind_;
  bool boolean_ = false;
  double number_ = 0;
  std::u16string text_;
  // Objects and functions: their context and the identifier it keeps them under.
  CefRefPtr<ScriptContext> context_;
  size_t id_ = 0;

  IMPLEMENT_REFCOUNTING(ScriptValue);
};

// Text between CefString's UTF-16 and the engine's strings, code unit for
// code unit (surrogates included), so that lengths in scripts are UTF-16 lengths.
void PushText(duk_hthread* engine, const std::u16string& text);
std::u16string TextAt(duk_hthread* engine, int index);

#endif  // CHILDPROC_PLATFORM_SCRIPT_VALUE_H_
