#pragma once

// Whether a text is an absolute URL the URL session can be handed. Backed by
// libcurl's URL parser.

#include <string>

namespace platform {

bool parsesAsURL(const std::string& text);

}  // namespace platform
