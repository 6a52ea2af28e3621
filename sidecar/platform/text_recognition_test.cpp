// Text recognition on a page drawn from a scanned document made by Ghostscript.

#include "platform/text_recognition.h"

#include "test_pdf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace sidecar_platform {
namespace {

// Looks for the library among the files mapped into this process, as Linux lists them in
// /proc/self/maps, so a dlopen made at run time shows up too.
bool tesseractIsLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/libtesseract.so") != std::string::npos;
}

// Taken when the program starts, before any test makes a recogniser.
const bool tesseractLoadedAtStart = tesseractIsLoaded();

TEST(TextRecognizer, LoadsTesseractOnlyWhenTheFirstRecognizerIsMade) {
    // Uses the value taken at start, since a loaded library stays for the life of the process and
    // another test may have loaded it first.
    EXPECT_FALSE(tesseractLoadedAtStart);
    TextRecognizer recognizer({"es", "en"});
    EXPECT_TRUE(tesseractIsLoaded());
}

TEST(TextRecognizer, ReadsAScannedPageAndGivesNothingOnceItsDeadlineHasPassed) {
    std::unique_ptr<PDFDocument> document = PDFDocument::open(
        makeTestPDF("%!PS\n/Helvetica findfont 28 scalefont setfont 60 700 moveto (Informe anual) show showpage\n",
                    TestPDFKind::scan));
    ASSERT_TRUE(document);
    const std::optional<GrayBitmap> bitmap = document->page(0)->thumbnail(1600, 2200, Deadline::max());
    ASSERT_TRUE(bitmap);
    TextRecognizer recognizer({"es", "en"});
    // The unlimited deadline is clamped to INT32_MAX milliseconds before Tesseract gets it.
    const std::optional<std::vector<std::string>> lines = recognizer.recognize(*bitmap, Deadline::max());
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front(), "Informe anual");
    const auto now = std::chrono::steady_clock::now();
    // No time is left, so recognize returns before it hands the bitmap to Tesseract.
    EXPECT_FALSE(recognizer.recognize(*bitmap, now));
    // Some of the millisecond has passed when recognize measures what is left, and the cast to
    // whole milliseconds cuts the rest to 0.
    EXPECT_FALSE(recognizer.recognize(*bitmap, now + std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace sidecar_platform
