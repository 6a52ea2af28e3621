// Hostile inputs of the research actions through the real sidecar binary:
// PDFs whose pages draw huge images, or would take gigabytes or minutes to
// read, and international host names that turn into local addresses or are no
// valid names.

#include "sidecar_process.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using nlohmann::json;

namespace {

class ResearchHostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "research-hostile-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder_ = pattern;
        sidecar_ = std::make_unique<SidecarProcess>(std::vector<std::string>{"--profile-scope=" + folder_.string()});
    }
    void TearDown() override {
        sidecar_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::unique_ptr<SidecarProcess> sidecar_;
};

TEST_F(ResearchHostileInput, PagesWithImagesTooLargeToDrawAreNamedAsPagesWithoutText) {
    // A page of text, then twenty pages that each show a 30000 × 30000 image.
    const std::string pdf = makeTestPDF(
        "%!PS\n/Helvetica findfont 11 scalefont setfont 40 760 moveto (Resumen del informe) show showpage\n"
        "/row 3750 string def\n"
        "20 { gsave 612 792 scale 30000 30000 1 [30000 0 0 -30000 0 30000] {row} image grestore showpage } repeat\n");
    const std::filesystem::path path = folder_ / "imagenes.pdf";
    std::ofstream(path, std::ios::binary) << pdf;

    const json reply = sidecar_->request({{"action", "documentRead"}, {"path", path.string()}});
    ASSERT_FALSE(reply.contains("error")) << reply;
    EXPECT_EQ(reply["text"],
              "\n[Página 1]\nResumen del informe\n[Páginas sin texto reconocible: 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "
              "13, 14, 15, 16, 17, 18, 19, 20, 21]");
}

// The most resident memory the process has had, in kilobytes (VmHWM).
long peakResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

TEST_F(ResearchHostileInput, HostilePagesAreNamedAsPagesWithoutTextWhileTheSidecarStaysSmall) {
    for (const HostilePDF& document : hostilePDFs()) {
        const std::filesystem::path path = folder_ / (std::string(document.name) + ".pdf");
        std::ofstream(path, std::ios::binary) << document.bytes;
        sidecar_->send({{"action", "documentRead"}, {"path", path.string()}});
        // A page has half a minute; the bound only proves that the reading ends.
        const std::optional<json> reply = sidecar_->readMessage(std::chrono::minutes(3));
        ASSERT_TRUE(reply) << document.name;
        EXPECT_EQ((*reply)["text"], "\n[Página 1]\nUno\n[Páginas sin texto reconocible: 2]") << document.name;
        EXPECT_LT(peakResidentKilobytes(sidecar_->pid()), 200 * 1024) << document.name;
    }
}

TEST_F(ResearchHostileInput, InternationalNamesAreCheckedInTheirASCIIForm) {
    for (const char* url : {"http://①②⑦。⓪。⓪。①/", "http://ｌｏｃａｌｈｏｓｔ:8080/", "http://bücher..example/"}) {
        EXPECT_EQ(sidecar_->request({{"action", "webRead"}, {"url", url}}),
                  (json{{"error", "La investigación admite direcciones web públicas HTTP o HTTPS."}}))
            << url;
    }
}

}  // namespace
