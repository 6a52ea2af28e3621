// Fuzz target: small PDF documents through the PDF layer as a page worker
// reads them: open, lock state, page count, the text layer and a small
// drawing of the first pages, for crashes, memory errors and results. The
// memory and time of a page are bounded by the worker's process, not here:
// inputs are capped at 64 KB and three pages are read at 200 × 275 points,
// each stopped after a quarter of a second, so that most inputs stay within
// seconds. A text layer is never empty and ends in no line break; a drawing
// fits its box and holds every row it claims.

#include "platform/pdf_document.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    std::unique_ptr<sidecar_platform::PDFDocument> document =
        sidecar_platform::PDFDocument::open(std::string(reinterpret_cast<const char*>(data), size));
    if (!document || document->isLocked()) return 0;
    const int pages = std::min(document->pageCount(), 3);
    const auto inAQuarterSecond = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(250); };
    for (int index = 0; index < pages; ++index) {
        std::unique_ptr<sidecar_platform::PDFPage> page = document->page(index);
        if (!page) continue;
        if (std::optional<std::string> text = page->string(inAQuarterSecond())) {
            if (text->empty() || text->back() == '\n') std::abort();
        }
        if (std::optional<sidecar_platform::GrayBitmap> bitmap = page->thumbnail(200, 275, inAQuarterSecond())) {
            // Rounding of the drawing's size may add one pixel.
            if (bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > 201 || bitmap->height > 276 ||
                bitmap->bytesPerRow < bitmap->width ||
                bitmap->pixels.size() != static_cast<std::size_t>(bitmap->bytesPerRow) * bitmap->height)
                std::abort();
        }
    }
    return 0;
}

// Drawing a page with a font the document does not embed makes poppler ask
// fontconfig, whose process-wide configuration is never released.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
