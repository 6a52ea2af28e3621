// The research actions over a test network: a server on 127.0.0.1 that every
// public name connects to.

#include "research/research_actions.h"

#include "host/host_error.h"
#include "host/unicode_text.h"
#include "research_test_network.h"
#include "test_http_server.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Two local servers stand in for the web: the plain one serves pages by name and the TLS one
// answers searches. Tests first store what a server should answer, then call the action through
// network_. The stored answers and the recorded queries are shared with the server handlers, so
// mutex_ guards them.
class ResearchActions : public ::testing::Test {
protected:
    void SetUp() override {
        // The captured rest of the path is the key into pages_, so a page can be added or replaced
        // after the server has started. A name nobody served gives a 404.
        server_.server().Get(R"(/page/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            auto page = pages_.find(request.matches[1]);
            if (page == pages_.end()) {
                response.status = 404;
                return;
            }
            // Pages are stored as {type, body}, while set_content takes the body first.
            response.set_content(page->second.second, page->second.first);
        });
        // The Location is relative, so the fetch has to resolve it against the address it
        // requested. A test that uses /moved must also serve "untitled".
        server_.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/page/untitled");
        });
        secure_.server().Get("/search", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            // get_param_value gives the percent-decoded value, so tests compare queries in their
            // readable form.
            queries_.push_back(request.get_param_value("q"));
            response.set_content(searchAnswer_, "application/rss+xml");
        });
        // Both servers start before the network is built because it takes their port numbers by
        // value.
        server_.start();
        secure_.start();
        // The names get public addresses so that the address policy accepts them, although the
        // connections go to this machine.
        network_ = testResearchNetwork({{"site.example.com", {"93.184.216.34"}}, {"www.bing.com", {"13.107.21.200"}}},
                                       server_.port(), secure_.port(), certificates().path("ca.pem"));
    }

    void serve(const std::string& name, const std::string& type, const std::string& body) {
        std::lock_guard lock(mutex_);
        pages_[name] = {type, body};
    }
    void answerSearches(const std::string& rss) {
        std::lock_guard lock(mutex_);
        searchAnswer_ = rss;
    }
    std::string pageURL(const std::string& path) const {
        return "http://site.example.com:" + std::to_string(server_.port()) + path;
    }
    Json webRead(const std::string& path) {
        return handleResearchAction({{"action", "webRead"}, {"url", pageURL(path)}}, network_);
    }
    // Returns the HostError's message, or "" when the action succeeds, so comparing with ""
    // asserts success. An exception of another type is not caught and fails the test.
    std::string failure(const Json& request) {
        try {
            handleResearchAction(request, network_);
        } catch (const HostError& error) {
            return error.message();
        }
        return "";
    }
    std::vector<std::string> queries() {
        std::lock_guard lock(mutex_);
        return queries_;
    }

    ResearchNetwork network_;

private:
    TestHTTPServer server_;
    // The certificates are made on first use and then shared by the tests of the process. The
    // function is static because the initializer of secure_ needs it while the fixture is still
    // being built.
    static const TestCertificates& certificates() {
        static const TestCertificates made("www.bing.com");
        return made;
    }
    TestHTTPServer secure_{certificates().path("server.pem"), certificates().path("server.key")};
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> pages_;
    std::string searchAnswer_;
    std::vector<std::string> queries_;
};

// At 68 characters this is above the fifty-character minimum, so a page with this text alone
// counts as readable.
const std::string kBodyText = "Este es el texto principal de la página, bastante largo para leerse.";

