#include "platform/text_recognition.h"

#include <tesseract/capi.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace sidecar_platform {
namespace {

// Tesseract's C interface, taken from the library when the first recogniser
// is made: most documents have a text layer, and a page worker that reads
// one does not pay for loading Tesseract and the libraries it needs.
struct Tesseract {
    decltype(&TessBaseAPICreate) create;
    decltype(&TessBaseAPIDelete) destroy;
    decltype(&TessBaseAPISetVariable) setVariable;
    decltype(&TessBaseAPIInit2) init;
    decltype(&TessBaseAPISetImage) setImage;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution;
    decltype(&TessBaseAPIRecognize) recognize;
    decltype(&TessBaseAPIClear) clear;
    decltype(&TessBaseAPIGetIterator) lines;
    decltype(&TessResultIteratorNext) next;
    decltype(&TessResultIteratorGetUTF8Text) text;
    decltype(&TessResultIteratorDelete) deleteLines;
    decltype(&TessDeleteText) deleteText;
    // OpenMP's, from the libraries Tesseract needs; none when it has no OpenMP.
    void (*setNumThreads)(int);
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once per process; none when the library or one of its functions is missing.
const Tesseract* tesseract() {
    static const std::optional<Tesseract> loaded = []() -> std::optional<Tesseract> {
        void* library = dlopen(FENLOW_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return std::nullopt;
        Tesseract functions{};
        const bool bound = bind(library, "TessBaseAPICreate", functions.create) &&
                           bind(library, "TessBaseAPIDelete", functions.destroy) &&
                           bind(library, "TessBaseAPISetVariable", functions.setVariable) &&
                           bind(library, "TessBaseAPIInit2", functions.init) &&
                           bind(library, "TessBaseAPISetImage", functions.setImage) &&
                           bind(library, "TessBaseAPISetSourceResolution", functions.setSourceResolution) &&
                           bind(library, "TessBaseAPIRecognize", functions.recognize) &&
                           bind(library, "TessBaseAPIClear", functions.clear) &&
                           bind(library, "TessBaseAPIGetIterator", functions.lines) &&
                           bind(library, "TessResultIteratorNext", functions.next) &&
                           bind(library, "TessResultIteratorGetUTF8Text", functions.text) &&
                           bind(library, "TessResultIteratorDelete", functions.deleteLines) &&
                           bind(library, "TessDeleteText", functions.deleteText);
        if (!bound) {
            dlclose(library);
            return std::nullopt;
        }
        bind(library, "omp_set_num_threads", functions.setNumThreads);
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

// Tesseract's data names for the platform's language codes.
std::string tesseractLanguages(const std::vector<std::string>& languages) {
    std::string joined;
    for (const std::string& language : languages) {
        // Codes other than these two pass through unchanged: "es", "en" becomes "spa+eng".
        std::string name = language == "es" ? "spa" : language == "en" ? "eng" : language;
        if (!joined.empty()) joined += '+';
        joined += name;
    }
    return joined;
}

std::string withoutTrailingLineBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

// An initialised recogniser, or none (api null) when it cannot run.
struct TextRecognizer::Engine {
    const Tesseract* tesseract = nullptr;
    TessBaseAPI* api = nullptr;
};

TextRecognizer::TextRecognizer(const std::vector<std::string>& languages) : engine_(std::make_unique<Engine>()) {
    const Tesseract* t = tesseract();
    if (!t) return;
    // Tesseract's OpenMP parallel sections make one page several times
    // slower on a busy machine; one thread is also what the request thread expects.
    if (t->setNumThreads) t->setNumThreads(1);
    TessBaseAPI* api = t->create();
    t->setVariable(api, "debug_file", "/dev/null");
    if (t->init(api, nullptr, tesseractLanguages(languages).c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        t->destroy(api);
        return;
    }
    t->setVariable(api, "debug_file", "/dev/null");
    engine_->tesseract = t;
    engine_->api = api;
}

TextRecognizer::~TextRecognizer() {
    if (engine_->api) engine_->tesseract->destroy(engine_->api);
}

std::optional<std::vector<std::string>> TextRecognizer::recognize(const GrayBitmap& bitmap, Deadline deadline) {
    if (!engine_->api || bitmap.pixels.empty()) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The monitor is all in Tesseract's header; the library only reads it.
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(static_cast<int32_t>(std::min<std::chrono::milliseconds::rep>(left.count(), INT32_MAX)));
    const Tesseract& t = *engine_->tesseract;
    TessBaseAPI* api = engine_->api;
    t.setImage(api, bitmap.pixels.data(), bitmap.width, bitmap.height, 1, bitmap.bytesPerRow);
    t.setSourceResolution(api, bitmap.pixelsPerInch);
    if (t.recognize(api, &monitor) != 0 || monitor.deadline_exceeded()) {
        t.clear(api);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::unique_ptr<TessResultIterator, decltype(t.deleteLines)> line(t.lines(api), t.deleteLines);
    if (line) {
        do {
            std::unique_ptr<char, decltype(t.deleteText)> text(t.text(line.get(), tesseract::RIL_TEXTLINE),
                                                               t.deleteText);
            if (!text) continue;
            std::string candidate = withoutTrailingLineBreaks(text.get());
            if (!candidate.empty()) lines.push_back(std::move(candidate));
        } while (t.next(line.get(), tesseract::RIL_TEXTLINE));
    }
    t.clear(api);
    return lines;
}

}  // namespace sidecar_platform
