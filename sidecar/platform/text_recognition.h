#pragma once

// Text recognition on a gray bitmap, accurate and with language correction:
// the text lines seen, in reading order, each as its best candidate string,
// or none when the recogniser cannot run (for example, a language's data or
// the library is missing). Backed by Tesseract (LSTM engine, dictionaries
// on), loaded when the first recogniser is made; its OpenMP threads are
// limited to one and its diagnostics are silenced.

#include "platform/pdf_document.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sidecar_platform {

class TextRecognizer {
public:
    // languages as two-letter codes ("es", "en"), in order of preference.
    explicit TextRecognizer(const std::vector<std::string>& languages);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // The best candidate of each observed line, in order; none when the
    // recogniser could not run or was stopped at the deadline.
    std::optional<std::vector<std::string>> recognize(const GrayBitmap& bitmap, Deadline deadline);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace sidecar_platform