// The title has an upper-case tag, an attribute, an entity and a nested tag, and must still come
// out as plain text. The script holds a "<p>" inside a string, which must not let any of its code
// into the text.
TEST_F(ResearchActions, ReadsTheTitleTextAndLinksOfAWebPage) {
    serve("article", "text/html; charset=utf-8",
          "<html><head><TITLE lang=es>Guía &amp; <b>notas</b></TITLE><script>var a = '<p>';</script></head><body>"
          "<p>" +
              kBodyText + "</p><a href=\"../otra\">Otra página</a></body></html>");
    Json reply = webRead("/page/article");
    EXPECT_EQ(reply["url"], pageURL("/page/article"));
    EXPECT_EQ(reply["title"], "Guía & notas");
    EXPECT_EQ(reply["text"], "Guía & notas " + kBodyText + " Otra página");
    EXPECT_EQ(reply["kind"], "web");
    EXPECT_EQ(reply["truncated"], false);
    // "../otra" is resolved against /page/article: the base directory is /page/, one step up is /,
    // and the result is /otra.
    EXPECT_EQ(reply["links"], (Json::array({{{"title", "Otra página"}, {"url", pageURL("/otra")}}})));
}

// A page of unclosed start tags near the body cap, on which a backtracking
// matcher looks for the closing part of each pattern from every tag to the end.
TEST_F(ResearchActions, ReadsPagesOfUnclosedTags) {
    // The title and the readable text come first, so the expected reply is settled by the start of
    // the page. The 13-byte anchor tag is then repeated to 3,000,000 bytes, roughly 230,000 open
    // anchors.
    std::string page = "<title>T\u00EDtulo</title><p>" + kBodyText + "</p>";
    while (page.size() < 3'000'000) page += "<a href=\"/x\">";
    // One end tag serves all the open anchors, and the reply must hold a single link for them.
    page += "enlace</a>";
    while (page.size() < 7'000'000) page += "<style><title><script ";
    // The "<script " of each round has no ">" of its own, so this tag brings the last ">" of the
    // page.
    page += "<br>";
    serve("unclosed", "text/html", page);
    Json reply = webRead("/page/unclosed");
    EXPECT_EQ(reply["title"], "T\u00EDtulo");
    EXPECT_EQ(reply["text"], "T\u00EDtulo " + kBodyText + " enlace");
    EXPECT_EQ(reply["links"], (Json::array({{{"title", "enlace"}, {"url", pageURL("/x")}}})));
}

TEST_F(ResearchActions, ReadsPlainTextAndLatinOnePagesAndRefusesOtherTypes) {
    // A title element is looked for in text/plain pages too.
    serve("plain", "text/plain", "<title>Texto</title>" + kBodyText);
    EXPECT_EQ(webRead("/page/plain")["title"], "Texto");
    // The literal is split after \x93 because the "c" that follows is a hexadecimal digit and
    // would be read as part of the escape.
    serve("latin", "text/html; charset=windows-1252",
          "<p>Canci\xF3n del a\xF1o, con \x93"
          "comillas\x94"
          " de Windows y bastante texto para leerse.</p>");
    // Bytes become the code points of the same number even though the page declares windows-1252:
    // 0xF3 gives ó, and 0x93 gives U+0093, not a curly quote.
    EXPECT_EQ(webRead("/page/latin")["text"],
              "Canción del año, con \u0093comillas\u0094 de Windows y bastante texto para leerse.");
    // The body holds enough text, so the refusal can only come from the content type.
    serve("json", "application/json", "{\"text\": \"" + kBodyText + "\"}");
    EXPECT_EQ(failure({{"action", "webRead"}, {"url", pageURL("/page/json")}}),
              "Este tipo de documento no se puede leer como texto.");
}

TEST_F(ResearchActions, TitlesFallBackToTheRequestedAddressOnlyWithoutATitleElement) {
    serve("untitled", "text/html", "<p>" + kBodyText + "</p>");
    serve("empty", "text/html", "<title></title><p>" + kBodyText + "</p>");
    // After the redirect the two addresses differ: the title falls back to the one asked for,
    // while url names the page that answered.
    Json moved = webRead("/moved");
    EXPECT_EQ(moved["title"], pageURL("/moved"));
    EXPECT_EQ(moved["url"], pageURL("/page/untitled"));
    // An empty title element is still a title, so no address takes its place.
    EXPECT_EQ(webRead("/page/empty")["title"], "");
}

