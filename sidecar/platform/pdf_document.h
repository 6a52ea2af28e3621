#pragma once

// PDF documents as the sidecar's code reads them: open from bytes, locked or
// not, page count, the text layer of a page and a rendering of a page for text
// recognition. Backed by poppler's core library (poppler-cpp can neither
// bound nor stop a rendering); its diagnostics are silenced (the sidecar
// writes nothing to standard error).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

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
    // line break and blocks by an empty line, or none when it has none.
    virtual std::optional<std::string> string() const = 0;
    // The page's media box drawn to fit within width × height points, or none
    // when it cannot be drawn or its images add up to more than 100 million
    // pixels (each is decoded in full wherever it is drawn).
    virtual std::optional<GrayBitmap> thumbnail(int width, int height) const = 0;
};

class PDFDocument {
public:
    virtual ~PDFDocument() = default;
    // None when the bytes are no readable PDF document.
    static std::unique_ptr<PDFDocument> open(std::string bytes);
    // Encrypted and not unlocked.
    virtual bool isLocked() const = 0;
    virtual int pageCount() const = 0;
    // None when there is no page at the index.
    virtual std::unique_ptr<PDFPage> page(int index) const = 0;
};

}  // namespace platform
