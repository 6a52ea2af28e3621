#pragma once

// The plain text of a PDF document for the assistant: the text layer of each
// page, or the text recognised in a rendering of a page that has none.

#include <chrono>
#include <string>

// Reads at most the first 100 pages, stopping once the text passes 150000
// characters. Each page that gave text is preceded by "\n[Página N]\n"; pages
// without text are named in a closing "[Páginas sin texto reconocible: ...]"
// note, and a longer document gets "[Documento parcial: se han leído las
// primeras 100 páginas]". The result is cut to 150000 characters; it is empty
// when the document cannot be opened, is locked or gave no text. Line breaks
// are the only control characters in it. Pages are read for at most a minute:
// the reading or recognition of a page still going then is stopped, and that
// page and the pages left are named with those without text. Never fails.
std::string readPDFText(std::string bytes);

// As above with another time for reading pages: once budget has passed, the
// page being read is stopped and the pages left are not read.
std::string readPDFText(std::string bytes, std::chrono::steady_clock::duration budget);
