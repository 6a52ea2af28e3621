#include "research/pdf_page_reading.h"

#include "host/unicode_text.h"
#include "platform/pdf_document.h"
#include "platform/text_recognition.h"
#include "platform/worker_process.h"
#include "research/html_text.h"
#include "research/pdf_text.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using sidecar_platform::WorkerProcess;
using Deadline = PDFPageReading::Deadline;

// The worker's program, in the running program's folder. A program of its
// own, so that a worker loads only what reading a page needs: it starts in a
// few milliseconds, a good part of the reading of a short text document.
constexpr const char* kWorkerProgram = "sidecar-pdf-worker";

// Pages read at once: one worker each. More would add memory and little speed
// to a request that also shares the machine with the browser.
constexpr unsigned kMaxWorkers = 4;
// The other workers start only once the document has been read this long: a
// text document is read sooner by the first alone than they would start.
constexpr std::chrono::milliseconds kOneWorkerTime{150};
// Pages sent to a worker at once: it goes on to the next without waiting for
// the sidecar. A page queued behind a page that ends its worker is sent again.
constexpr std::size_t kPagesInFlight = 4;
// Pages read ahead of the first page not yet handed over, so that the results
// kept waiting for it stay few.
constexpr int kPagesAhead = 2 * kMaxWorkers * kPagesInFlight;
// A page's time: its reading, and its drawing and recognition when it has no
// text layer. Recognising a dense page takes about 3 s on an idle machine,
// several times that on a busy one.
constexpr std::chrono::seconds kPageTime{30};
// The worker stops its own reading this long before it would be killed, so
// that it stays for the next pages.
constexpr std::chrono::milliseconds kWorkerStopsEarlier{500};
// A worker's address space: the program and its libraries, Tesseract
// included, take at most about 150 MB, a recognised page of 1600 × 2200
// points a few hundred more.
constexpr std::size_t kWorkerAddressSpace = std::size_t{1} << 30;
// The longest message between the sidecar and a worker: a document is at
// most 25 MB, a page's text at most 150000 characters.
constexpr std::size_t kMaxMessageBytes = 64'000'000;

constexpr int kThumbnailWidth = 1600;
constexpr int kThumbnailHeight = 2200;

// Replies of a worker to a page: a page that is absent, or "T" and its text.
constexpr char kAbsentPage = 'A';
constexpr char kPageText = 'T';

std::optional<long long> parsedNumber(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// ---- The worker's side.

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The text recognised in a rendering of the page; empty when it cannot be
// drawn or recognised. The recogniser is made on first use and serves the
// rest of the worker's pages.
std::string recognizedText(const sidecar_platform::PDFPage& page,
                           std::unique_ptr<sidecar_platform::TextRecognizer>& recognizer,
                           sidecar_platform::Deadline deadline) {
    std::optional<sidecar_platform::GrayBitmap> bitmap = page.thumbnail(kThumbnailWidth, kThumbnailHeight, deadline);
    if (!bitmap) return "";
    if (!recognizer)
        recognizer = std::make_unique<sidecar_platform::TextRecognizer>(std::vector<std::string>{"es", "en"});
    std::optional<std::vector<std::string>> lines = recognizer->recognize(*bitmap, deadline);
    if (!lines) return "";
    return joinedLines(*lines);
}

// The code point at text[i] (UTF-8) is a control character other than the
// line break: C0, DEL or C1. Their length in bytes, or 0.
std::size_t controlCharacterLength(const std::string& text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return 1;
    if (byte == 0xC2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

// Page text for the model: line breaks are the only control characters it
// keeps (a text layer can map glyphs to any code point, tabs and form feeds
// included).
std::string withoutControlCharacters(std::string text) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = controlCharacterLength(text, i)) {
            i += length;
            continue;
        }
        text[kept++] = text[i++];
    }
    text.resize(kept);
    return text;
}

// The reply to a page: its text layer, else the text recognised in its
// drawing. Only the first kMaxPDFTextCharacters characters can reach the
// document's text (each page's text follows a line break, where a character
// always ends), so no more are sent.
std::string pageReply(const sidecar_platform::PDFDocument& document, int index,
                      std::unique_ptr<sidecar_platform::TextRecognizer>& recognizer,
                      sidecar_platform::Deadline deadline) {
    std::unique_ptr<sidecar_platform::PDFPage> page = document.page(index);
    if (!page) return std::string(1, kAbsentPage);
    std::string text = withoutControlCharacters(page->string(deadline).value_or(""));
    if (trimWhiteSpaceAndNewlines(text).empty())
        text = withoutControlCharacters(recognizedText(*page, recognizer, deadline));
    if (trimWhiteSpaceAndNewlines(text).empty()) text.clear();
    // A text of no more bytes than the limit has characters is within it.
    if (text.size() > kMaxPDFTextCharacters) text = std::string(characterPrefix(text, kMaxPDFTextCharacters));
    return kPageText + text;
}

