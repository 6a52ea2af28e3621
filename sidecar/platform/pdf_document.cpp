#include "platform/pdf_document.h"

#include <poppler/Annot.h>
#include <poppler/Error.h>
#include <poppler/ErrorCodes.h>
#include <poppler/Gfx.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>
#include <poppler/splash/SplashBitmap.h>

#include <algorithm>
#include <utility>

namespace sidecar_platform {
namespace {

// Installed as the error callback, it replaces poppler's default of printing to standard error.
void ignoreDiagnostic(ErrorCategory, Goffset, const char*) {}

// poppler's process-wide settings, made once before the first document.
void preparePoppler() {
    // The initialiser of a function-local static runs once, even when threads arrive together;
    // later calls do nothing.
    static const bool prepared = [] {
        globalParams = std::make_unique<GlobalParams>();
        globalParams->setTextEncoding("UTF-8");
        setErrorCallback(ignoreDiagnostic);
        return true;
    }();
    (void)prepared;
}

// Called back by TextOutputDev with the pointer it was constructed with, here the string being
// filled. Pieces are taken by length, not by a terminating zero.
void appendText(void* text, const char* piece, int length) {
    static_cast<std::string*>(text)->append(piece, static_cast<std::size_t>(length));
}

// Draws the page on the device as poppler's displayPage does, at the
// resolution, stopped when stop(data) says so, except that the annotations
// are loaded only when the page has some: poppler loads them with the
// document's whole form-field tree, which a hostile document makes deep enough
// to take minutes, and would do so for every page.
void displayPage(PDFDoc& document, int number, OutputDev& device, double resolution, bool useMediaBox, bool crop,
                 bool (*stop)(void*), void* data) {
    Page* page = document.getPage(number);
    if (!page) return;
    const std::unique_ptr<Gfx> gfx(page->createGfx(&device, resolution, resolution, 0, useMediaBox, crop, -1, -1, -1,
                                                   -1, false, stop, data, nullptr));
    Object contents = page->getContents();
    if (contents.isNull()) {
        device.dump();
    } else {
        gfx->saveState();
        gfx->display(&contents);
        gfx->restoreState();
    }
    const Object names = page->getAnnotsObject();
    if (!names.isArray() || names.arrayGetLength() == 0) return;
    const std::vector<Annot*>& annotations = page->getAnnots()->getAnnots();
    if (annotations.empty()) return;
    for (Annot* annotation : annotations) annotation->draw(gfx.get(), false);
    device.dump();
}

// A poppler output device bound by a deadline. Poppler asks its stop test
// between some of the operations of a page (not between operations it cannot
// run), and the loops that draw a form's operations, or a tiling pattern's
// cells, end only their own: the device also looks at the clock before each
// form, and passes over the forms still to come once the deadline has passed.
template <typename Device>
class DeadlineBoundDevice : public Device {
public:
    template <typename... Arguments>
    explicit DeadlineBoundDevice(Deadline deadline, Arguments&&... arguments)
        : Device(std::forward<Arguments>(arguments)...), deadline_(deadline) {}

    // The deadline had passed when the clock was last looked at.
    bool stopped() const { return stopped_; }

    // A new deadline, for the device's next page.
    void setDeadline(Deadline deadline) {
        deadline_ = deadline;
        stopped_ = false;
    }

    bool useDrawForm() override { return deadlinePassed(); }
    void drawForm(Ref) override {}

protected:
    bool deadlinePassed() {
        stopped_ = stopped_ || std::chrono::steady_clock::now() >= deadline_;
        return stopped_;
    }

private:
    Deadline deadline_;
    bool stopped_ = false;
};

// The text layer of a page, read up to its deadline. The cells of tiling
// patterns are not read: their text, if any, would come
// once per cell, and a page can ask for billions of cells.
class BoundedTextReading final : public DeadlineBoundDevice<TextOutputDev> {
public:
    // text_ is written only once a page is read, after its construction.
    explicit BoundedTextReading(Deadline deadline)
        : DeadlineBoundDevice(deadline, appendText, &text_, false, 0, false, false) {
        // Pages are read one at a time: no form feed after each.
        setTextPageBreaks(false);
    }

    static bool stop(void* reading) { return static_cast<BoundedTextReading*>(reading)->deadlinePassed(); }

    bool useTilingPatternFill() override { return true; }
    bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int, int, double,
                           double) override {
        return true;
    }

    // The text of the page (numbered from 1), every line and block ended by
    // a line break; none when its reading was stopped at the deadline.
    std::optional<std::string> pageText(PDFDoc& document, int number, Deadline deadline) {
        setDeadline(deadline);
        text_.clear();
        displayPage(document, number, *this, 72, false, true, stop, this);
        if (stopped()) return std::nullopt;
        return std::move(text_);
    }

private:
    std::string text_;
};

// The text layers of a document's pages, read one page at a time on one
// device, as pdftotext reads them: a new device for each page costs a
// good part of the reading of a page of text. A device stopped within a page
// is dropped, so that nothing the page left open reaches the next.
class DocumentTextReading {
public:
    explicit DocumentTextReading(PDFDoc* document) : document_(document) {}

