#pragma once

// PDF documents for tests, made from PostScript with Ghostscript: text PDFs
// (pdfwrite, with a text layer) and scans (pdfimage8 at 300 dpi, pages that
// are images only); or written object by object, for structures Ghostscript
// does not write.

#include <filesystem>
#include <string>
#include <vector>

enum class TestPDFKind { text, scan };

// The PDF bytes of the PostScript program; throws std::runtime_error when
// Ghostscript fails.
std::string makeTestPDF(const std::string& postscript, TestPDFKind kind = TestPDFKind::text,
                        const std::string& extraOption = "");

// PostScript that shows each line of each page in 11-point Helvetica, top to
// bottom (ASCII text; parentheses and backslashes are escaped).
std::string postscriptPages(const std::vector<std::vector<std::string>>& pages);

// poppler's pdftotext on one page of the file (numbered from 1), without the
// page's closing form feed and line breaks: a second reading of a PDF.
std::string pdftotextPage(const std::filesystem::path& path, int number);

// A PDF of the objects, numbered from 1 in order (object 1 is the catalog),
// with its cross-reference table.
std::string handMadePDF(const std::vector<std::string>& objects);

// A stream object of the dictionary entries and the body.
std::string pdfStream(const std::string& entries, const std::string& body);

// A content stream that shows the word in 12-point font /F1 near the top of the page.
std::string pdfWordAtTop(const std::string& word);

std::string repeated(const std::string& text, int times);

// Two-page documents whose first page shows the word "Uno" and whose second
// page is hostile to a reader without bounds on memory and time.
struct HostilePDF {
    const char* name;
    std::string bytes;
};
// A path of 20000 corner-to-corner segments and no text; an image whose
// dictionary says 100 × 100 around a progressive JPEG that says 30000 ×
// 30000; a shading whose function runs 8000 operations at each point; a
// widget at the end of a chain of 5000 form fields (built when any page of the
// document is read, the first one too).
std::vector<HostilePDF> hostilePDFs();
