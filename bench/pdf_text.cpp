// The sidecar's PDF text, in three parts:
// - against poppler's pdftotext on the same 100-page text PDF made by
//   Ghostscript: the whole reading, and the work of 99 pages (each side is
//   also timed on a 1-page file and that time is subtracted, so that process
//   start-up and document opening are left out). Wall time and processor time
//   (this process and its page workers; pdftotext: its children) are given,
//   the medians of the runs, and the first reading of a process, which has no
//   worker started ahead;
// - the same on a real manual of 36 pages (tests/fixtures/pdf/libtasn1.pdf);
// - a 50-page scan at 150 dpi against the tesseract command run on the same
//   page images (drawn as the sidecar draws them) one after the other;
// - the hostile shapes of the tests: time, pages read and peak memory of the
//   reading process and of its largest worker.
// Each part is measured in a process of its own.
//
//   build/bin/bench_pdf_text [runs]

#include "research/pdf_text.h"
#include "platform/file_manager.h"
#include "research/pdf_page_reading.h"
#include "test_pdf.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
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

// Pages of 30 lines of prose: 50 of them stay under the 150000 characters
// at which the reading stops.
std::vector<std::vector<std::string>> prosePages(int count) {
    const char* words[] = {"el",     "sistema", "lee",     "las", "paginas", "de",       "un",    "documento",
                           "con",    "texto",   "claro",   "y",   "tambien", "imagenes", "que",   "contienen",
                           "frases", "largas",  "durante", "la",  "semana",  "para",     "todos", "usuarios"};
    std::vector<std::vector<std::string>> pages(count);
    unsigned next = 7;
    for (auto& page : pages)
        for (int line = 0; line < 30; ++line) {
            std::string text;
            while (text.size() < 80) {
                next = next * 1103515245u + 12345u;
                text += std::string(text.empty() ? "" : " ") + words[(next >> 16) % 24];
            }
            page.push_back(text);
        }
    return pages;
}

struct Figures {
    double wall = 0;            // milliseconds
    double processor = 0;       // milliseconds, this process and its reaped children
    long peakKilobytes = 0;     // resident, this process
    long workerKilobytes = 0;   // resident, the largest reaped child
    std::size_t pagesRead = 0;  // page marks in the text
};

long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

