#include "research/pdf_text.h"

#include "platform/pdf_document.h"
#include "platform/text_recognition.h"
#include "research/html_text.h"
#include "host/unicode_text.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxPages = 100;
constexpr std::size_t kMaxCharacters = 150000;
constexpr int kThumbnailWidth = 1600;
constexpr int kThumbnailHeight = 2200;
// Recognising a page takes seconds; a document of many pages without text
// must not hold the request thread for minutes.
constexpr std::chrono::seconds kPageReadingBudget{60};

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The text recognised in a rendering of the page; empty when it cannot be
// drawn or recognised. The recogniser is made on first use and serves the
// rest of the document.
std::string recognizedText(const sidecar_platform::PDFPage& page,
                           std::unique_ptr<sidecar_platform::TextRecognizer>& recognizer,
                           sidecar_platform::Deadline deadline) {
    std::optional<sidecar_platform::GrayBitmap> bitmap = page.thumbnail(kThumbnailWidth, kThumbnailHeight, deadline);
    if (!bitmap) return "";
    if (!recognizer)
        recognizer = std::make_unique<sidecar_platform::TextRecognizer>(std::vector<std::string>{"es", "en"});
    std::optional<std::vector<std::string>> lines = recognizer->recognize(*bitmap, deadline);
    if (!lines) return "";
    return joinedLines(*lines);
}

// The code point at text[i] (UTF-8) is a control character other than the
// line break: C0, DEL or C1. Their length in bytes, or 0.
std::size_t controlCharacterLength(const std::string& text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return 1;
    if (byte == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

// Page text for the model: line breaks are the only control characters it
// keeps (a text layer can map glyphs to any code point, tabs and form feeds
// included).
std::string withoutControlCharacters(std::string text) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = controlCharacterLength(text, i)) {
            i += length;
            continue;
        }
        text[kept++] = text[i++];
    }
    text.resize(kept);
    return text;
}

}  // namespace

std::string readPDFText(std::string bytes) { return readPDFText(std::move(bytes), kPageReadingBudget); }

std::string readPDFText(std::string bytes, std::chrono::steady_clock::duration budget) {
    const sidecar_platform::Deadline deadline = std::chrono::steady_clock::now() + budget;
    std::unique_ptr<sidecar_platform::PDFDocument> document = sidecar_platform::PDFDocument::open(std::move(bytes));
    if (!document || document->isLocked()) return "";

    std::string text;
    // Characters are counted only once the text has more bytes than the
    // limit has characters (a character is at least one byte), piece by
    // piece from then on.
    std::size_t characters = 0;
    std::size_t countedBytes = 0;
    std::vector<int> unreadablePages;
    std::unique_ptr<sidecar_platform::TextRecognizer> recognizer;
    const int pageCount = document->pageCount();
    const int pagesToRead = std::min(pageCount, kMaxPages);
    for (int index = 0; index < pagesToRead; ++index) {
        if (std::chrono::steady_clock::now() >= deadline) {
            for (int left = index; left < pagesToRead; ++left) unreadablePages.push_back(left + 1);
            break;
        }
        std::unique_ptr<sidecar_platform::PDFPage> page = document->page(index);
        if (!page) continue;
        std::string pageText = withoutControlCharacters(page->string(deadline).value_or(""));
        if (trimWhiteSpaceAndNewlines(pageText).empty())
            pageText = withoutControlCharacters(recognizedText(*page, recognizer, deadline));
        if (trimWhiteSpaceAndNewlines(pageText).empty()) {
            unreadablePages.push_back(index + 1);
            continue;
        }
        text += "\n[Página " + std::to_string(index + 1) + "]\n";
        text += pageText;
        if (text.size() <= kMaxCharacters) continue;
        characters += characterCountUpTo(std::string_view(text).substr(countedBytes), kMaxCharacters + 1);
        countedBytes = text.size();
        if (characters > kMaxCharacters) break;
    }

    if (!text.empty() && !unreadablePages.empty()) {
        text += "\n[Páginas sin texto reconocible: ";
        for (std::size_t i = 0; i < unreadablePages.size(); ++i) {
            if (i > 0) text += ", ";
            text += std::to_string(unreadablePages[i]);
        }
        text += "]";
    }
    if (!text.empty() && pageCount > kMaxPages)
        text += "\n[Documento parcial: se han leído las primeras 100 páginas]";
    if (text.size() <= kMaxCharacters) return text;
    return std::string(characterPrefix(text, kMaxCharacters));
}