TEST_F(ResearchActions, NeedsMoreThanFiftyCharactersAndCutsAtOneHundredThousand) {
    // The é takes two bytes, which tells characters from bytes: 49 + 1 is 50 characters in 51
    // bytes and is refused, while 50 + 1 is 51 characters and is read.
    serve("fifty", "text/html", "<p>" + std::string(49, 'x') + "é</p>");
    serve("fifty-one", "text/html", "<p>" + std::string(50, 'x') + "é</p>");
    EXPECT_EQ(failure({{"action", "webRead"}, {"url", pageURL("/page/fifty")}}),
              "La página no contiene texto suficiente. Puede requerir JavaScript o iniciar sesión; adjúntala desde "
              "una pestaña abierta.");
    EXPECT_EQ(webRead("/page/fifty-one")["text"], std::string(50, 'x') + "é");

    // 99,999 + 1 is exactly 100,000 characters, though 100,001 bytes, and stays whole. One more
    // character in "over" sets truncated, and the final ñ is dropped.
    serve("exact", "text/html", std::string(99999, 'y') + "ñ");
    serve("over", "text/html", std::string(100000, 'y') + "ñ");
    Json exact = webRead("/page/exact");
    EXPECT_EQ(exact["truncated"], false);
    EXPECT_EQ(exact["text"], std::string(99999, 'y') + "ñ");
    Json over = webRead("/page/over");
    EXPECT_EQ(over["truncated"], true);
    EXPECT_EQ(over["text"], std::string(100000, 'y'));
}

TEST_F(ResearchActions, ReadsAPDFServedByAWebSite) {
    serve("informe.pdf", "application/pdf", makeTestPDF(postscriptPages({{"Resultados del trimestre"}})));
    Json reply = webRead("/page/informe.pdf");
    EXPECT_EQ(reply["kind"], "pdf");
    // Without a title element to read, the name at the end of the path becomes the title.
    EXPECT_EQ(reply["title"], "informe.pdf");
    EXPECT_EQ(reply["url"], pageURL("/page/informe.pdf"));
    EXPECT_NE(reply["text"].get<std::string>().find("Resultados del trimestre"), std::string::npos);
    EXPECT_EQ(reply["truncated"], false);
    EXPECT_FALSE(reply.contains("links"));
    // The type and the name say PDF but the bytes do not. The read fails with the PDF sentence and
    // does not fall back to reading the body as plain text.
    serve("vacio.pdf", "application/pdf", "no es un PDF");
    EXPECT_EQ(failure({{"action", "webRead"}, {"url", pageURL("/page/vacio.pdf")}}),
              "No se ha podido extraer texto del PDF.");
}

// The truncated flag must not be derived by searching the extracted text for the note, since a
// document may contain those words itself.
TEST_F(ResearchActions, APDFThatQuotesThePartialDocumentNoteIsWhole) {
    serve("nota.pdf", "application/pdf",
          makeTestPDF(postscriptPages({{"[Documento parcial: se han leido las primeras 3 paginas]"}})));
    const Json reply = webRead("/page/nota.pdf");
    EXPECT_NE(reply["text"].get<std::string>().find("[Documento parcial:"), std::string::npos);
    EXPECT_EQ(reply["truncated"], false);
}

TEST_F(ResearchActions, ABlockedListWithANonStringMemberCountsAsEmpty) {
    serve("article", "text/html", "<p>" + kBodyText + "</p>");
    // server_ is private to the fixture, so the port is cut from the address: with port 8080, what
    // follows the last colon is "8080".
    const std::string origin = "http://site.example.com:" + pageURL("").substr(pageURL("").rfind(':') + 1);
    EXPECT_EQ(failure({{"action", "webRead"}, {"url", pageURL("/page/article")}, {"blocked", {origin}}}),
              "Este sitio está excluido de las fuentes de IA.");
    // The same origin is in the list, but the number beside it voids the whole list, so the page
    // is read.
    EXPECT_EQ(
        failure({{"action", "webRead"}, {"url", pageURL("/page/article")}, {"blocked", Json::array({origin, 1})}}), "");
}

