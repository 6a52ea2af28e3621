// The PDF layer on documents made by Ghostscript: reading and drawing pages,
// and stopping both at a deadline.

#include "platform/pdf_document.h"

#include "test_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace sidecar_platform {
namespace {

// One page that shows a 1-bit image of side × side pixels over the whole page.
std::string imagePagePDF(int side) {
    // Each row of a 1-bit image fills whole bytes, so the width is rounded up: 2000 pixels take
    // 250 bytes, 10001 take 1251 with seven bits unused.
    const std::string bytes = std::to_string((side + 7) / 8);
    const std::string size = std::to_string(side);
    // The image procedure hands back the same string for each row. PostScript creates strings
    // filled with zeros, so every sample is 0, which is black. The negative height in the matrix
    // puts the first row at the top.
    return makeTestPDF("%!PS\n/row " + bytes + " string def\n612 792 scale\n" + size + " " + size + " 1 [" + size +
                       " 0 0 -" + size + " 0 " + size + "] {row} image showpage\n");
}

TEST(PDFPage, DrawsPagesOfSmallAndLargeImages) {
    const struct { int side; } cases[] = {{2000}, {10001}};
    for (const auto& c : cases) {
        std::unique_ptr<PDFDocument> document = PDFDocument::open(imagePagePDF(c.side));
        ASSERT_TRUE(document) << c.side;
        std::unique_ptr<PDFPage> page = document->page(0);
        ASSERT_TRUE(page) << c.side;
        std::optional<GrayBitmap> bitmap = page->thumbnail(1600, 2200, Deadline::max());
        ASSERT_TRUE(bitmap) << c.side;
        // thumbnail scales by the smaller of the two ratios, so a height of exactly 2200 means the
        // height was the tighter limit. This rests on the page size makeTestPDF gives: a 612 × 792
        // page would be held by its width and come out about 2071 high.
        EXPECT_EQ(bitmap->height, 2200) << c.side;
        EXPECT_LE(bitmap->width, 1600) << c.side;
        // Rows are padded to a multiple of 4 bytes, so the row size can exceed the width, and the
        // pixel count below has to use the row size.
        EXPECT_GE(bitmap->bytesPerRow, bitmap->width) << c.side;
        EXPECT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(bitmap->bytesPerRow) * bitmap->height) << c.side;
    }
}

TEST(PDFPage, GivesTheTextLayerInReadingOrderWithoutAPageBreakMark) {
    std::unique_ptr<PDFDocument> document =
        PDFDocument::open(makeTestPDF(postscriptPages({{"Primera linea", "Segunda linea"}, {"Otra pagina"}})));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2);
    // The final line break is stripped by string(), so only the one between the lines remains.
    EXPECT_EQ(document->page(0)->string(Deadline::max()).value_or("none"), "Primera linea\nSegunda linea");
    EXPECT_EQ(document->page(1)->string(Deadline::max()).value_or("none"), "Otra pagina");
    // Indexes start at 0, so 2 is the first one past a document of two pages.
    EXPECT_FALSE(document->page(2));
}

// One page that draws count letters, each with an operation of its own.
std::string manyOperationsPDF(int count) {
    // Letters stand 5 points apart in rows of 100. For the last of 5000, index 4999, x is 99 * 5 +
    // 40 = 535 and y is 49 * 5 + 100 = 345.
    return makeTestPDF("%!PS\n/Helvetica findfont 4 scalefont setfont\n0 1 " + std::to_string(count - 1) +
                       " { dup 100 mod 5 mul 40 add exch 100 idiv 5 mul 100 add moveto (x) show } for showpage\n");
}

// Poppler asks the stop test only between some operations, so the page needs many of them for a
// passed deadline to be noticed.
TEST(PDFPage, StopsReadingAndDrawingAtADeadlineThatHasPassed) {
    std::unique_ptr<PDFDocument> document = PDFDocument::open(manyOperationsPDF(5000));
    ASSERT_TRUE(document);
    std::unique_ptr<PDFPage> page = document->page(0);
    ASSERT_TRUE(page);
    const std::optional<std::string> text = page->string(Deadline::max());
    ASSERT_TRUE(text);
    // Only the letters are counted, since the text layer may also hold spaces and line breaks.
    EXPECT_EQ(std::count(text->begin(), text->end(), 'x'), 5000);
    EXPECT_TRUE(page->thumbnail(400, 550, Deadline::max()));
    // The steady clock never runs backwards, so the first look at it already finds this deadline
    // passed. The unlimited runs above show that the missing results below come from the deadline
    // and not from the page.
    const Deadline passed = std::chrono::steady_clock::now();
    EXPECT_FALSE(page->string(passed));
    EXPECT_FALSE(page->thumbnail(400, 550, passed));
}

