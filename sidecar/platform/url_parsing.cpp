/*
 * Lets libcurl parse the text without flags, so an unsupported or missing scheme gives false.
 */
#include "platform/url_parsing.h"

#include <curl/curl.h>

namespace platform {

bool parsesAsURL(const std::string& text) {
    CURLU* url = curl_url();
    if (!url) return false;
    const bool parsed = curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(url);
    return parsed;
}

}  // namespace platform
