#pragma once

// A part of an address as libcurl's own URL parser reads it, for fuzz targets
// that check the sidecar's readings against the connection layer's.

#include <curl/curl.h>

#include <optional>
#include <string>

inline std::optional<std::string> curlPart(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}
