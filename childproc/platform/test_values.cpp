// The values only tests make: the strings they hand to native functions and
// a new browser's extra information. In the childproc binary these come from
// Chromium, which it does not load, so they are built only into the test
// runtime.

#include <map>
#include <string>
#include <variant>

#include "include/cef_values.h"
#include "script_value.h"

namespace {

class DictionaryValue : public CefDictionaryValue {
 public:
  bool GetBool(const CefString& key) override {
    const auto found = values_.find(key.ToString16());
    if (found == values_.end()) return false;
    const bool* value = std::get_if<bool>(&found->second);
    return value && *value;
  }

  CefString GetString(const CefString& key) override {
    const auto found = values_.find(key.ToString16());
    if (found == values_.end()) return CefString();
    const CefString* value = std::get_if<CefString>(&found->second);
    return value ? *value : CefString();
  }

  bool SetBool(const CefString& key, bool value) override {
    values_[key.ToString16()] = value;
    return true;
  }

  bool SetString(const CefString& key, const CefString& value) override {
    values_[key.ToString16()] = value;
    return true;
  }

 private:
  // Each key holds a bool or a text.
  std::map<std::u16string, std::variant<bool, CefString>> values_;

  IMPLEMENT_REFCOUNTING(DictionaryValue);
};

}  // namespace

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new DictionaryValue; }

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  auto* string = new ScriptValue(ScriptValue::Kind::kString);
  string->text_ = value.ToString16();
  return string;
}
