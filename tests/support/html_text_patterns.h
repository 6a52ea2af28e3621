#pragma once

// The HTML readers of html_text.h written as the regular expressions they
// follow, on ICU's backtracking matcher (sidecar_platform::RegularExpression). Exact,
// but their time grows with the square of a hostile page or worse: tests and
// fuzz targets compare the linear readers with them on small inputs.

#include "research/html_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patterns {

std::string htmlToText(std::string_view html);
std::vector<PageLink> extractPageLinks(std::string_view html, const sidecar_platform::URL& base);
std::optional<std::string> titleElementContent(std::string_view html);

}  // namespace patterns
