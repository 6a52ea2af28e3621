#pragma once

// The pages of a PDF document read in workers (the sidecar-pdf-worker program,
// which lies beside the running program), so that a hostile page costs at most a worker's memory and
// a page's time. Each worker opens the document once and reads the pages it
// is handed: the text layer, or the text recognised in a rendering of a page
// that has none. A worker that runs out of memory, crashes or is still
// reading a page at the page's deadline is killed and replaced, and that
// page counts as a page without text.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The worker's loop on its standard input and output, until the input ends;
// returns the process's exit status.
int runPDFPageWorker();

class PDFPageReading {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // The document opened in a first worker by the deadline; none when it is
    // no readable PDF document, is locked, or the worker failed.
    static std::unique_ptr<PDFPageReading> open(std::string bytes, Deadline deadline);
    ~PDFPageReading();
    PDFPageReading(const PDFPageReading&) = delete;
    PDFPageReading& operator=(const PDFPageReading&) = delete;

    int pageCount() const { return pageCount_; }

    // The result of one page: none when there is no page at the index; else
    // the page's text, empty when it gave none. Line breaks are the only
    // control characters in it, and it is cut to kMaxPDFTextCharacters.
    using PageResult = std::optional<std::string>;
    // Reads the pages 0 to count - 1, several at once, and hands their results
    // to reached in page order, as reading them one by one would, until it
    // returns false: pages after that are not handed over. A page has half a
    // minute, and is not begun once documentDeadline has passed (it then
    // counts as a page without text). One worker reads at first; the others
    // start once the reading takes longer than a text document's would.
    void readPages(int count, Deadline documentDeadline, const std::function<bool(int, PageResult)>& reached);

private:
    struct Workers;
    PDFPageReading(std::unique_ptr<Workers> workers, int pageCount);

    std::unique_ptr<Workers> workers_;
    int pageCount_;
};
