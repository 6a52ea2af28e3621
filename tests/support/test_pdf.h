#pragma once

// PDF documents for tests, made from PostScript with Ghostscript: text PDFs
// (pdfwrite, with a text layer) and scans (pdfimage8 at 300 dpi, pages that
// are images only).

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
