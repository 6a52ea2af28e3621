/*
 * Feeds small RSS documents through the real XML parser into ResearchRSS and checks which items
 * survive and how their text reads. Most tests pass only the items to a helper that wraps them in
 * a channel. The last test checks the search address by itself.
 */
#include "research/research_rss.h"

#include <gtest/gtest.h>

namespace {

// The channel has a title and a link of its own outside any item, so tests that use this helper
// also show that those are not collected. parsed, when given, receives the parser's verdict, and
// items are returned even if it failed.
std::vector<SearchResult> parsedItems(const std::string& items, bool* parsed = nullptr) {
    ResearchRSS rss;
    const bool ok = sidecar_platform::parseXML(
        "<?xml version=\"1.0\"?><rss><channel><title>Canal</title>"
        "<link>https://channel.example/</link>" +
            items + "</channel></rss>",
        rss);
    if (parsed) *parsed = ok;
    return rss.items;
}

TEST(ResearchRSS, CollectsItemsWithWebLinksInOrder) {
    bool parsed = false;
    std::vector<SearchResult> items = parsedItems(
        "<item><title>Uno</title><link>https://uno.example/</link><description>Primero</description></item>"
        "<item><link>http://dos.example/</link></item>"
        "<item><title>   </title><link>https://uno.example/</link><description>"
        "&lt;b&gt;negrita&lt;/b&gt; y &amp;amp; texto</description></item>",
        &parsed);
    EXPECT_TRUE(parsed);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Uno");
    EXPECT_EQ(items[0].url, "https://uno.example/");
    EXPECT_EQ(items[0].excerpt, "Primero");
    EXPECT_EQ(items[1].title, "Fuente");
    EXPECT_EQ(items[1].excerpt, "");
    // A blank title is present, so it becomes "" and not "Fuente". The link repeated from the
    // first item does not remove this one.
    EXPECT_EQ(items[2].title, "");
    EXPECT_EQ(items[2].url, "https://uno.example/");
    // Decoding happens twice: XML turns "&amp;amp;" into "&amp;", and htmlToText turns that into
    // "&".
    EXPECT_EQ(items[2].excerpt, "negrita y & texto");
}

TEST(ResearchRSS, DropsItemsWhoseLinkIsNotWrittenExactlyAsAWebAddress) {
    // In order: a link that starts with a line break, a scheme in capitals, another scheme, and no
    // link at all.
    std::vector<SearchResult> items = parsedItems(
        "<item><title>A</title><link>\n https://a.example/</link></item>"
        "<item><title>B</title><link>HTTPS://b.example/</link></item>"
        "<item><title>C</title><link>ftp://c.example/</link></item>"
        "<item><title>D</title></item>");
    EXPECT_TRUE(items.empty());
}

TEST(ResearchRSS, GathersOnlyTextBetweenTheStartTagAndTheNextTag) {
    std::vector<SearchResult> items = parsedItems(
        "<item><title>Caf&#233; &amp; t&#233;</title><link>https://a.example/</link>"
        "<description><![CDATA[oculto]]></description></item>"
        "<item><title>antes<b>dentro</b>después</title><link>https://b.example/</link></item>"
        "<x:item><title>Prefijo</title><link>https://c.example/</link></x:item>");
    // The third item is missing because its tag is "x:item", prefix included, which is not equal
    // to "item".
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Café & té");
    EXPECT_EQ(items[0].excerpt, "");
    EXPECT_EQ(items[1].title, "antes");
}

TEST(ResearchRSS, MalformedXMLFailsAfterKeepingEarlierItems) {
    bool parsed = true;
    std::vector<SearchResult> items =
        parsedItems("<item><title>A</title><link>https://a.example/</link></item><item><title>roto</item>", &parsed);
    EXPECT_FALSE(parsed);
    // The first item was stored at its end tag, before the parser met the error.
    EXPECT_EQ(items.size(), 1u);
}

TEST(ResearchRSS, NeverLoadsExternalEntities) {
    ResearchRSS rss;
    const bool parsed = sidecar_platform::parseXML(
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>"
        "<rss><channel><item><title>&secret;x</title><link>https://a.example/</link></item></channel></rss>",
        rss);
    // The parser may refuse the document or accept it; if accepted, the entity must add nothing to
    // the title.
    if (parsed) {
        ASSERT_EQ(rss.items.size(), 1u);
        EXPECT_EQ(rss.items[0].title, "x");
    }
}

// A feed whose description carries escaped start tags that are never closed,
// on which a backtracking matcher looks for an end tag from every one of them.
TEST(ResearchRSS, ReadsDescriptionsOfUnclosedTagsOfAnyLength) {
    std::string description;
    // Each "&lt;style>" becomes a 7-character tag, so 160,000 of them make 1,120,000 characters,
    // of which only the closing "fin" may remain.
    for (int i = 0; i < 160000; ++i) description += "&lt;style>";
    std::vector<SearchResult> items = parsedItems(
        "<item><title>&lt;title>Largo</title><link>https://a.example/</link>"
        "<description>" +
        description + "fin</description></item>");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Largo");
    EXPECT_EQ(items[0].excerpt, "fin");
}

TEST(WebSearchEndpoint, AsksForRSSWithTheQueryUnchanged) {
    EXPECT_EQ(webSearchEndpoint("   "), "https://www.bing.com/search?format=rss&q=%20%20%20");
    // The "&" must become %26, or it would start a new parameter and cut the query short.
    EXPECT_EQ(webSearchEndpoint("año & más"), "https://www.bing.com/search?format=rss&q=a%C3%B1o%20%26%20m%C3%A1s");
}

}  // namespace