TEST_F(ResearchActions, WebReadNeedsATextAddress) {
    EXPECT_EQ(failure({{"action", "webRead"}, {"url", 42}}), "Falta el enlace.");
    // A request that names no action gets the same answer as a webRead.
    EXPECT_EQ(failure({{"url", 42}}), "Falta el enlace.");
    // An empty string is still a string, so it passes the check for a missing link and is refused
    // by the address policy.
    EXPECT_EQ(failure({{"action", "webRead"}, {"url", ""}}),
              "La investigación admite direcciones web públicas HTTP o HTTPS.");
}

std::string rssItems(int count) {
    std::string items;
    for (int i = 1; i <= count; ++i)
        items += "<item><title>Resultado " + std::to_string(i) + "</title><link>https://r" + std::to_string(i) +
                 ".example/</link><description>Extracto " + std::to_string(i) + "</description></item>";
    return items;
}

TEST_F(ResearchActions, SearchesGiveTheFirstEightItemsInOrder) {
    answerSearches("<rss><channel>" + rssItems(12) + "</channel></rss>");
    Json reply = handleResearchAction({{"action", "webSearch"}, {"query", "   "}}, network_);
    ASSERT_EQ(reply["results"].size(), 8u);
    EXPECT_EQ(reply["results"][0],
              (Json{{"title", "Resultado 1"}, {"url", "https://r1.example/"}, {"excerpt", "Extracto 1"}}));
    EXPECT_EQ(reply["results"][7]["url"], "https://r8.example/");
    // Exactly one search was sent, and its three spaces were neither trimmed nor taken for an
    // empty query.
    EXPECT_EQ(queries(), std::vector<std::string>{"   "});
}

TEST_F(ResearchActions, SearchesFailWithoutWellFormedUsableItems) {
    const char* noSources = "El buscador no ha devuelto fuentes legibles. Puedes adjuntar pestañas o enlaces.";
    // Three complete items come before the broken one, yet the search fails as a whole: malformed
    // XML discards what was already gathered.
    answerSearches("<rss><channel>" + rssItems(3) + "<item><title>roto</channel></rss>");
    EXPECT_EQ(failure({{"action", "webSearch"}, {"query", "algo"}}), noSources);
    // This feed is well formed, but its only item has no link, so no result is left.
    answerSearches("<rss><channel><item><title>Sin enlace</title></item></channel></rss>");
    EXPECT_EQ(failure({{"action", "webSearch"}, {"query", "algo"}}), noSources);
}

TEST_F(ResearchActions, SearchQueriesAreOneToOneThousandCharacters) {
    answerSearches("<rss><channel>" + rssItems(1) + "</channel></rss>");
    std::string flags;
    // A flag is one character made of two code points and eight UTF-8 bytes. A thousand of them
    // are 8,000 bytes, or 24,000 characters once percent-encoded.
    for (int i = 0; i < 1000; ++i) flags += "\U0001F1EA\U0001F1F8";
    EXPECT_EQ(failure({{"action", "webSearch"}, {"query", std::string(1000, 'a')}}), "");
    // A thousand flags pass the query check; their encoded address is then too long to read.
    EXPECT_EQ(failure({{"action", "webSearch"}, {"query", flags}}),
              "La investigación admite direcciones web públicas HTTP o HTTPS.");
    // The flags plus "a" make 1,001 characters, one over the limit. The number and the null are
    // refused for not being text.
    for (const Json& query : {Json(""), Json(flags + "a"), Json(7), Json()})
        EXPECT_EQ(failure({{"action", "webSearch"}, {"query", query}}), "La búsqueda no es válida.") << query;
}

}  // namespace
