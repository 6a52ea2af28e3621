/*
 * Turns one request into one JSON reply: the text of a local PDF, a list of search sources, or the
 * text and links of a web page. The dispatcher at the end picks the handler by action, and both
 * web handlers fetch through the given network and sink factory before they parse anything. Local
 * and fetched PDFs meet in the same reader and the same reply shape, while web pages are decoded
 * to UTF-8, then reduced to title, text and links. No state is kept between requests, and refusals
 * leave as HostError.
 */
#include "research/research_actions.h"

#include "host/host_error.h"
#include "host/unicode_text.h"
#include "platform/ascii_text.h"
#include "platform/file_manager.h"
#include "platform/url.h"
#include "research/html_text.h"
#include "research/pdf_text.h"
#include "research/research_rss.h"

namespace {

constexpr std::uint64_t kMaxDocumentBytes = 25'000'000;
constexpr std::size_t kMaxQueryCharacters = 1000;
constexpr std::size_t kMaxTitleCharacters = 300;
constexpr std::size_t kMaxPageTextCharacters = 100000;
// The least that passes: a page of 50 characters is refused, one of 51 is read.
constexpr std::size_t kMinPageTextCharacters = 51;
constexpr std::size_t kMaxSearchResults = 8;
constexpr const char* kNoPDFText = "No se ha podido extraer texto del PDF.";

Json pdfDocument(const std::string& url, const std::string& title, const PDFText& pdf) {
    return Json{{"url", url}, {"title", title}, {"text", pdf.text}, {"kind", "pdf"}, {"truncated", pdf.partial}};
}

// Maps each byte to the code point of the same number, so it accepts any input. Bytes from 0x80 up
// become two: 0xE9 gives 0xC3 0xA9.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    // Unsigned matters: as a negative char, 0xE9 would pass the test below and be copied
    // unconverted.
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The media type of the response's Content-Type, without parameters, lower-cased.
std::string mimeType(const sidecar_platform::HTTPURLResponse& response) {
    // Without the header the type is empty, which webRead refuses as unreadable.
    std::string type = response.value("Content-Type").value_or("");
    type = type.substr(0, type.find(';'));
    return sidecar_platform::asciiLowercased(std::string(trimWhiteSpaceAndNewlines(type)));
}

std::string pageTitle(const std::string& page, const std::string& requestedURL) {
    const std::optional<std::string> title = titleElementContent(page);
    return title ? htmlToText(*title) : requestedURL;
}

Json documentRead(const Json& request) {
    const std::optional<std::string> path = stringValue(request, "path");
    if (!path || !path->starts_with("/") || !sidecar_platform::asciiLowercased(*path).ends_with(".pdf"))
        throw HostError("Documento no válido.");
    const sidecar_platform::URL fileURL = sidecar_platform::URL::fileURL(*path);
    const sidecar_platform::FileAttributes attributes = sidecar_platform::attributesOfItem(*path);
    // A file of unknown size counts as one byte over the limit, and the check comes before the
    // contents are loaded into memory.
    if (attributes.size.value_or(kMaxDocumentBytes + 1) > kMaxDocumentBytes) throw HostError("El PDF supera 25 MB.");
    const PDFText pdf = readPDFText(sidecar_platform::contentsOfFile(*path));
    if (trimWhiteSpaceAndNewlines(pdf.text).empty()) throw HostError(kNoPDFText);
    return pdfDocument(fileURL.absoluteString(), fileURL.lastPathComponent(), pdf);
}

Json webSearch(const Json& request, const ResearchNetwork& network, const StreamSinkFactory& scan) {
    const std::optional<std::string> query = stringValue(request, "query");
    // Counting to 1001 is enough to tell a query that is too long from one of exactly 1000, which
    // passes.
    if (!query || query->empty() || characterCountUpTo(*query, kMaxQueryCharacters + 1) > kMaxQueryCharacters)
        throw HostError("La búsqueda no es válida.");
    const FetchResult answer =
        fetchResearchPage(webSearchEndpoint(*query), stringListValue(request, "blocked"), network, scan);
    ResearchRSS rss;
    const bool parsed = sidecar_platform::parseXML(answer.data, rss);
    if (!parsed || rss.items.empty())
        throw HostError("El buscador no ha devuelto fuentes legibles. Puedes adjuntar pestañas o enlaces.");
    Json results = Json::array();
    for (std::size_t i = 0; i < std::min(rss.items.size(), kMaxSearchResults); ++i)
        results.push_back(searchResultJson(rss.items[i]));
    return Json{{"results", results}};
}

Json webRead(const Json& request, const ResearchNetwork& network, const StreamSinkFactory& scan) {
    const std::optional<std::string> requestedURL = stringValue(request, "url");
    if (!requestedURL) throw HostError("Falta el enlace.");
    FetchResult page = fetchResearchPage(*requestedURL, stringListValue(request, "blocked"), network, scan);
    // When the response gives no address that parses, the requested one stands in for it in the
    // reply and as the base for links.
    const std::optional<sidecar_platform::URL> responseURL =
        page.response.url.empty() ? std::nullopt : sidecar_platform::URL::parse(page.response.url);
    const std::string address = responseURL ? responseURL->absoluteString() : *requestedURL;
    const std::string type = mimeType(page.response);

    if (type == "application/pdf") {
        // The data can be moved out because this branch always returns or throws.
        const PDFText pdf = readPDFText(std::move(page.data));
        if (trimWhiteSpaceAndNewlines(pdf.text).empty()) throw HostError(kNoPDFText);
        return pdfDocument(address, responseURL ? responseURL->lastPathComponent() : "PDF", pdf);
    }
    if (type != "text/html" && type != "application/xhtml+xml" && type != "text/plain")
        throw HostError("Este tipo de documento no se puede leer como texto.");

    // mimeType drops any charset parameter, so the bytes alone decide: whatever is not valid UTF-8
    // is read as Latin-1.
    const std::string html = isValidUTF8(page.data) ? std::move(page.data) : latin1ToUTF8(page.data);
    const std::string title = pageTitle(html, *requestedURL);
    const std::string text = htmlToText(html);
    // Stops one past the limit, so 100001 means the text is cut and 100000 means it fits whole.
    const std::size_t characters = characterCountUpTo(text, kMaxPageTextCharacters + 1);
    if (characters < kMinPageTextCharacters)
        throw HostError(
            "La página no contiene texto suficiente. Puede requerir JavaScript o iniciar sesión; adjúntala desde una "
            "pestaña abierta.");
    std::optional<sidecar_platform::URL> base = responseURL ? responseURL : sidecar_platform::URL::parse(*requestedURL);
    Json links = Json::array();
    // With no usable base the reply still carries an empty list. Links come from the whole page,
    // even when its text is cut.
    if (base)
        for (const PageLink& link : extractPageLinks(html, *base)) links.push_back(pageLinkJson(link));
    return Json{{"url", address},
                {"title", std::string(characterPrefix(title, kMaxTitleCharacters))},
                {"text", std::string(characterPrefix(text, kMaxPageTextCharacters))},
                {"kind", "web"},
                {"truncated", characters > kMaxPageTextCharacters},
                {"links", links}};
}

}  // namespace

Json handleResearchAction(const Json& request, const ResearchNetwork& network, const StreamSinkFactory& scan) {
    const std::optional<std::string> action = stringValue(request, "action");
    if (action == "documentRead") return documentRead(request);
    if (action == "webSearch") return webSearch(request, network, scan);
    // Any other action, or none, is treated as a page read, which throws when the request has no
    // url.
    return webRead(request, network, scan);
}
