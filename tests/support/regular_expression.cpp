/*
 * Runs ICU regular expressions over UTF-8 text. ICU works in UTF-16, so pattern, subject and
 * replacement are converted on the way in and results on the way out. A pattern is compiled once
 * and shared by copies of the expression, while a search makes a matcher of its own. One status
 * runs through a whole search: ICU calls do nothing once it holds a failure, so it can be tested
 * after a group of calls.
 */
#include "regular_expression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace sidecar_platform {

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes;
}

icu::UnicodeString utf16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

namespace {

// The groups of the matcher's current match.
RegularExpression::Match currentMatch(icu::RegexMatcher& matcher, UErrorCode& status) {
    RegularExpression::Match match;
    // groupCount leaves out group 0, hence <=. For (a)|(b) on "b" the count is 2 and start(1) is
    // -1, so the match is "b", none, "b".
    for (int32_t group = 0; group <= matcher.groupCount(); ++group) {
        if (matcher.start(group, status) < 0) {
            match.push_back(std::nullopt);
            continue;
        }
        match.push_back(utf8(matcher.group(group, status)));
    }
    return match;
}

}  // namespace

std::optional<RegularExpression> RegularExpression::make(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(utf16(pattern), 0, where, status));
    if (U_FAILURE(status) || !compiled->pattern) return std::nullopt;
    return RegularExpression(std::move(compiled));
}

std::vector<RegularExpression::Match> RegularExpression::matches(std::string_view text) const {
    std::vector<Match> found;
    // The matcher refers to this string instead of copying it, so it must stay alive and unchanged
    // as long as the matcher.
    const icu::UnicodeString subject = utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
    if (U_FAILURE(status)) return found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        Match match = currentMatch(*matcher, status);
        // A failure while the groups were being read leaves this match incomplete, so it is
        // dropped and the earlier ones are kept.
        if (U_FAILURE(status)) break;
        found.push_back(std::move(match));
    }
    return found;
}

// No match and a matching error both give none; a caller cannot tell them apart.
std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::string_view text) const {
    const icu::UnicodeString subject = utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    Match match = currentMatch(*matcher, status);
    if (U_FAILURE(status)) return std::nullopt;
    return match;
}

std::string RegularExpression::replacingMatches(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString subject = utf16(text);
    const icu::UnicodeString literal = utf16(replacement);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString result;
    // End of the last match, in UTF-16 units of subject. Replacing [0-9] by "#" in "a1b2" appends
    // "a#" and moves this to 2, then appends "b#" and moves it to 4, leaving an empty tail.
    int32_t copied = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        result.append(subject, copied, start - copied);
        // Appended as it is, so "$1" in a replacement stays those two characters.
        result.append(literal);
        copied = end;
    }
    result.append(subject, copied, subject.length() - copied);
    return utf8(result);
}

}  // namespace sidecar_platform
