#pragma once

// PDF documents as the sidecar's code reads them: open from bytes, locked or
// not, page count, the text layer of a page and a rendering of a page for text
// recognition. Backed by poppler's core library (poppler-cpp can neither
// bound nor stop a reading or a rendering); its diagnostics are silenced (the sidecar
// writes nothing to standard error).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sidecar_platform {

// The time by which a page's reading or drawing must be over: poppler is
// stopped between the operations of the page once it has passed.
using Deadline = std::chrono::steady_clock::time_point;

// An 8-bit gray image, rows top to bottom.
struct GrayBitmap {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    int pixelsPerInch = 72;
    std::vector<std::uint8_t> pixels;
};

class PDFPage {
public:
    virtual ~PDFPage() = default;
    // The page's text layer (UTF-8) in reading order, lines separated by a
    // line break and blocks by an empty line, or none when it has none or its
    // reading was stopped at the deadline. The cells of tiling patterns are
    // not read.
    virtual std::optional<std::string> string(Deadline deadline) const = 0;
    // The page's media box drawn to fit within width × height points, or none
    // when it cannot be drawn or its drawing was stopped at the deadline. A
    // tiling pattern fill of millions of cells is left out. Neither reading
    // nor drawing bounds its memory, nor the time of one operation (a drawn
    // image is decoded in full): run them where the system bounds both.
    virtual std::optional<GrayBitmap> thumbnail(int width, int height, Deadline deadline) const = 0;
};

class PDFDocument {
public:
    virtual ~PDFDocument() = default;
    // None when the bytes are no readable PDF document.
    static std::unique_ptr<PDFDocument> open(std::string bytes);
    // Encrypted and not unlocked.
    virtual bool isLocked() const = 0;
    virtual int pageCount() const = 0;
    // None when there is no page at the index. A page does not outlive its
    // document, and a document's pages are read one at a time.
    virtual std::unique_ptr<PDFPage> page(int index) const = 0;
};

}  // namespace sidecar_platform