TEST(PDFPage, ReadsEveryCharacterOfADensePage) {
    // 300 lines of 100 letters, each line one word.
    std::unique_ptr<PDFDocument> document = PDFDocument::open(makeTestPDF(
        "%!PS\n/Courier findfont 2 scalefont setfont\n/line 100 string def\n0 1 99 { line exch 120 put } for\n"
        "0 1 299 { 2.5 mul 30 add 20 exch moveto line show } for showpage\n"));
    ASSERT_TRUE(document);
    const std::optional<std::string> text = document->page(0)->string(Deadline::max());
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), 'x'), 30000);
    // 300 lines have 299 breaks between them, the last one being stripped.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 299);
}

// A page filled with a tiling pattern whose cells are a hundredth of a point
// wide (5 billion of them), under a word.
std::string finePatternPDF() {
    // The objects refer to each other by their place in this list, counted from 1, so inserting
    // one means renumbering the references. The fill comes before the word in the content stream,
    // which leaves the word on top.
    return handMadePDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << /P 5 0 R >> "
        "/Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
        pdfStream("", "/Pattern cs /P scn 0 0 612 792 re f " + pdfWordAtTop("Teselas")),
        pdfStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 0.01] "
                  "/XStep 0.01 /YStep 0.01 /Resources << >>",
                  "0 0 0.005 0.005 re f"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

TEST(PDFPage, PassesOverTheCellsOfAFinePatternWhenReadingAndDrawing) {
    std::unique_ptr<PDFDocument> document = PDFDocument::open(finePatternPDF());
    ASSERT_TRUE(document);
    std::unique_ptr<PDFPage> page = document->page(0);
    ASSERT_TRUE(page);
    // Comparing the optional directly also fails when there is no text.
    EXPECT_EQ(page->string(Deadline::max()), "Teselas");
    // There is no deadline here, so only the cell limit keeps the drawing short: 61,200 × 79,200
    // cells are far more than the 4,000,000 that are still tiled.
    EXPECT_TRUE(page->thumbnail(1600, 2200, Deadline::max()));
}

// A form of two pages: page 1 shows "Uno" and a filled text field whose
// appearance shows "Campo relleno" below it; page 2 shows "Dos" and has no
// annotations.
std::string formPDF() {
    // Object 8 is both the form field and its widget annotation, hence its place in /Fields and in
    // the /Annots of page 1. Object 9 is the appearance stream that holds the text to be drawn.
    return handMadePDF({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R /Annots [8 0 R] >>",
        pdfStream("", pdfWordAtTop("Uno")),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 7 0 R >>",
        pdfStream("", pdfWordAtTop("Dos")),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Campo relleno) /Rect [72 600 272 630] /P 3 0 R "
        "/F 4 /AP << /N 9 0 R >> >>",
        pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /F1 5 0 R >> >>",
                  "BT /F1 12 Tf 2 10 Td (Campo relleno) Tj ET"),
    });
}

TEST(PDFPage, ReadsTheAnnotationsOfAPageAsPdftotextDoes) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("form-" + std::to_string(getpid()) + ".pdf");
    const std::string bytes = formPDF();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // pdftotextPage reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    std::unique_ptr<PDFDocument> document = PDFDocument::open(bytes);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->page(0)->string(Deadline::max()).value_or("none"), "Uno\n\nCampo relleno");
    // Page 1 takes the path in displayPage that loads and draws annotations; page 2, without
    // /Annots, takes the early return.
    for (int index = 0; index < 2; ++index)
        EXPECT_EQ(document->page(index)->string(Deadline::max()).value_or("none"), pdftotextPage(path, index + 1))
            << index;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace sidecar_platform