    std::optional<std::string> pageText(int number, Deadline deadline) {
        if (!device_) {
            device_ = std::make_unique<BoundedTextReading>(deadline);
            if (!device_->isOk()) {
                device_.reset();
                return std::nullopt;
            }
        }
        std::optional<std::string> text = device_->pageText(*document_, number, deadline);
        if (!text) device_.reset();
        return text;
    }

private:
    PDFDoc* document_;
    std::unique_ptr<BoundedTextReading> device_;
};

// Splash tiles a pattern fill in a time that grows with its cells (48 million
// cells a tenth of a point wide take 4 s), and draws the cells one by one
// when it cannot tile them, as for a cell smaller than a pixel, with nothing
// to stop it in between. Fills of more cells than these are not drawn.
constexpr std::int64_t kMaxTiledPatternCells = 4'000'000;
constexpr std::int64_t kMaxPatternCellsDrawnOneByOne = 100'000;

// An 8-bit gray Splash drawing that gives up on a page at its deadline.
class BoundedPageDrawing final : public DeadlineBoundDevice<SplashOutputDev> {
public:
    BoundedPageDrawing(SplashColorPtr paper, Deadline deadline)
        : DeadlineBoundDevice(deadline, splashModeMono8, 4, false, paper) {}

    static bool stop(void* drawing) { return static_cast<BoundedPageDrawing*>(drawing)->deadlinePassed(); }

    // true when the fill is done or passed over; false lets poppler draw it cell by cell.
    bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* catalog, GfxTilingPattern* pattern, const double* matrix,
                           int x0, int y0, int x1, int y1, double xStep, double yStep) override {
        const std::int64_t cells = (static_cast<std::int64_t>(x1) - x0) * (static_cast<std::int64_t>(y1) - y0);
        if (cells > kMaxTiledPatternCells) return true;
        if (SplashOutputDev::tilingPatternFill(state, gfx, catalog, pattern, matrix, x0, y0, x1, y1, xStep, yStep))
            return true;
        return cells > kMaxPatternCellsDrawnOneByOne;
    }
};

class PopplerPage final : public PDFPage {
public:
    PopplerPage(PDFDoc* document, DocumentTextReading* textReading, int number)
        : document_(document), textReading_(textReading), number_(number) {}

    std::optional<std::string> string(Deadline deadline) const override {
        std::optional<std::string> text = textReading_->pageText(number_, deadline);
        if (!text) return std::nullopt;
        // Every line and every block ends in a line break; the last ones
        // separate nothing.
        while (!text->empty() && text->back() == '\n') text->pop_back();
        if (text->empty()) return std::nullopt;
        return text;
    }

    std::optional<GrayBitmap> thumbnail(int width, int height, Deadline deadline) const override {
        Page* page = document_->getPage(number_);
        if (!page || page->getMediaWidth() <= 0 || page->getMediaHeight() <= 0) return std::nullopt;
        const double scale = std::min(width / page->getMediaWidth(), height / page->getMediaHeight());
        const double resolution = 72.0 * scale;
        SplashColor paper;
        paper[0] = 0xFF;
        BoundedPageDrawing drawing(paper, deadline);
        drawing.setFontAntialias(true);
        drawing.setVectorAntialias(true);
        drawing.startDoc(document_);
        displayPage(*document_, number_, drawing, resolution, true, false, BoundedPageDrawing::stop, &drawing);
        SplashBitmap* image = drawing.getBitmap();
        if (drawing.stopped() || !image || image->getWidth() <= 0 || image->getHeight() <= 0) return std::nullopt;
        GrayBitmap bitmap;
        bitmap.width = image->getWidth();
        bitmap.height = image->getHeight();
        bitmap.bytesPerRow = image->getRowSize();
        bitmap.pixelsPerInch = static_cast<int>(resolution);
        const std::uint8_t* data = image->getDataPtr();
        bitmap.pixels.assign(data, data + static_cast<std::size_t>(bitmap.bytesPerRow) * bitmap.height);
        return bitmap;
    }

private:
    PDFDoc* document_;
    DocumentTextReading* textReading_;
    int number_;  // counted from 1
};

class PopplerDocument final : public PDFDocument {
public:
    // The document reads the bytes in place; they live as long as it does.
    explicit PopplerDocument(std::string bytes)
        : bytes_(std::move(bytes)),
          document_(std::make_unique<PDFDoc>(
              new MemStream(bytes_.data(), 0, static_cast<Goffset>(bytes_.size()), Object(objNull)))),
          textReading_(document_.get()) {}

    // Opened, or found encrypted (a locked document).
    bool isReadable() const { return document_->isOk() || document_->getErrorCode() == errEncrypted; }

    // open keeps only documents that are fine or encrypted, so for those, not fine means locked.
    bool isLocked() const override { return !document_->isOk(); }
    int pageCount() const override { return isLocked() ? 0 : document_->getNumPages(); }

    std::unique_ptr<PDFPage> page(int index) const override {
        if (isLocked() || index < 0 || index >= pageCount() || !document_->getPage(index + 1)) return nullptr;
        return std::make_unique<PopplerPage>(document_.get(), &textReading_, index + 1);
    }

private:
    const std::string bytes_;
    std::unique_ptr<PDFDoc> document_;
    // Changed by the reading of a page's text, as document_ is.
    mutable DocumentTextReading textReading_;
};

}  // namespace

std::unique_ptr<PDFDocument> PDFDocument::open(std::string bytes) {
    // Has to run before a PDFDoc is constructed, since poppler reads these settings while opening.
    preparePoppler();
    if (bytes.empty()) return nullptr;
    auto document = std::make_unique<PopplerDocument>(std::move(bytes));
    if (!document->isReadable()) return nullptr;
    return document;
}

}  // namespace sidecar_platform
