// The PDF layer on documents made by Ghostscript: drawing a page for text
// recognition stays within a bound on the image pixels it decodes.

#include "platform/pdf_document.h"

#include "test_pdf.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// One page that shows a 1-bit image of side × side pixels over the whole page.
std::string imagePagePDF(int side) {
    const std::string bytes = std::to_string((side + 7) / 8);
    const std::string size = std::to_string(side);
    return makeTestPDF("%!PS\n/row " + bytes + " string def\n612 792 scale\n" + size + " " + size +
                                        " 1 [" + size + " 0 0 -" + size + " 0 " + size + "] {row} image showpage\n");
}

TEST(PDFPage, DrawsPagesWhoseImagesStayWithinThePixelBound) {
    const struct {
        int side;
        bool drawn;
    } cases[] = {{2000, true}, {10000, true}, {10001, false}, {30000, false}};
    for (const auto& c : cases) {
        std::unique_ptr<PDFDocument> document = PDFDocument::open(imagePagePDF(c.side));
        ASSERT_TRUE(document) << c.side;
        std::unique_ptr<PDFPage> page = document->page(0);
        ASSERT_TRUE(page) << c.side;
        std::optional<GrayBitmap> bitmap = page->thumbnail(1600, 2200);
        EXPECT_EQ(bitmap.has_value(), c.drawn) << c.side;
        if (!bitmap) continue;
        EXPECT_EQ(bitmap->height, 2200) << c.side;
        EXPECT_LE(bitmap->width, 1600) << c.side;
        EXPECT_GE(bitmap->bytesPerRow, bitmap->width) << c.side;
        EXPECT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(bitmap->bytesPerRow) * bitmap->height) << c.side;
    }
}

TEST(PDFPage, GivesTheTextLayerInReadingOrderWithoutAPageBreakMark) {
    std::unique_ptr<PDFDocument> document = PDFDocument::open(makeTestPDF(
        postscriptPages({{"Primera linea", "Segunda linea"}, {"Otra pagina"}})));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->page(0)->string().value_or("none"), "Primera linea\nSegunda linea");
    EXPECT_EQ(document->page(1)->string().value_or("none"), "Otra pagina");
    EXPECT_FALSE(document->page(2));
}

}  // namespace
}  // namespace platform
