// Time of the sidecar's PDF text against poppler's pdftotext on the same
// 100-page text PDF made by Ghostscript. Each side is also timed on a 1-page
// file and that time is subtracted, so that process start-up and document
// opening are left out and what remains is the work of 99 pages. Wall time
// and processor time (ours: this process; pdftotext: its children, which is
// steadier on a busy machine) are both given.
//
//   build/bin/bench_pdf_text [runs]

#include "platform/file_manager.h"
#include "research/pdf_text.h"
#include "test_pdf.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// 18 lines of 75 characters a page: 100 pages stay under the 150000
// characters at which the sidecar stops reading, so both sides read them all.
std::vector<std::vector<std::string>> textPages(int count) {
    std::vector<std::vector<std::string>> pages(count);
    for (int page = 0; page < count; ++page)
        for (int line = 0; line < 18; ++line) {
            std::string text = "Pagina " + std::to_string(page + 1) + " linea " + std::to_string(line + 1) + ":";
            while (text.size() < 75) text += " palabra";
            pages[page].push_back(text.substr(0, 75));
        }
    return pages;
}

struct Times {
    double wall = 0;       // milliseconds
    double processor = 0;  // milliseconds
};

double processorMilliseconds() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto milliseconds = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return milliseconds(self.ru_utime) + milliseconds(self.ru_stime) + milliseconds(children.ru_utime) +
           milliseconds(children.ru_stime);
}

// The medians of the runs.
Times medianTimes(int runs, const std::function<void()>& run) {
    std::vector<double> walls, processors;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = processorMilliseconds();
        run();
        processors.push_back(processorMilliseconds() - processorStart);
        walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(walls.begin(), walls.end());
    std::sort(processors.begin(), processors.end());
    return {walls[walls.size() / 2], processors[processors.size() / 2]};
}

void runPdftotext(const std::string& path) {
    const std::string command = "pdftotext -q " + path + " /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "pdftotext failed (is poppler-utils installed?)\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string large = makeTestPDF(postscriptPages(textPages(100)));
    const std::string small = makeTestPDF(postscriptPages(textPages(1)));

    char folder[] = "/tmp/bench-pdf-text-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string largePath = std::string(folder) + "/large.pdf";
    const std::string smallPath = std::string(folder) + "/small.pdf";
    std::ofstream(largePath, std::ios::binary) << large;
    std::ofstream(smallPath, std::ios::binary) << small;

    std::size_t characters = 0;
    const Times oursLarge = medianTimes(runs, [&] { characters = readPDFText(large).size(); });
    const Times oursSmall = medianTimes(runs, [&] { readPDFText(small); });
    const Times popplerLarge = medianTimes(runs, [&] { runPdftotext(largePath); });
    const Times popplerSmall = medianTimes(runs, [&] { runPdftotext(smallPath); });

    std::remove(largePath.c_str());
    std::remove(smallPath.c_str());
    rmdir(folder);

    std::printf("100-page text PDF, %zu bytes, %zu bytes of text; median of %d runs\n", large.size(), characters, runs);
    const struct {
        const char* name;
        Times large;
        Times small;
    } sides[] = {{"readPDFText", oursLarge, oursSmall}, {"pdftotext", popplerLarge, popplerSmall}};
    for (const auto& side : sides) {
        std::printf("%-12s wall: 100 pages %.1f ms, 1 page %.1f ms, 99 pages %.1f ms; processor: 99 pages %.1f ms\n",
                    side.name, side.large.wall, side.small.wall, side.large.wall - side.small.wall,
                    side.large.processor - side.small.processor);
    }
    std::printf("ratio (99 pages): wall %.2f, processor %.2f\n",
                (oursLarge.wall - oursSmall.wall) / (popplerLarge.wall - popplerSmall.wall),
                (oursLarge.processor - oursSmall.processor) / (popplerLarge.processor - popplerSmall.processor));
    return 0;
}
