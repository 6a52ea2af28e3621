// The research actions through the real sidecar binary: local PDF files, and
// the refusals of the web actions that come before any network access (the
// address policy refuses loopback servers, so fetching is tested in the unit
// tests with a resolver of their own).

#include "sidecar_process.h"
#include "test_pdf.h"
#include "test_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using nlohmann::json;

namespace {

constexpr const char* kNotPublic = "La investigación admite direcciones web públicas HTTP o HTTPS.";

class ResearchProcess : public ::testing::Test {
protected:
    void SetUp() override { sidecar_ = profile_.start(); }
    void TearDown() override { sidecar_.reset(); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    json request(const json& body) { return sidecar_->request(body); }
    json documentRead(const json& path) { return request({{"action", "documentRead"}, {"path", path}}); }

    // The search endpoint points at a loopback address, which the policy refuses
    // without a lookup: a query that passes its own check ends there.
    TestProfile profile_{{{"webSearchURL", "https://127.0.0.1/search"}}};
    const std::filesystem::path& folder_ = profile_.folder();
    std::unique_ptr<SidecarProcess> sidecar_;
};

// A text PDF padded with a comment to exactly size bytes; the cross-reference
// pointer is repeated at the end so the document still opens.
std::string paddedPDF(std::size_t size) {
    std::string pdf = makeTestPDF(postscriptPages({{"Documento de tamano justo"}}));
    const std::size_t pointer = pdf.rfind("startxref");
    const std::string trailer = std::string("\n").append(pdf, pointer);
    const std::size_t padding = size - pdf.size() - trailer.size() - 2;
    return pdf + "%" + std::string(padding, 'x') + "\n" + trailer.substr(1) + std::string(1, '\n');
}

TEST_F(ResearchProcess, ReadsTheTextOfALocalPDF) {
    const std::string path =
        write("Informe anual.PDF", makeTestPDF(postscriptPages({{"Ventas del primer trimestre"}, {"Conclusiones"}})));
    json reply = documentRead(path);
    ASSERT_FALSE(reply.contains("error")) << reply;
    EXPECT_EQ(reply["url"], "file://" + folder_.string() + "/Informe%20anual.PDF");
    EXPECT_EQ(reply["title"], "Informe anual.PDF");
    EXPECT_EQ(reply["kind"], "pdf");
    EXPECT_EQ(reply["truncated"], false);
    EXPECT_FALSE(reply.contains("links"));
    const std::string text = reply["text"];
    EXPECT_TRUE(text.starts_with("\n[Página 1]\n")) << text;
    EXPECT_NE(text.find("Ventas del primer trimestre"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[Página 2]\nConclusiones"), std::string::npos) << text;
}

TEST_F(ResearchProcess, RefusesPathsThatAreNotAbsolutePDFPaths) {
    const std::string inFolder = write("notas.pdf.txt", "texto");
    for (const json& path : {json("notas.pdf"), json(inFolder), json(7), json()})
        EXPECT_EQ(documentRead(path), (json{{"error", "Documento no válido."}})) << path;
    EXPECT_EQ(documentRead(folder_.string() + "/no-existe.pdf"),
              (json{{"error", "No se ha podido procesar la solicitud."}}));
}

TEST_F(ResearchProcess, ReadsPDFsUpToTwentyFiveMillionBytes) {
    const std::string exact = write("exacto.pdf", paddedPDF(25'000'000));
    ASSERT_EQ(std::filesystem::file_size(exact), 25'000'000u);
    json reply = documentRead(exact);
    ASSERT_FALSE(reply.contains("error")) << reply;
    EXPECT_NE(reply["text"].get<std::string>().find("Documento de tamano justo"), std::string::npos);

    const std::string over = write("grande.pdf", "");
    std::filesystem::resize_file(over, 25'000'001);
    EXPECT_EQ(documentRead(over), (json{{"error", "El PDF supera 25 MB."}}));
}

TEST_F(ResearchProcess, APDFWithoutTextIsReported) {
    const std::string blank = write("blanco.pdf", makeTestPDF(postscriptPages({{"   "}, {}})));
    EXPECT_EQ(documentRead(blank), (json{{"error", "No se ha podido extraer texto del PDF."}}));
    EXPECT_EQ(documentRead(write("falso.pdf", "no es un PDF")),
              (json{{"error", "No se ha podido extraer texto del PDF."}}));
}

TEST_F(ResearchProcess, WebActionsRefuseBadRequestsBeforeAnyLookup) {
    const struct {
        json request;
        const char* error;
    } cases[] = {
        {{{"action", "webRead"}, {"url", 42}}, "Falta el enlace."},
        {{{"action", "webRead"}, {"url", ""}}, kNotPublic},
        {{{"action", "webRead"}, {"url", "http://127.0.0.1:8080/"}}, kNotPublic},
        {{{"action", "webRead"}, {"url", "http://localhost/"}}, kNotPublic},
        {{{"action", "webRead"}, {"url", "file:///etc/passwd"}}, kNotPublic},
        {{{"action", "webRead"}, {"url", "https://user@example.com/"}, {"provider", "openai"}}, kNotPublic},
        {{{"action", "webSearch"}, {"query", ""}}, "La búsqueda no es válida."},
        {{{"action", "webSearch"}, {"query", std::string(1001, 'a')}}, "La búsqueda no es válida."},
        {{{"action", "webSearch"}, {"query", "   "}}, kNotPublic},
        {{{"action", "webSearch"}, {"query", std::string(1000, 'a')}}, kNotPublic},
    };
    for (const auto& c : cases) EXPECT_EQ(request(c.request), (json{{"error", c.error}})) << c.request;
}

}  // namespace