// ---- The sidecar's side.

// A started worker. Each is started one worker ahead, as a browser keeps a
// spare renderer process: the next document's first worker has then loaded
// the program and its libraries when the document comes, a good part of the
// time of reading a short text document. The one started ahead waits until the
// program ends.
std::unique_ptr<WorkerProcess> startedWorker() {
    static std::mutex mutex;
    static std::unique_ptr<WorkerProcess> ahead;
    const std::lock_guard lock(mutex);
    std::unique_ptr<WorkerProcess> worker = std::move(ahead);
    if (!worker || !worker->isWaiting()) worker = WorkerProcess::start(kWorkerProgram, kWorkerAddressSpace);
    ahead = WorkerProcess::start(kWorkerProgram, kWorkerAddressSpace);
    return worker;
}

// A worker with the document open, or none when it could not be started or
// did not open the document by the deadline. Its page count goes to pageCount.
std::unique_ptr<WorkerProcess> workerWithDocument(const std::string& bytes, Deadline deadline, int* pageCount) {
    std::unique_ptr<WorkerProcess> worker = startedWorker();
    if (!worker || !worker->send(bytes, deadline)) return nullptr;
    const std::optional<std::string> reply = worker->receive(kMaxMessageBytes, deadline);
    const std::optional<long long> count = reply ? parsedNumber(*reply) : std::nullopt;
    if (!count || *count < 0 || *count > INT32_MAX) return nullptr;
    if (pageCount) *pageCount = static_cast<int>(*count);
    return worker;
}

// The pages a thread has taken and not yet handed over, in page order, and
// the worker it reads them on. The first `sent` of them are sent to the
// worker, which reads them one after the other without waiting between them;
// it began the first of those by frontBegun at the latest (when it was sent,
// or when the reply to the page before it came).
struct WorkerPages {
    std::unique_ptr<WorkerProcess> worker;
    std::deque<int> pages;
    std::size_t sent = 0;
    Deadline frontBegun;
};

// Sends the pages taken and not yet sent to the worker (started with the
// document when there is none). None is sent once the document's time is
// over. Each page's time, which the worker counts from its beginning of the
// page, is kPageTime or the document's time left, less kWorkerStopsEarlier.
void sendPages(WorkerPages& reading, const std::string& bytes, Deadline documentDeadline) {
    while (reading.sent < reading.pages.size()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= documentDeadline) return;
        const Deadline pageDeadline = std::min(now + kPageTime, documentDeadline);
        if (!reading.worker) reading.worker = workerWithDocument(bytes, pageDeadline, nullptr);
        if (!reading.worker) return;
        if (reading.sent == 0) reading.frontBegun = std::chrono::steady_clock::now();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(pageDeadline - now - kWorkerStopsEarlier);
        const std::string request =
            std::to_string(reading.pages[reading.sent]) + " " + std::to_string(std::max<long long>(left.count(), 0));
        if (!reading.worker->send(request, pageDeadline)) {
            // A worker that no longer reads is seen at its next reply.
            if (reading.sent == 0) reading.worker.reset();
            return;
        }
        ++reading.sent;
    }
}

// The result of the first page taken, its followers sent ahead. The page has
// kPageTime from its beginning and ends by the document's deadline; a worker
// that fails is dropped, the page has no text, and the pages sent after it
// are sent again to the next worker.
PDFPageReading::PageResult nextPageResult(WorkerPages& reading, const std::string& bytes, Deadline documentDeadline) {
    sendPages(reading, bytes, documentDeadline);
    reading.pages.pop_front();
    if (reading.sent == 0) return "";
    const std::optional<std::string> reply =
        reading.worker->receive(kMaxMessageBytes, std::min(reading.frontBegun + kPageTime, documentDeadline));
    if (!reply || reply->empty()) {
        reading.worker.reset();
        reading.sent = 0;
        return "";
    }
    --reading.sent;
    reading.frontBegun = std::chrono::steady_clock::now();
    if ((*reply)[0] == kAbsentPage) return std::nullopt;
    return reply->substr(1);
}

}  // namespace

