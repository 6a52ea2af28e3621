#pragma once

// The web search's endpoint address and the XML parser delegate that gathers
// the items of its RSS answer as search results.

#include "host/json_values.h"
#include "platform/xml_parser.h"

#include <map>
#include <string>
#include <vector>

struct SearchResult {
    std::string title;
    std::string url;
    std::string excerpt;
};

Json searchResultJson(const SearchResult& result);

// The search address for query: the "webSearchURL" setting with the query
// format=rss&q=QUERY (percent-encoded) in place of any query it has. A
// setting that is no address is left for the address policy to refuse.
std::string webSearchEndpoint(const std::string& query);

// Collects the RSS items of one search answer. Only character data that comes
// inside an "item", right after a "title", "link" or "description" start tag
// and before the next tag, counts. An item is kept when its link begins with
// "https://" or "http://" exactly; its title ("Fuente" when it has none) and
// description pass through htmlToText.
class ResearchRSS final : public sidecar_platform::XMLParserDelegate {
public:
    std::vector<SearchResult> items;

    void didStartElement(const std::string& elementName, const sidecar_platform::XMLAttributes& attributes) override;
    void foundCharacters(std::string_view characters) override;
    void didEndElement(const std::string& elementName) override;

private:
    std::map<std::string, std::string> row_;
    std::string element_;
    bool inside_ = false;
};
