#pragma once

// Text measures of the sidecar. Lengths are counted in user-perceived
// characters (extended grapheme clusters, ICU), not in bytes or code points.
// Every function takes UTF-8; none of them throws.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The length of the well-formed UTF-8 sequence that starts at text[i]
// (i < text.size()), or 0 when none does.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// Whether text is well-formed UTF-8. ASCII runs, the common case, are checked
// eight bytes at a time.
bool isValidUTF8(std::string_view text);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);

// The number of user-perceived characters of text, counting stops at limit:
// the result is min(count, limit), so a long text is not walked to its end.
std::size_t characterCountUpTo(std::string_view text, std::size_t limit);

// The first count user-perceived characters of text (all of it when shorter).
std::string_view characterPrefix(std::string_view text, std::size_t count);

// True when some code point has the Unicode White_Space property (spaces,
// tabs and every line break).
bool containsWhiteSpace(std::string_view text);

// The canonical composition (NFC) of text. The byte order of NFC forms in
// UTF-8 is the order of their Unicode scalar values, which is how identifiers
// are sorted.
std::string canonicalForm(const std::string& text);

// Text without the code points of the Unicode White_Space property (spaces,
// tabs and every line break) at its two ends.
std::string_view trimWhiteSpaceAndNewlines(std::string_view text);

// Text without the horizontal white space (tab and the space separators, not
// line breaks) at its two ends.
std::string_view trimHorizontalSpace(std::string_view text);

// The texts one after another, a line feed between each two (an empty text
// still stands as a line of its own).
std::string joinedLines(const std::vector<std::string>& texts);
