// The HTML readers of web research (page text, title, links) on hostile
// pages, made of one unclosed start tag repeated, next to ordinary pages of
// the same size; the throughput on an ordinary 8 MB page; link extraction of
// a 4 MB page, which stops at the sixtieth link; and the peak memory of
// reading an 8 MB page as "webRead" does, measured in a child process.

#include "platform/url.h"
#include "research/html_text.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr std::size_t kPageCap = 8'000'000;

const sidecar_platform::URL& base() {
    static const sidecar_platform::URL url = *sidecar_platform::URL::parse("https://example.com/blog/post.html");
    return url;
}

// A page of articles with text, entities, markup, links, scripts and styles.
std::string ordinaryPage(std::size_t bytes) {
    std::string page;
    page.reserve(bytes + 1024);
    page +=
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Noticias &amp; notas</title>"
        "<style>body { margin: 0 } .post > p { color: #333 }</style></head><body>\n";
    for (std::size_t n = 0; page.size() < bytes; ++n) {
        const std::string number = std::to_string(n);
        page += "<div class=\"post\" id=\"p" + number + "\"><h2>Artículo " + number +
                "</h2>\n<p>Texto de ejemplo con <b>negrita</b>, acentos (áéíóú, ñ) y entidades&nbsp;como &amp; "
                "o &lt;etiqueta&gt;; &quot;citas&quot; y &#39;apóstrofos&#39;.\tMás texto\r\n en otra línea.</p>\n"
                "<a href=\"/articulo/" +
                number + "?a=1&amp;b=2\" class=\"more\">Leer el artículo " + number + "</a> <script>var n = " + number +
                "; if (n > 1) { document.title = '<b>'; }</script>\n"
                "<ul><li>uno</li><li>dos</li></ul><!-- fin > del artículo --></div>\n";
    }
    page.resize(bytes);
    return page;
}

std::string repeatedTag(std::string_view tag, std::size_t bytes) {
    std::string page;
    page.reserve(bytes + tag.size());
    while (page.size() < bytes) page += tag;
    page.resize(bytes);
    return page;
}

double milliseconds(const std::function<void()>& work) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The three readers as "webRead" calls them on one page.
void readPage(const std::string& page) {
    const std::optional<std::string> title = titleElementContent(page);
    if (title) htmlToText(*title);
    htmlToText(page);
    extractPageLinks(page, base());
}

struct Times {
    double text;
    double title;
    double links;
};

Times timesOf(const std::string& page) {
    return {milliseconds([&] { htmlToText(page); }), milliseconds([&] { titleElementContent(page); }),
            milliseconds([&] { extractPageLinks(page, base()); })};
}

void printHostileAndOrdinary(const char* name, std::string_view tag, std::size_t bytes) {
    const std::string hostile = repeatedTag(tag, bytes);
    const std::string ordinary = ordinaryPage(bytes);
    const Times h = timesOf(hostile);
    const Times o = timesOf(ordinary);
    std::printf("%-26s %9zu  %9.2f %9.2f %9.2f   %9.2f %9.2f %9.2f\n", name, bytes, h.text, h.title, h.links, o.text,
                o.title, o.links);
}

long maxResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// In a child process: the peak resident memory that reading the page adds,
// the page included, against the size of the page.
void printPeakMemory(const char* name, const std::function<std::string()>& makePage) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        readPage(ordinaryPage(4096));  // ICU data and the allocator's first arenas
        const long before = maxResidentKilobytes();
        const std::string page = makePage();
        const long withPage = maxResidentKilobytes();
        readPage(page);
        const long after = maxResidentKilobytes();
        const double pageMiB = static_cast<double>(page.size()) / (1 << 20);
        std::printf(
            "%-26s page %6.2f MiB  resident with page +%6.2f MiB  peak while reading +%6.2f MiB = %.2f x page\n", name,
            pageMiB, (withPage - before) / 1024.0, (after - before) / 1024.0, (after - before) / 1024.0 / pageMiB);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main() {
    // First, while the parent holds no large page the children would inherit.
    printPeakMemory("ordinary 8,000,000 bytes", [] { return ordinaryPage(kPageCap); });
    printPeakMemory("<style> to the cap", [] { return repeatedTag("<style>", kPageCap); });
    printPeakMemory("<a href=\" to the cap", [] { return repeatedTag("<a href=\"", kPageCap); });

    std::printf(
        "\nTimes in ms (best of 3).                          hostile page                    ordinary page of the same "
        "size\n");
    std::printf("%-26s %9s  %9s %9s %9s   %9s %9s %9s\n", "page", "bytes", "text", "title", "links", "text", "title",
                "links");
    printHostileAndOrdinary("16,000 <style>", "<style>", 16000 * 7);
    printHostileAndOrdinary("16,000 <title>", "<title>", 16000 * 7);
    printHostileAndOrdinary("16,000 <a href=\"", "<a href=\"", 16000 * 9);
    printHostileAndOrdinary("<style> to the cap", "<style>", kPageCap);
    printHostileAndOrdinary("<title> to the cap", "<title>", kPageCap);
    printHostileAndOrdinary("<a href=\" to the cap", "<a href=\"", kPageCap);

    const std::string ordinary = ordinaryPage(kPageCap);
    const double megabytes = static_cast<double>(ordinary.size()) / 1e6;
    const double text = milliseconds([&] { htmlToText(ordinary); });
    const double whole = milliseconds([&] { readPage(ordinary); });
    std::printf("\nOrdinary 8,000,000-byte page: text %.1f ms = %.0f MB/s; title, text and links %.1f ms = %.0f MB/s\n",
                text, megabytes / (text / 1000), whole, megabytes / (whole / 1000));

    const std::string fourMegabytes = ordinaryPage(4'000'000);
    std::size_t links = 0;
    const double linkTime = milliseconds([&] { links = extractPageLinks(fourMegabytes, base()).size(); });
    std::printf("Links of an ordinary 4,000,000-byte page: %zu links in %.3f ms\n", links, linkTime);
    return 0;
}
