/*
 * Checks CefString's conversions between UTF-8 and UTF-16, including input that is malformed in
 * either form.
 */
#include "include/internal/cef_string.h"

#include <gtest/gtest.h>

namespace {

// back differs from utf8 when the input is malformed, since the replacement characters stay in the
// text.
struct Utf8Case {
  std::string utf8;
  std::u16string utf16;
  std::string back;
};

TEST(CefStringTest, ConvertsUtf8ToUtf16AndBack) {
  const Utf8Case cases[] = {
      {"a\xc3\xb1\xf0\x9f\x98\x80", u"a\u00f1\U0001F600", "a\xc3\xb1\xf0\x9f\x98\x80"},
      {"", u"", ""},
      {"\xff", u"\uFFFD", "\xef\xbf\xbd"},
      {"\xe2\x82", u"\uFFFD\uFFFD", "\xef\xbf\xbd\xef\xbf\xbd"},
      // An encoded surrogate is no UTF-8.
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      // Overlong form of "/".
      {"\xc0\xaf", u"\uFFFD\uFFFD", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Utf8Case& test : cases) {
    const CefString text(test.utf8);
    EXPECT_EQ(text.ToString16(), test.utf16) << test.utf8;
    // Length counts UTF-16 units: the first case has three characters but four units, as the emoji
    // takes a surrogate pair.
    EXPECT_EQ(text.length(), test.utf16.size()) << test.utf8;
    EXPECT_EQ(text.ToString(), test.back) << test.utf8;
  }
}

TEST(CefStringTest, KeepsUnpairedSurrogatesAsUnitsAndWritesThemAsReplacement) {
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \xD800 escape.
  const CefString text(
      std::u16string(u"a\xD800"
                     u"b\xDC00"));
  EXPECT_EQ(text.length(), 4u);
  EXPECT_EQ(text.ToString(),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

}  // namespace
