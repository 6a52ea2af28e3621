// Time of the sidecar's PDF text against poppler's pdftotext on the same
// 100-page text PDF made by Ghostscript. Each side is also timed on a 1-page
// file and that time is subtracted, so that process start-up and document
// opening are left out and what remains is the work of 99 pages.
//
//   build/bin/bench_pdf_text [runs]

#include "platform/file_manager.h"
#include "research/pdf_text.h"
#include "research/test_pdf.h"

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

double medianMilliseconds(int runs, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
    const std::string large = BrowserResearch::makeTestPDF(BrowserResearch::postscriptPages(textPages(100)));
    const std::string small = BrowserResearch::makeTestPDF(BrowserResearch::postscriptPages(textPages(1)));

    char folder[] = "/tmp/bench-pdf-text-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string largePath = std::string(folder) + "/large.pdf";
    const std::string smallPath = std::string(folder) + "/small.pdf";
    std::ofstream(largePath, std::ios::binary) << large;
    std::ofstream(smallPath, std::ios::binary) << small;

    std::size_t characters = 0;
    const double oursLarge = medianMilliseconds(runs, [&] { characters = BrowserResearch::readPDFText(large).size(); });
    const double oursSmall = medianMilliseconds(runs, [&] { BrowserResearch::readPDFText(small); });
    const double popplerLarge = medianMilliseconds(runs, [&] { runPdftotext(largePath); });
    const double popplerSmall = medianMilliseconds(runs, [&] { runPdftotext(smallPath); });

    std::remove(largePath.c_str());
    std::remove(smallPath.c_str());
    rmdir(folder);

    const double ours = oursLarge - oursSmall;
    const double poppler = popplerLarge - popplerSmall;
    std::printf("100-page text PDF, %zu bytes, %zu bytes of text; median of %d runs\n", large.size(), characters, runs);
    std::printf("readPDFText  100 pages %.1f ms, 1 page %.1f ms, 99 pages %.1f ms\n", oursLarge, oursSmall, ours);
    std::printf("pdftotext    100 pages %.1f ms, 1 page %.1f ms, 99 pages %.1f ms\n", popplerLarge, popplerSmall, poppler);
    std::printf("ratio (99 pages): %.2f\n", ours / poppler);
    return 0;
}
