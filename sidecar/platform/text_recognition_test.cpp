// Text recognition on a page drawn from a scanned document made by Ghostscript.

#include "platform/text_recognition.h"

#include "test_pdf.h"

#include <gtest/gtest.h>

#include <chrono>

namespace sidecar_platform {
namespace {

TEST(TextRecognizer, ReadsAScannedPageAndGivesNothingOnceItsDeadlineHasPassed) {
    std::unique_ptr<PDFDocument> document = PDFDocument::open(
        makeTestPDF("%!PS\n/Helvetica findfont 28 scalefont setfont 60 700 moveto (Informe anual) show showpage\n",
                    TestPDFKind::scan));
    ASSERT_TRUE(document);
    const std::optional<GrayBitmap> bitmap = document->page(0)->thumbnail(1600, 2200, Deadline::max());
    ASSERT_TRUE(bitmap);
    TextRecognizer recognizer({"es", "en"});
    const std::optional<std::vector<std::string>> lines = recognizer.recognize(*bitmap, Deadline::max());
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front(), "Informe anual");
    const auto now = std::chrono::steady_clock::now();
    EXPECT_FALSE(recognizer.recognize(*bitmap, now));
    EXPECT_FALSE(recognizer.recognize(*bitmap, now + std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace sidecar_platform
