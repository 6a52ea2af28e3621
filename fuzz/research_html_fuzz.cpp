// Differential fuzz target: the HTML text, title and link readers against the
// regular expressions they follow, run on ICU's backtracking matcher. Any
// difference aborts. Inputs are bytes, valid UTF-8 or not; the comparison is
// made on inputs small enough for the backtracking matcher, and a repetition
// of some inputs checks that the readers' time stays linear.

#include "html_text_patterns.h"
#include "linear_time.h"
#include "platform/url.h"
#include "research/html_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxComparedBytes = 2048;

const sidecar_platform::URL& base() {
    static const sidecar_platform::URL url = *sidecar_platform::URL::parse("https://example.com/dir/page.html?q=1");
    return url;
}

void readAll(std::string_view html) {
    htmlToText(html);
    titleElementContent(html);
    extractPageLinks(html, base());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    if (size <= kMaxComparedBytes) {
        namespace patterns = patterns;
        if (htmlToText(html) != patterns::htmlToText(html)) std::abort();
        if (titleElementContent(html) != patterns::titleElementContent(html)) std::abort();
        if (extractPageLinks(html, base()) != patterns::extractPageLinks(html, base())) std::abort();
    }
    if (fuzzing::repeatsInput(html)) fuzzing::requireLinearTime(fuzzing::repeated(html), readAll);
    return 0;
}
