// Fuzz target: the RSS reader of web searches. The first byte chooses what
// the rest is: (even) a whole XML answer, or (odd) HTML that a feed carries
// escaped in the title and description of one item. Either way the rows and
// the parse result must equal those of a reference reader that gathers the
// same text and passes it through the regular expressions on ICU's
// backtracking matcher; and a long repetition of escaped HTML must be read
// in linear time.

#include "html_text_patterns.h"
#include "linear_time.h"
#include "platform/xml_parser.h"
#include "research/research_rss.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxComparedBytes = 2048;

// The rows of an RSS answer by the rules of the search reader, written
// independently of it: text counts inside an item, right after a title, link
// or description start tag and before the next tag.
class ReferenceRSS final : public sidecar_platform::XMLParserDelegate {
public:
    std::vector<SearchResult> items;

    void didStartElement(const std::string& name, const sidecar_platform::XMLAttributes&) override {
        element_ = name;
        if (name != "item") return;
        inside_ = true;
        row_.clear();
    }
    void foundCharacters(std::string_view characters) override {
        if (inside_ && (element_ == "title" || element_ == "link" || element_ == "description"))
            row_[element_] += characters;
    }
    void didEndElement(const std::string& name) override {
        element_.clear();
        if (name != "item") return;
        inside_ = false;
        const auto link = row_.find("link");
        if (link == row_.end() || !(link->second.starts_with("https://") || link->second.starts_with("http://")))
            return;
        const auto title = row_.find("title");
        const auto description = row_.find("description");
        items.push_back({patterns::htmlToText(title == row_.end() ? "Fuente" : title->second), link->second,
                         patterns::htmlToText(description == row_.end() ? "" : description->second)});
    }

private:
    std::map<std::string, std::string> row_;
    std::string element_;
    bool inside_ = false;
};

std::string escapedForXML(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '<') {
            escaped += "&lt;";
        } else if (c == '&') {
            escaped += "&amp;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string feedCarrying(std::string_view html) {
    const std::string escaped = escapedForXML(html);
    return "<rss><channel><item><title>" + escaped + "</title><link>https://a.example/</link><description>" + escaped +
           "</description></item></channel></rss>";
}

bool sameRows(const std::vector<SearchResult>& a, const std::vector<SearchResult>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].title != b[i].title || a[i].url != b[i].url || a[i].excerpt != b[i].excerpt) return false;
    return true;
}

void readFeed(std::string_view feed) {
    ResearchRSS rss;
    sidecar_platform::parseXML(feed, rss);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool carriesHTML = data[0] % 2 == 1;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (rest.size() <= kMaxComparedBytes) {
        const std::string feed = carriesHTML ? feedCarrying(rest) : std::string(rest);
        ResearchRSS rss;
        ReferenceRSS reference;
        if (sidecar_platform::parseXML(feed, rss) != sidecar_platform::parseXML(feed, reference)) std::abort();
        if (!sameRows(rss.items, reference.items)) std::abort();
    }
    if (carriesHTML && fuzzing::repeatsInput(rest))
        fuzzing::requireLinearTime(feedCarrying(fuzzing::repeated(rest)), readFeed);
    return 0;
}
