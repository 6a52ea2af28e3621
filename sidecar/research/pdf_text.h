#pragma once

// The plain text of a PDF document for the assistant: the text layer of each
// page, or the text recognised in a rendering of a page that has none.

#include <cstddef>
#include <string>

// The most characters a PDF's text holds.
inline constexpr std::size_t kMaxPDFTextCharacters = 150000;

struct PDFText {
    std::string text;
    // The text is not the whole document's: it was cut at
    // kMaxPDFTextCharacters, or the document has more pages than are read.
    bool partial = false;
};

// Reads at most the first 100 pages, stopping once the text passes
// kMaxPDFTextCharacters characters. Each page that gave text is preceded by
// "\n[Página N]\n"; pages without text are named in a closing "[Páginas sin
// texto reconocible: ...]" note, and a longer document gets "[Documento
// parcial: se han leído las primeras 100 páginas]". The text is cut to
// kMaxPDFTextCharacters; it is empty when the document cannot be opened, is
// locked or gave no text. Line breaks are the only control characters in it.
// Pages are read several at once, each in a worker process under a memory
// limit and within half a minute; a page whose worker runs out of either, or
// crashes, is a page without text. Pages not begun within a minute and a half
// are named with those without text. Never fails.
PDFText readPDFText(std::string bytes);
