#include "tools_request_script.h"

#include <string>

namespace {

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// A script string literal holding text: printable ASCII stays as it is but
// for the quote and the backslash; every other code unit (controls, line
// separators, surrogates, anything beyond ASCII) is written as \uXXXX.
std::u16string StringLiteral(const std::u16string& text) {
  std::u16string literal = u"\"";
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\') {
      literal.push_back(unit);
      continue;
    }
    literal += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
      literal.push_back(kHexDigits[(unit >> shift) & 0xF]);
    }
  }
  literal.push_back(u'"');
  return literal;
}

}  // namespace

CefString BuildToolsRequestScript(const CefString& payload) {
  return CefString(
      u"(function () {"
      u"var detail = JSON.parse(" +
      StringLiteral(payload.ToString16()) +
      u");"
      u"if (detail === null || typeof detail !== 'object' || Array.isArray(detail)) return;"
      u"dispatchEvent(new CustomEvent('__veletaToolsRequest', {detail: detail}));"
      u"})()");
}