int runPDFPageWorker() {
    std::optional<std::string> bytes = sidecar_platform::receiveWorkerRequest(kMaxMessageBytes);
    if (!bytes) return 1;
    std::unique_ptr<sidecar_platform::PDFDocument> document = sidecar_platform::PDFDocument::open(std::move(*bytes));
    if (!document || document->isLocked()) {
        sidecar_platform::sendWorkerReply("");
        return 0;
    }
    if (!sidecar_platform::sendWorkerReply(std::to_string(document->pageCount()))) return 1;
    std::unique_ptr<sidecar_platform::TextRecognizer> recognizer;
    while (std::optional<std::string> request = sidecar_platform::receiveWorkerRequest(64)) {
        const std::size_t space = request->find(' ');
        const std::optional<long long> index = parsedNumber(std::string_view(*request).substr(0, space));
        const std::optional<long long> milliseconds =
            space == std::string::npos ? std::nullopt : parsedNumber(std::string_view(*request).substr(space + 1));
        if (!index || !milliseconds || *index < 0 || *index > INT32_MAX) return 1;
        const sidecar_platform::Deadline deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(*milliseconds);
        if (!sidecar_platform::sendWorkerReply(pageReply(*document, static_cast<int>(*index), recognizer, deadline)))
            return 1;
    }
    return 0;
}

struct PDFPageReading::Workers {
    std::string bytes;
    std::unique_ptr<WorkerProcess> first;
};

PDFPageReading::PDFPageReading(std::unique_ptr<Workers> workers, int pageCount)
    : workers_(std::move(workers)), pageCount_(pageCount) {}

PDFPageReading::~PDFPageReading() = default;

std::unique_ptr<PDFPageReading> PDFPageReading::open(std::string bytes, Deadline deadline) {
    if (bytes.empty()) return nullptr;
    auto workers = std::make_unique<Workers>();
    workers->bytes = std::move(bytes);
    int pageCount = 0;
    workers->first = workerWithDocument(workers->bytes,
                                        std::min(deadline, std::chrono::steady_clock::now() + kPageTime), &pageCount);
    if (!workers->first) return nullptr;
    return std::unique_ptr<PDFPageReading>(new PDFPageReading(std::move(workers), pageCount));
}

void PDFPageReading::readPages(int count, Deadline documentDeadline,
                               const std::function<bool(int, PageResult)>& reached) {
    std::mutex mutex;
    std::condition_variable progress;
    // Told only when no page is left to hand out, so that the workers still
    // waiting to start are not woken by each page.
    std::condition_variable noPageLeft;
    int nextToRead = 0;
    int nextToHand = 0;
    bool stopped = false;
    std::map<int, PageResult> waiting;

    const auto start = std::chrono::steady_clock::now();
    const auto readPagesOnOneWorker = [&](std::unique_ptr<WorkerProcess> worker) {
        if (!worker) {
            std::unique_lock lock(mutex);
            if (noPageLeft.wait_until(lock, start + kOneWorkerTime, [&] { return stopped || nextToRead >= count; }))
                return;
        }
        WorkerPages reading;
        reading.worker = std::move(worker);
        std::optional<std::pair<int, PageResult>> result;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (result) {
                    waiting.emplace(result->first, std::move(result->second));
                    result.reset();
                    const int handedBefore = nextToHand;
                    for (auto next = waiting.find(nextToHand); next != waiting.end(); next = waiting.find(nextToHand)) {
                        if (!stopped) stopped = !reached(nextToHand, std::move(next->second));
                        waiting.erase(next);
                        ++nextToHand;
                    }
                    // Pages are freed, or the reading stopped, only by pages handed over.
                    if (nextToHand != handedBefore) progress.notify_all();
                }
                const auto pageFree = [&] { return nextToRead < count && nextToRead < nextToHand + kPagesAhead; };
                if (reading.pages.empty())
                    progress.wait(lock, [&] { return stopped || nextToRead >= count || pageFree(); });
                if (stopped) return;
                while (reading.pages.size() < kPagesInFlight && pageFree()) reading.pages.push_back(nextToRead++);
                if (reading.pages.empty()) {
                    noPageLeft.notify_all();
                    return;
                }
            }
            const int index = reading.pages.front();
            result.emplace(index, nextPageResult(reading, workers_->bytes, documentDeadline));
        }
    };

    const unsigned workers = std::min(
        {kMaxWorkers, std::max(1u, std::thread::hardware_concurrency()), static_cast<unsigned>(std::max(count, 1))});
    std::vector<std::thread> threads;
    threads.emplace_back(readPagesOnOneWorker, std::move(workers_->first));
    for (unsigned i = 1; i < workers; ++i) threads.emplace_back(readPagesOnOneWorker, nullptr);
    for (std::thread& thread : threads) thread.join();
}