// What measure gives, measured in a process of its own, so that each
// measurement starts from its own peaks and without a worker started ahead
// by an earlier one.
template <typename Result>
Result inProcessOfItsOwn(const std::function<Result()>& measure) {
    int channel[2];
    if (pipe(channel) != 0) std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Result result = measure();
        if (write(channel[1], &result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    Result result;
    if (read(channel[0], &result, sizeof result) != sizeof result) std::exit(1);
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return result;
}

Figures measuredReading(const std::string& document) {
    return inProcessOfItsOwn<Figures>([&] {
        Figures figures;
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = processorMilliseconds();
        const std::string text = readPDFText(document).text;
        figures.processor = processorMilliseconds() - processorStart;
        figures.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        figures.peakKilobytes = peakResidentKilobytes();
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        figures.workerKilobytes = children.ru_maxrss;
        for (std::size_t at = text.find("[Página "); at != std::string::npos; at = text.find("[Página ", at + 1))
            ++figures.pagesRead;
        return figures;
    });
}

// Both sides on the text PDFs.
struct TextFigures {
    Times oursLarge, oursSmall, popplerLarge, popplerSmall, oursManual, popplerManual;
    double oursFirstLarge = 0;  // wall milliseconds
    std::size_t characters = 0;
};

// The tesseract command on each page image of the scan, one after the other.
Times tesseractOnPages(const std::string& folder, const std::string& scanPath) {
    const std::string render = "pdftoppm -gray -scale-to-x 1600 -scale-to-y -1 " + scanPath + " " + folder + "/page";
    if (std::system(render.c_str()) != 0) {
        std::fprintf(stderr, "pdftoppm failed (is poppler-utils installed?)\n");
        std::exit(1);
    }
    std::vector<std::string> images;
    for (int page = 1; page <= 50; ++page) {
        char name[64];
        std::snprintf(name, sizeof name, "/page-%02d.pgm", page);
        images.push_back(folder + name);
    }
    const Times times = medianTimes(1, [&] {
        for (const std::string& image : images) {
            const std::string command = "OMP_THREAD_LIMIT=1 tesseract " + image + " - -l spa+eng >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "tesseract failed (is tesseract-ocr installed?)\n");
                std::exit(1);
            }
        }
    });
    for (const std::string& image : images) std::remove(image.c_str());
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    const std::string large = makeTestPDF(postscriptPages(textPages(100)));
    const std::string small = makeTestPDF(postscriptPages(textPages(1)));
    const std::string manualPath = std::string(SIDECAR_TEST_FIXTURES) + "/pdf/libtasn1.pdf";
    const std::string manual = sidecar_platform::contentsOfFile(manualPath);

    char folder[] = "/tmp/bench-pdf-text-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string largePath = std::string(folder) + "/large.pdf";
    const std::string smallPath = std::string(folder) + "/small.pdf";
    std::ofstream(largePath, std::ios::binary) << large;
    std::ofstream(smallPath, std::ios::binary) << small;

    const TextFigures figures = inProcessOfItsOwn<TextFigures>([&] {
        TextFigures figures;
        figures.oursFirstLarge = medianTimes(1, [&] { readPDFText(large); }).wall;
        figures.oursLarge = medianTimes(runs, [&] { figures.characters = readPDFText(large).text.size(); });
        figures.oursSmall = medianTimes(runs, [&] { readPDFText(small); });
        figures.popplerLarge = medianTimes(runs, [&] { runPdftotext(largePath); });
        figures.popplerSmall = medianTimes(runs, [&] { runPdftotext(smallPath); });
        figures.oursManual = medianTimes(runs, [&] { readPDFText(manual); });
        figures.popplerManual = medianTimes(runs, [&] { runPdftotext(manualPath); });
        return figures;
    });

    std::remove(largePath.c_str());
    std::remove(smallPath.c_str());

    std::printf("100-page text PDF, %zu bytes, %zu bytes of text; median of %d runs\n", large.size(),
                figures.characters, runs);
    const struct {
        const char* name;
        Times large;
        Times small;
    } sides[] = {{"readPDFText", figures.oursLarge, figures.oursSmall},
                 {"pdftotext", figures.popplerLarge, figures.popplerSmall}};
    for (const auto& side : sides) {
        std::printf("%-12s wall: 100 pages %.1f ms, 1 page %.1f ms, 99 pages %.1f ms; processor: 99 pages %.1f ms\n",
                    side.name, side.large.wall, side.small.wall, side.large.wall - side.small.wall,
                    side.large.processor - side.small.processor);
    }
    std::printf("ratio (100 pages): wall %.2f; first reading of the process %.1f ms, %.2f\n",
                figures.oursLarge.wall / figures.popplerLarge.wall, figures.oursFirstLarge,
                figures.oursFirstLarge / figures.popplerLarge.wall);
    std::printf("36-page manual, %zu bytes: readPDFText %.1f ms, pdftotext %.1f ms, ratio %.2f\n", manual.size(),
                figures.oursManual.wall, figures.popplerManual.wall,
                figures.oursManual.wall / figures.popplerManual.wall);
    std::printf(
        "ratio (99 pages): wall %.2f, processor %.2f\n",
        (figures.oursLarge.wall - figures.oursSmall.wall) / (figures.popplerLarge.wall - figures.popplerSmall.wall),
        (figures.oursLarge.processor - figures.oursSmall.processor) /
            (figures.popplerLarge.processor - figures.popplerSmall.processor));

    // The text figures are out before the scan's minute of reading.
    std::fflush(stdout);

    const std::string scan = makeTestPDF(postscriptPages(prosePages(50)), TestPDFKind::scan, "-r150");
    const std::string scanPath = std::string(folder) + "/scan.pdf";
    std::ofstream(scanPath, std::ios::binary) << scan;
    const Figures ours = measuredReading(scan);
    const Times tesseract = tesseractOnPages(folder, scanPath);
    std::remove(scanPath.c_str());
    rmdir(folder);

    std::printf("\n50-page scan at 150 dpi, %zu bytes\n", scan.size());
    std::printf("%-28s %10s %14s %10s %14s %16s\n", "", "wall ms", "processor ms", "pages", "peak RSS MB",
                "worker peak MB");
    std::printf("%-28s %10.0f %14.0f %7zu/50 %14.1f %16.1f\n", "readPDFText", ours.wall, ours.processor, ours.pagesRead,
                ours.peakKilobytes / 1024.0, ours.workerKilobytes / 1024.0);
    std::printf("%-28s %10.0f %14.0f %10s %14s %16s\n", "tesseract, page by page", tesseract.wall, tesseract.processor,
                "50/50", "", "");

    std::printf("\nhostile shapes (page 1 has text, page 2 is the shape)\n");
    for (const HostilePDF& document : hostilePDFs()) {
        const Figures figures = measuredReading(document.bytes);
        std::printf("%-28s %10.0f %14.0f %8zu/2 %14.1f %16.1f\n", document.name, figures.wall, figures.processor,
                    figures.pagesRead, figures.peakKilobytes / 1024.0, figures.workerKilobytes / 1024.0);
    }
    return 0;
}
