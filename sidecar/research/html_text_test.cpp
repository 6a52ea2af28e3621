#include "research/html_text.h"

#include "html_text_patterns.h"
#include "platform/url.h"

#include "host/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

namespace {

TEST(HTMLToText, RemovesHiddenElementsAndTagsAndDecodesSixEntities) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>Hola</p><p>mundo</p>", "Hola mundo"},
        {"a<script>if (x > 1) { y = '<b>'; }</script>b", "a b"},
        {"a<SCRIPT type=x>code</script>b", "a b"},
        {"a<style>p{}</style><noscript>n</noscript><template>t</template><form>f</form>b", "a b"},
        {"a<script>unclosed code", "a unclosed code"},
        {"a<!-- x > y -->b", "a y -->b"},
        {"&amp;lt;b&amp;gt;", "<b>"},
        {"&nbsp;&quot;q&quot; &#39;s&#39; &lt;&gt;", "\"q\" 's' <>"},
        {"&copy; &#233; &AMP;", "&copy; &#233; &AMP;"},
        {"  uno\n\tdos   tres\r\n", "uno dos tres"},
        {"", ""},
        {"<br><br>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(htmlToText(c.html), c.text) << c.html;
}

TEST(HTMLToText, CollapsesUnicodeWhiteSpace) { EXPECT_EQ(htmlToText("uno\u00A0\u2003dos\u2028tres"), "uno dos tres"); }

TEST(ExtractPageLinks, ResolvesFiltersAndDeduplicatesAnchors) {
    const sidecar_platform::URL base = *sidecar_platform::URL::parse("https://example.com/blog/post.html");
    const std::string html =
        "<a href=\"../about.html\">Sobre <b>nosotros</b></a>"
        "<a class=x href='https://other.example/?a=1&amp;b=2' id=y>Otra</a>"
        "<a href=\"../about.html\">Repetido</a>"
        "<a href=\"/pic\"><img src=x></a><a href=\"/pic\">Foto</a>"
        "<a href=\"mailto:a@b.c\">Correo</a><a href=\"javascript:void(0)\">JS</a>"
        "<a href=\"ftp://files.example/x\">FTP</a><a href=\"HTTP://caps.example/\">Caps</a>"
        "<a href=\"https://user:pw@example.com/\">Secreto</a><a href=\"https://@example.com/e\">Vacío</a>"
        "<a href=unquoted.html>Sin comillas</a>"
        "<A HREF=\"/upper\">Mayúsculas</A>";
    std::vector<PageLink> links = extractPageLinks(html, base);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].title, "Sobre nosotros");
    EXPECT_EQ(links[0].url, "https://example.com/about.html");
    EXPECT_EQ(links[1].title, "Otra");
    EXPECT_EQ(links[1].url, "https://other.example/?a=1&b=2");
    EXPECT_EQ(links[2].title, "Mayúsculas");
    EXPECT_EQ(links[2].url, "https://example.com/upper");
}

TEST(ExtractPageLinks, KeepsTheFirstSixtyAndCutsTitles) {
    const sidecar_platform::URL base = *sidecar_platform::URL::parse("https://example.com/");
    std::string html;
    for (int i = 0; i < 80; ++i) html += "<a href=\"/p" + std::to_string(i) + "\">" + std::string(200, 'x') + "</a>";
    std::vector<PageLink> links = extractPageLinks(html, base);
    ASSERT_EQ(links.size(), 60u);
    EXPECT_EQ(links.front().url, "https://example.com/p0");
    EXPECT_EQ(links.back().url, "https://example.com/p59");
    EXPECT_EQ(links.front().title, std::string(160, 'x'));
    EXPECT_EQ(pageLinkJson(links.front()), (Json{{"title", std::string(160, 'x')}, {"url", "https://example.com/p0"}}));
}

std::string repeatedUpTo(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + piece.size() <= bytes) text += piece;
    return text;
}

