#include "platform/pdf_document.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform {
namespace {

void ignoreDiagnostic(const std::string&, void*) {}

void silencePoppler() {
    static const bool silenced = [] {
        poppler::set_debug_error_function(ignoreDiagnostic, nullptr);
        return true;
    }();
    (void)silenced;
}

class PopplerPage final : public PDFPage {
public:
    explicit PopplerPage(std::unique_ptr<poppler::page> page) : page_(std::move(page)) {}

    std::optional<std::string> string() const override {
        poppler::byte_array utf8 = page_->text().to_utf8();
        if (utf8.empty()) return std::nullopt;
        return std::string(utf8.begin(), utf8.end());
    }

    std::optional<GrayBitmap> thumbnail(int width, int height) const override {
        const poppler::rectf box = page_->page_rect(poppler::media_box);
        if (box.width() <= 0 || box.height() <= 0) return std::nullopt;
        const double scale = std::min(width / box.width(), height / box.height());
        const double resolution = 72.0 * scale;
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_gray8);
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        poppler::image image = renderer.render_page(page_.get(), resolution, resolution);
        if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
        GrayBitmap bitmap;
        bitmap.width = image.width();
        bitmap.height = image.height();
        bitmap.bytesPerRow = image.bytes_per_row();
        bitmap.pixelsPerInch = static_cast<int>(resolution);
        const auto* data = reinterpret_cast<const std::uint8_t*>(image.const_data());
        bitmap.pixels.assign(data, data + static_cast<std::size_t>(bitmap.bytesPerRow) * bitmap.height);
        return bitmap;
    }

private:
    std::unique_ptr<poppler::page> page_;
};

class PopplerDocument final : public PDFDocument {
public:
    explicit PopplerDocument(std::unique_ptr<poppler::document> document) : document_(std::move(document)) {}

    bool isLocked() const override { return document_->is_locked(); }
    int pageCount() const override { return document_->pages(); }

    std::unique_ptr<PDFPage> page(int index) const override {
        std::unique_ptr<poppler::page> page(document_->create_page(index));
        if (!page) return nullptr;
        return std::make_unique<PopplerPage>(std::move(page));
    }

private:
    std::unique_ptr<poppler::document> document_;
};

}  // namespace

std::unique_ptr<PDFDocument> PDFDocument::open(std::string bytes) {
    silencePoppler();
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    // The document takes the bytes over and keeps them as long as it lives.
    poppler::byte_array data(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&data));
    if (!document) return nullptr;
    return std::make_unique<PopplerDocument>(std::move(document));
}

}  // namespace platform
