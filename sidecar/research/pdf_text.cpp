#include "research/pdf_text.h"

#include "platform/pdf_document.h"
#include "platform/text_recognition.h"
#include "research/html_text.h"
#include "host/unicode_text.h"

#include <memory>
#include <vector>

namespace BrowserResearch {
namespace {

constexpr int kMaxPages = 100;
constexpr std::size_t kMaxCharacters = 150000;
constexpr int kThumbnailWidth = 1600;
constexpr int kThumbnailHeight = 2200;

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
std::string recognizedText(const platform::PDFPage& page, std::unique_ptr<platform::TextRecognizer>& recognizer) {
    std::optional<platform::GrayBitmap> bitmap = page.thumbnail(kThumbnailWidth, kThumbnailHeight);
    if (!bitmap) return "";
    if (!recognizer) recognizer = std::make_unique<platform::TextRecognizer>(std::vector<std::string>{"es", "en"});
    std::optional<std::vector<std::string>> lines = recognizer->recognize(*bitmap);
    if (!lines) return "";
    return joinedLines(*lines);
}

}  // namespace

std::string readPDFText(std::string bytes) {
    std::unique_ptr<platform::PDFDocument> document = platform::PDFDocument::open(std::move(bytes));
    if (!document || document->isLocked()) return "";

    std::string text;
    std::size_t characters = 0;  // of text, counted piece by piece
    std::vector<int> unreadablePages;
    std::unique_ptr<platform::TextRecognizer> recognizer;
    const int pageCount = document->pageCount();
    for (int index = 0; index < std::min(pageCount, kMaxPages); ++index) {
        std::unique_ptr<platform::PDFPage> page = document->page(index);
        if (!page) continue;
        std::string pageText = page->string().value_or("");
        if (trimWhiteSpaceAndNewlines(pageText).empty()) pageText = recognizedText(*page, recognizer);
        if (trimWhiteSpaceAndNewlines(pageText).empty()) {
            unreadablePages.push_back(index + 1);
            continue;
        }
        const std::string marker = "\n[Página " + std::to_string(index + 1) + "]\n";
        text += marker;
        text += pageText;
        characters += characterCountUpTo(marker, kMaxCharacters + 1) + characterCountUpTo(pageText, kMaxCharacters + 1);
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
    return std::string(characterPrefix(text, kMaxCharacters));
}

}  // namespace BrowserResearch