// Pages of unclosed start tags up to the body cap, on which a backtracking
// matcher looks for the closing part from every tag to the end of the page.
TEST(HTMLReaders, ReadHostilePagesUpToTheBodyCap) {
    constexpr std::size_t kCap = 8'000'000;
    const sidecar_platform::URL base = *sidecar_platform::URL::parse("https://example.com/dir/page.html");
    const std::string unclosedAnchors = repeatedUpTo("<a href=\"", kCap);
    const struct {
        std::string html;
        std::string text;
        std::optional<std::string> title;
        std::vector<PageLink> links;
    } cases[] = {
        {repeatedUpTo("<style>", kCap), "", std::nullopt, {}},
        {repeatedUpTo("<title>", kCap), "", std::nullopt, {}},
        {repeatedUpTo("<script ", kCap),
         std::string(trimWhiteSpaceAndNewlines(repeatedUpTo("<script ", kCap))),
         std::nullopt,
         {}},
        {unclosedAnchors, unclosedAnchors, std::nullopt, {}},
        {repeatedUpTo("<a href='/x'>", kCap - 20) + "texto</a>",
         "texto",
         std::nullopt,
         {{"texto", "https://example.com/x"}}},
        {"<title>" + repeatedUpTo("<style>", kCap - 20) + "</title>", "", repeatedUpTo("<style>", kCap - 20), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(htmlToText(c.html), c.text) << c.html.substr(0, 20);
        EXPECT_EQ(titleElementContent(c.html), c.title) << c.html.substr(0, 20);
        EXPECT_EQ(extractPageLinks(c.html, base), c.links) << c.html.substr(0, 20);
    }
}

// Markup where the patterns' reading is easy to get wrong, against the
// patterns themselves on ICU's matcher.
TEST(HTMLReaders, GiveWhatThePatternsGive) {
    const sidecar_platform::URL base = *sidecar_platform::URL::parse("https://example.com/dir/page.html");
    const char* pages[] = {
        // Letter case and full case folding of tag names: "ſ" folds to "s", "ﬆ" to "st".
        "a<SCRIPT>x</ScRiPt>b<\u017Fcript>y</script>c<\uFB06yle>z</STYLE>d<script>w</\u017Fcript>e",
        "<noscript>n</NOSCRIPT><Template>t</template><FORM action=x>f</form>g<formx>h</formx>",
        // \b after the name: a combining mark or a format character is no boundary, a space or symbol is.
        "<script\u0301>a</script>b<script\u200B>c</script>d<script\u00A0>e</script>f<script->g</script>",
        "<style\U0001D400>a</style>b<style\u2028>c</style>d",
        // The first end tag of the same name ends the element, whatever comes between.
        "<script>a</style>b</script>c<style>d<script>e</style>f</script>g",
        "<script>unclosed <b>bold</b>",
        "<script>a</script <b>x</b>",
        "<!-- a > b --> <<>> <> < a <b",
        // Entities in their order.
        "&amp;lt;b&amp;gt; &amp;amp;lt; &amp;nbsp; &amp;&lt; &nbsp&nbsp; &#39;&amp;#39; &quot;&amp;quot;",
        "&am<b>p; &l<i>t;",
        // White space of every kind, CR LF, and characters that are not white space.
        "uno\u00A0\u1680dos\u2000\u200A\u2028\u2029\u202F\u205F\u3000tres\r\n\v\f\x1C\u0085cuatro\u200Bcinco",
        // Anchors: quotes, ">" inside values, several href attributes, nesting.
        ("<a id=\"x>y\" href=\"/uno\">1</a><a href=\"/d>os\">2</a><a href=\"/x\" href='/y'>3</a>"
         "<a href = \"/z\">4<a href=\"/w\">5</a></a>"),
        "<a href=\"/a'b\">q</a><a href=''>e</a><a href='/f\"g'>h</a><ahref=\"/no\">n</a><a\thref='/t'>t</a>",
        "<a\u0301 href='/m'>m</a><a\u00A0href='/s'>s</a><A\r\nHREF\r\n=\r\n'/c'>c</A><a href='/u'>u</A >",
        "<a href=\"/1\"><a href=\"/2\">x</a><a href=\"/3\" <b>y</b></a><a href=\"/4\">",
        "<a href=\"/p?a=1&amp;b=2&amp;amp;c\">amp</a><a href=\"/p?a=1&amp;b=2\">again</a>",
        "<a title=\"href='/fake'\" href=\"/real\">r</a><a href=\"/v\" title=\"href='/w'>\">v</a>",
        // Titles.
        "<TITLE lang=es>Gu\u00EDa &amp; <b>notas</b></TITLE><title>second</title>",
        "<titlex>a</title>",
        "<title>a<title>b</title>",
        "<title",
        // Text that is not valid UTF-8.
        "<a href=\"/\xFF\">\xC3<b>\xE2\x82</b></a><title>\xF0\x9F</title>x\xED\xA0\x80y",
    };
    for (const char* page : pages) {
        EXPECT_EQ(htmlToText(page), patterns::htmlToText(page)) << page;
        EXPECT_EQ(titleElementContent(page), patterns::titleElementContent(page)) << page;
        EXPECT_EQ(extractPageLinks(page, base), patterns::extractPageLinks(page, base)) << page;
    }
}

std::string utf8(UChar32 c) {
    char bytes[4];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    return std::string(bytes, length);
}

// Every code point of the planes that have characters (and the first of the
// private ones) in the places where the patterns test a character class: after
// a word as white space, after a tag name for "\b", and in a tag name for case
// folding.
TEST(HTMLReaders, ReadEveryCodePointAsThePatternsDo) {
    std::string spaces, boundaries, names;
    for (UChar32 c = 0; c <= 0xF00FF; ++c) {
        if (U_IS_SURROGATE(c) || (c > 0x3FFFF && c < 0xE0000)) continue;
        const std::string character = utf8(c);
        spaces += "x" + character;
        boundaries += "<style" + character + ">h</style>v";
        names += "<" + character + "cript>h</script>v</" + character + "tyle>";
    }
    EXPECT_EQ(htmlToText(spaces), patterns::htmlToText(spaces));
    EXPECT_EQ(htmlToText(boundaries), patterns::htmlToText(boundaries));
    EXPECT_EQ(htmlToText(names), patterns::htmlToText(names));
}

}  // namespace
