// The HTML readers on real documentation pages that nobody here wrote, kept
// unmodified in tests/fixtures/html (their sources are in its README.md):
// against the regular expressions they follow, and for what a reader of the
// page expects to find in the text and links.

#include "research/html_text.h"

#include "html_text_patterns.h"
#include "platform/url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kBase = "https://docs.example.org/dir/page.html";

std::string fixture(const char* name) {
    std::ifstream file(std::filesystem::path(SIDECAR_TEST_FIXTURES) / "html" / name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What a reader of each page expects of its text and links.
struct RealPage {
    const char* name;
    const char* title;                 // htmlToText of the title element
    std::vector<std::string> shown;    // visible text, white space collapsed and entities decoded
    std::vector<std::string> hidden;   // script and style code, comments, attribute values
    std::size_t linkCount;             // rows of extractPageLinks
    std::vector<PageLink> someLinks;   // rows among them
    std::vector<std::string> leftOut;  // addresses of anchors that yield no row
};

const std::vector<RealPage>& realPages() {
    static const std::vector<RealPage> pages = {
        {"node-querystring.html",
         "Query string | Node.js v20.20.2 Documentation",
         // Two lines of one paragraph; a numeric entity stays as written.
         {"The node:querystring module provides utilities for parsing and formatting URL query strings.",
          "the query string 'foo=bar&#x26;abc=xyz&#x26;abc=123' is parsed into:"},
         {"storedTheme", "dark-mode", "skip-to-content"},
         60,
         {{"Skip to content", "https://docs.example.org/dir/page.html#apicontent"},
          {"Node.js", "https://docs.example.org/"},
          {"About this documentation", "https://docs.example.org/dir/documentation.html"},
          {"WASI", "https://docs.example.org/dir/wasi.html"}},
         // The 61st link of the page and later ones.
         {"https://docs.example.org/dir/webcrypto.html", "https://docs.example.org/dir/zlib.html"}},
        {"zlib_how.html",
         "zlib Usage Example",
         {"#include <stdio.h> #include <string.h> #include <assert.h>", "ret = deflateInit(&strm, level);"},
         {"Copyright (c) 2004, 2005 Mark Adler."},
         2,
         {{"zpipe.c", "https://docs.example.org/dir/zpipe.c"},
          {"zlib Technical Details", "https://docs.example.org/dir/zlib_tech.html"}},
         {}},
        {"libffi-The-Basics.html",
         "The Basics (libffi: the portable foreign function interface library)",
         // "&nbsp;" is a space; "&rsquo;" and "&para;" stay as written.
         {"Next: Simple Example , Up: Using libffi [ Index ] 2.1 The Basics",
          "Note that, different cif&rsquo;s must be prepped"},
         {"text-decoration", "accesskey"},
         8,
         {{"Simple Example", "https://docs.example.org/dir/Simple-Example.html"},
          {"&para;", "https://docs.example.org/dir/page.html#index-ffi_005fstatus"}},
         {}},
        {"libxslt-python.html",
         "Python and bindings",
         // The page is Latin-1: its "é" is no UTF-8 and reads as U+FFFD.
         {"Python and bindings Main Menu Home Introduction Documentation", "St\uFFFDphane Bidoul"},
         {"font-family", "Verdana", "Action against software patents"},
         60,
         {{"Home", "https://docs.example.org/dir/index.html"},
          {"Tutorial", "https://docs.example.org/dir/tutorial/libxslttutorial.html"},
          {"Mail archive", "http://mail.gnome.org/archives/xslt/"}},
         // An anchor around an image only, and a mail address.
         {"http://www.gnome.org/", "mailto:stephane.bidoul@softwareag.com"}},
    };
    return pages;
}

// Whole pages: the backtracking matcher is slow only where closing parts are
// missing, and reads each of these in about a millisecond.
TEST(HTMLReadersOnRealPages, GiveWhatThePatternsGive) {
    const sidecar_platform::URL base = *sidecar_platform::URL::parse(kBase);
    for (const RealPage& page : realPages()) {
        const std::string html = fixture(page.name);
        EXPECT_EQ(htmlToText(html), patterns::htmlToText(html)) << page.name;
        EXPECT_EQ(titleElementContent(html), patterns::titleElementContent(html)) << page.name;
        EXPECT_EQ(extractPageLinks(html, base), patterns::extractPageLinks(html, base)) << page.name;
    }
}

TEST(HTMLReadersOnRealPages, GiveTheTextAndLinksAReaderSees) {
    const sidecar_platform::URL base = *sidecar_platform::URL::parse(kBase);
    for (const RealPage& page : realPages()) {
        const std::string html = fixture(page.name);
        const std::optional<std::string> title = titleElementContent(html);
        ASSERT_TRUE(title) << page.name;
        EXPECT_EQ(htmlToText(*title), page.title) << page.name;
        const std::string text = htmlToText(html);
        EXPECT_TRUE(text.starts_with(page.title)) << page.name;
        EXPECT_EQ(text.find_first_of("\t\n\r"), std::string::npos) << page.name;
        EXPECT_EQ(text.find("  "), std::string::npos) << page.name;
        for (const std::string& shown : page.shown)
            EXPECT_NE(text.find(shown), std::string::npos) << page.name << ": " << shown;
        for (const std::string& hidden : page.hidden)
            EXPECT_EQ(text.find(hidden), std::string::npos) << page.name << ": " << hidden;
        const std::vector<PageLink> links = extractPageLinks(html, base);
        EXPECT_EQ(links.size(), page.linkCount) << page.name;
        for (const PageLink& link : page.someLinks)
            EXPECT_NE(std::find(links.begin(), links.end(), link), links.end()) << page.name << ": " << link.url;
        for (const std::string& url : page.leftOut)
            EXPECT_EQ(std::find_if(links.begin(), links.end(), [&](const PageLink& link) { return link.url == url; }),
                      links.end())
                << page.name << ": " << url;
    }
}

}  // namespace
