/*
 * Converts between UTF-8 and the UTF-16 text that CefString stores. The constructor calls
 * DecodeUtf8 until the input is used up, each call moving the position on, and ToString walks the
 * stored units and writes them with AppendUtf8. Malformed text is not an error: bad bytes become
 * U+FFFD on the way in, unpaired surrogates on the way out.
 */
#include "include/internal/cef_string.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at text[*pos]; returns the code point, or -1
// for a byte that starts no valid sequence (then *pos moves by one).
long DecodeUtf8(const std::string& text, size_t* pos) {
  const auto lead = static_cast<unsigned char>(text[*pos]);
  size_t size = 0;
  long code = 0;
  long minimum = 0;
  if (lead < 0x80) {
    ++*pos;
    return lead;
  }
  // Leads C0 and C1 are left out because they could start only overlong forms. For C3 B1 the lead
  // gives 3, and the loop below makes (3 << 6) | 0x31 = 0xF1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++*pos;
    return -1;
  }
  // A sequence cut off by the end of the text has to be caught before the loop reads its bytes.
  if (*pos + size > text.size()) {
    ++*pos;
    return -1;
  }
  for (size_t i = 1; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(text[*pos + i]);
    if (!IsContinuation(byte)) {
      // Skips the lead alone, so the byte that broke the sequence is decoded afresh and a valid
      // character there is kept.
      ++*pos;
      return -1;
    }
    code = (code << 6) | (byte & 0x3F);
  }
  // The minimum catches overlong forms: E0 80 AF gives 0x2F, below 0x800. The upper bound is
  // needed because a lead of F4 can reach past 0x10FFFF.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++*pos;
    return -1;
  }
  *pos += size;
  return code;
}

// Expects a code point up to 0x10FFFF that is no surrogate; ToString replaces unpaired surrogates
// before calling.
void AppendUtf8(long code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

CefString::CefString(const char* utf8) : CefString(std::string(utf8 ? utf8 : "")) {}

CefString::CefString(const std::string& utf8) {
  // Enough for any input, since no byte yields more than one unit.
  text_.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const long code = DecodeUtf8(utf8, &pos);
    if (code < 0) {
      text_.push_back(kReplacement);
    } else if (code < 0x10000) {
      text_.push_back(static_cast<char16_t>(code));
    } else {
      // Splits the code point into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
      // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
      text_.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      text_.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
}

CefString::CefString(const std::u16string& utf16) : text_(utf16) {}

std::string CefString::ToString() const {
  std::string out;
  out.reserve(text_.size());
  for (size_t i = 0; i < text_.size(); ++i) {
    const char16_t unit = text_[i];
    if (IsHighSurrogate(unit) && i + 1 < text_.size() && IsLowSurrogate(text_[i + 1])) {
      AppendUtf8(0x10000 + ((static_cast<long>(unit) - 0xD800) << 10) + (text_[i + 1] - 0xDC00),
                 &out);
      // Skips the low surrogate, which would otherwise be written again as a replacement
      // character.
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(kReplacement, &out);
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}
