/*
 * Builds the search address and gathers results from the XML parser's callbacks. An item's start
 * tag clears the row, text callbacks fill it, and its end tag turns it into a result.
 */
#include "research/research_rss.h"

#include "host/settings.h"
#include "platform/url.h"
#include "research/html_text.h"

Json searchResultJson(const SearchResult& result) {
    return Json{{"title", result.title}, {"url", result.url}, {"excerpt", result.excerpt}};
}

std::string webSearchEndpoint(const std::string& query) {
    const std::string& endpoint = settings().webSearchURL;
    // Without "?" or "#" the find gives npos, and substr keeps the whole setting.
    const std::string base = endpoint.substr(0, endpoint.find_first_of("?#"));
    return base + "?format=rss&q=" + sidecar_platform::percentEncode(query);
}

void ResearchRSS::didStartElement(const std::string& elementName, const sidecar_platform::XMLAttributes&) {
    element_ = elementName;
    if (elementName == "item") {
        inside_ = true;
        row_.clear();
    }
}

void ResearchRSS::foundCharacters(std::string_view characters) {
    if (!inside_) return;
    if (element_ != "title" && element_ != "link" && element_ != "description") return;
    // Appends because the parser may deliver one text in several pieces.
    row_[element_].append(characters);
}

void ResearchRSS::didEndElement(const std::string& elementName) {
    if (elementName == "item") {
        inside_ = false;
        auto link = row_.find("link");
        if (link != row_.end() && (link->second.starts_with("https://") || link->second.starts_with("http://"))) {
            auto title = row_.find("title");
            auto description = row_.find("description");
            items.push_back({htmlToText(title != row_.end() ? title->second : "Fuente"), link->second,
                             htmlToText(description != row_.end() ? description->second : "")});
        }
    }
    // Text after a nested end tag is dropped: "antes<b>dentro</b>después" leaves "antes".
    element_.clear();
}
