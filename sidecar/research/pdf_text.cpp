#include "research/pdf_text.h"

#include "host/unicode_text.h"
#include "research/pdf_page_reading.h"

#include <chrono>
#include <vector>

namespace {

constexpr int kMaxPages = 100;
// Recognising a page takes seconds: pages are begun within this time, so
// that a document of many slow pages does not hold the request thread for
// minutes, while four workers read a 50-page scan whole.
constexpr std::chrono::seconds kDocumentTime{90};

}  // namespace

PDFText readPDFText(std::string bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kDocumentTime;
    std::unique_ptr<PDFPageReading> document = PDFPageReading::open(std::move(bytes), deadline);
    if (!document) return {};

    std::string text;
    // Characters are counted only once the text has more bytes than the
    // limit has characters (a character is at least one byte), piece by
    // piece from then on.
    std::size_t characters = 0;
    std::size_t countedBytes = 0;
    std::vector<int> unreadablePages;
    const int pageCount = document->pageCount();
    document->readPages(std::min(pageCount, kMaxPages), deadline, [&](int index, PDFPageReading::PageResult page) {
        if (!page) return true;
        if (page->empty()) {
            unreadablePages.push_back(index + 1);
            return true;
        }
        text += "\n[Página " + std::to_string(index + 1) + "]\n";
        text += *page;
        if (text.size() <= kMaxPDFTextCharacters) return true;
        characters += characterCountUpTo(std::string_view(text).substr(countedBytes), kMaxPDFTextCharacters + 1);
        countedBytes = text.size();
        return characters <= kMaxPDFTextCharacters;
    });

    if (text.empty()) return {};
    if (!unreadablePages.empty()) {
        text += "\n[Páginas sin texto reconocible: ";
        for (std::size_t i = 0; i < unreadablePages.size(); ++i) {
            if (i > 0) text += ", ";
            text += std::to_string(unreadablePages[i]);
        }
        text += "]";
    }
    const bool morePages = pageCount > kMaxPages;
    if (morePages) text += "\n[Documento parcial: se han leído las primeras 100 páginas]";
    if (text.size() < kMaxPDFTextCharacters) return {std::move(text), morePages};
    const std::string_view kept = characterPrefix(text, kMaxPDFTextCharacters);
    const bool cut = characterCountUpTo(kept, kMaxPDFTextCharacters) >= kMaxPDFTextCharacters;
    return {std::string(kept), morePages || cut};
}
