#include "platform/text_recognition.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace sidecar_platform {
namespace {

// Tesseract's OpenMP parallel sections make one page several times slower
// on a busy machine; one thread is also what the request thread expects.
void limitOpenMPToOneThread() {
    using SetNumThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetNumThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

// Tesseract's data names for the platform's language codes.
std::string tesseractLanguages(const std::vector<std::string>& languages) {
    std::string joined;
    for (const std::string& language : languages) {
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

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
    bool ready = false;
};

TextRecognizer::TextRecognizer(const std::vector<std::string>& languages) : engine_(std::make_unique<Engine>()) {
    limitOpenMPToOneThread();
    engine_->api.SetVariable("debug_file", "/dev/null");
    engine_->ready = engine_->api.Init(nullptr, tesseractLanguages(languages).c_str(), tesseract::OEM_LSTM_ONLY) == 0;
    if (engine_->ready) engine_->api.SetVariable("debug_file", "/dev/null");
}

TextRecognizer::~TextRecognizer() {
    if (engine_->ready) engine_->api.End();
}

std::optional<std::vector<std::string>> TextRecognizer::recognize(const GrayBitmap& bitmap, Deadline deadline) {
    if (!engine_->ready || bitmap.pixels.empty()) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(static_cast<int32_t>(std::min<std::chrono::milliseconds::rep>(left.count(), INT32_MAX)));
    tesseract::TessBaseAPI& api = engine_->api;
    api.SetImage(bitmap.pixels.data(), bitmap.width, bitmap.height, 1, bitmap.bytesPerRow);
    api.SetSourceResolution(bitmap.pixelsPerInch);
    if (api.Recognize(&monitor) != 0 || monitor.deadline_exceeded()) {
        api.Clear();
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
    if (line) {
        do {
            std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            std::string candidate = withoutTrailingLineBreaks(text.get());
            if (!candidate.empty()) lines.push_back(std::move(candidate));
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

}  // namespace sidecar_platform
