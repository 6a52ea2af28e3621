#pragma once

// Test-only: regular expressions in ICU syntax (inline flags such as "(?is)",
// lazy quantifiers, back references) matched over UTF-8 text, for the
// reference patterns the HTML readers are checked against. A pattern that does
// not compile gives no expression; a matching error ends a search with the
// matches found up to it. Backed by ICU.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sidecar_platform {

class RegularExpression {
public:
    // None when the pattern does not compile.
    static std::optional<RegularExpression> make(std::string_view pattern);

    // One match: group 0 is the whole match; a group that took no part in it is none.
    using Match = std::vector<std::optional<std::string>>;

    // Every non-overlapping match, in order. A matching error (such as the
    // engine's backtracking limit) ends the list where it happened.
    std::vector<Match> matches(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    // text with every match replaced by the literal replacement; on a
    // matching error the matches found up to it are replaced and the rest of
    // text is kept.
    std::string replacingMatches(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    explicit RegularExpression(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace sidecar_platform
