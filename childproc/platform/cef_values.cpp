/*
 * Implements the list that carries message arguments as a vector of variants. Setters grow the
 * list as needed and replace what an element held, whatever its type. Getters never fail: a
 * missing index or another type gives 0 or an empty string, so callers use GetType to tell these
 * from stored values.
 */
#include "include/cef_values.h"

#include <string>
#include <variant>
#include <vector>

namespace {

// One stored element: null, bool, int or text.
using StoredValue = std::variant<std::monostate, bool, int, CefString>;

class ListValue : public CefListValue {
 public:
  size_t GetSize() override { return values_.size(); }

  CefValueType GetType(size_t index) override {
    if (index >= values_.size()) return VTYPE_INVALID;
    // The case numbers follow the order of StoredValue's alternatives, so reordering those would
    // report wrong types.
    switch (values_[index].index()) {
      case 1:
        return VTYPE_BOOL;
      case 2:
        return VTYPE_INT;
      case 3:
        return VTYPE_STRING;
      default:
        return VTYPE_NULL;
    }
  }

  int GetInt(size_t index) override {
    if (index >= values_.size()) return 0;
    const int* value = std::get_if<int>(&values_[index]);
    return value ? *value : 0;
  }

  CefString GetString(size_t index) override {
    if (index >= values_.size()) return CefString();
    const CefString* value = std::get_if<CefString>(&values_[index]);
    return value ? *value : CefString();
  }

  bool SetInt(size_t index, int value) override { return Set(index, value); }
  bool SetString(size_t index, const CefString& value) override { return Set(index, value); }

 private:
  bool Set(size_t index, StoredValue value) {
    // Setting index 2 of an empty list makes three elements, with 0 and 1 left as null.
    if (index >= values_.size()) values_.resize(index + 1);
    values_[index] = std::move(value);
    return true;
  }

  std::vector<StoredValue> values_;

  IMPLEMENT_REFCOUNTING(ListValue);
};

}  // namespace

CefRefPtr<CefListValue> CefListValue::Create() { return new ListValue; }
