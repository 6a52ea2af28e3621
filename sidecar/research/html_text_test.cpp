#include "research/html_text.h"

#include "platform/url.h"

#include <gtest/gtest.h>

namespace BrowserResearch {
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

TEST(HTMLToText, CollapsesUnicodeWhiteSpace) {
    EXPECT_EQ(htmlToText("uno\u00A0\u2003dos\u2028tres"), "uno dos tres");
}

TEST(ExtractPageLinks, ResolvesFiltersAndDeduplicatesAnchors) {
    const platform::URL base = *platform::URL::parse("https://example.com/blog/post.html");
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
    const platform::URL base = *platform::URL::parse("https://example.com/");
    std::string html;
    for (int i = 0; i < 80; ++i) html += "<a href=\"/p" + std::to_string(i) + "\">" + std::string(200, 'x') + "</a>";
    std::vector<PageLink> links = extractPageLinks(html, base);
    ASSERT_EQ(links.size(), 60u);
    EXPECT_EQ(links.front().url, "https://example.com/p0");
    EXPECT_EQ(links.back().url, "https://example.com/p59");
    EXPECT_EQ(links.front().title, std::string(160, 'x'));
    EXPECT_EQ(pageLinkJson(links.front()), (Json{{"title", std::string(160, 'x')}, {"url", "https://example.com/p0"}}));
}

}  // namespace
}  // namespace BrowserResearch
