#include "platform/url_session.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <strings.h>
#include <thread>

namespace sidecar_platform {

std::optional<std::string> HTTPURLResponse::value(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return std::nullopt;
}

namespace {

using Clock = std::chrono::steady_clock;

// libcurl and OpenSSL take a few settings of their own from the environment.
// The sidecar takes none from there, and an environment it inherits must not
// send its secrets or its traffic elsewhere:
// - SSLKEYLOGFILE makes curl append the secrets of every TLS session to that
//   file, which it opens once, in its global init. The variable is taken out
//   of the environment for that call and put back afterwards, so programs the
//   sidecar starts still get the environment it was given.
// - http_proxy, HTTPS_PROXY, ALL_PROXY and NO_PROXY do nothing: every
//   transfer sets an empty proxy, which turns proxies off.
// - Trust is curl's built-in CA bundle and path (plus the extra bundle of the
//   settings). SSL_CERT_FILE and SSL_CERT_DIR name OpenSSL's default
//   locations, which curl does not load; CURL_CA_BUNDLE and .curlrc belong to
//   the curl program, not to the library.
// - OPENSSL_CONF, the system's cryptography policy, is left alone: it chooses
//   protocols and algorithms, and libcrypto reads it at its first use, which
//   may come before the first session.
void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* keyLog = std::getenv("SSLKEYLOGFILE");
        const std::optional<std::string> keyLogFile = keyLog ? std::optional<std::string>(keyLog) : std::nullopt;
        unsetenv("SSLKEYLOGFILE");
        curl_global_init(CURL_GLOBAL_DEFAULT);
        if (keyLogFile) setenv("SSLKEYLOGFILE", keyLogFile->c_str(), 1);
    });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

URLError errorFor(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {URLError::Code::timedOut, curl_easy_strerror(code)};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return {URLError::Code::cannotConnect, curl_easy_strerror(code)};
    default:
        return {URLError::Code::other, curl_easy_strerror(code)};
    }
}

}  // namespace

// Everything one transfer needs; shared by the task object and its thread.
struct URLSessionDataTask::State {
    URLRequest request;
    std::shared_ptr<URLSessionDelegate> delegate;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* connectToList = nullptr;
    curl_slist* resolveList = nullptr;
    std::thread worker;
    std::atomic<bool> cancelled{false};
    bool headersAreSafe = true;

    // Touched only on the worker thread.
    HTTPURLResponse head;
    bool headDelivered = false;
    curl_off_t bytesMoved = 0;
    Clock::time_point lastActivity;

    ~State() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headerList);
        curl_slist_free_all(connectToList);
        curl_slist_free_all(resolveList);
    }

    void deliverHeadOnce() {
        if (headDelivered) return;
        headDelivered = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.statusCode);
        char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        head.url = url ? url : request.url;
        delegate->didReceiveResponse(head);
    }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* self) {
        auto* state = static_cast<State*>(self);
        std::string_view line(buffer, size * count);
        state->lastActivity = Clock::now();
        if (line.starts_with("HTTP/")) {
            state->head.headers.clear();  // a new head: an interim 1xx answer came before
            return line.size();
        }
        std::string_view content = trimmed(line);
        if (content.empty()) {
            long status = 0;
            curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200) state->deliverHeadOnce();
            return line.size();
        }
        auto colon = content.find(':');
        if (colon != std::string_view::npos)
            state->head.headers.emplace_back(std::string(trimmed(content.substr(0, colon))),
                                             std::string(trimmed(content.substr(colon + 1))));
        return line.size();
    }

    static size_t onBody(char* buffer, size_t size, size_t count, void* self) {
        auto* state = static_cast<State*>(self);
        state->lastActivity = Clock::now();
        state->deliverHeadOnce();
        if (!state->delegate->didReceiveData(std::string_view(buffer, size * count))) {
            state->cancelled = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return size * count;
    }

    static int onProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        (void)dltotal;
        (void)ultotal;
        auto* state = static_cast<State*>(self);
        if (dlnow + ulnow != state->bytesMoved) {
            state->bytesMoved = dlnow + ulnow;
            state->lastActivity = Clock::now();
        }
        return state->cancelled ? 1 : 0;
    }

    void configure(const URLSessionConfiguration& configuration) {
        easy = curl_easy_init();
        multi = curl_multi_init();
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Large bodies arrive in fewer, larger reads: a streamed answer of
        // megabytes costs a fraction of the system calls of the 16 KiB default.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (request.httpMethod == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.httpMethod.c_str());
        }
        if (!request.httpBody.empty() || request.httpMethod == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.httpBody.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.httpBody.size()));
        }
        for (const auto& [name, value] : request.headers) {
            // A line break or NUL would end the header early and let the rest
            // pass for headers of its own: such a request is never sent.
            constexpr std::string_view kLineEnds("\r\n\0", 3);
            if (name.find_first_of(kLineEnds) != std::string::npos ||
                value.find_first_of(kLineEnds) != std::string::npos || name.find(':') != std::string::npos)
                headersAreSafe = false;
            headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
        }
        headerList = curl_slist_append(headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        if (!configuration.extraCABundle.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, configuration.extraCABundle.c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        for (const auto& entry : configuration.connectTo)
            connectToList = curl_slist_append(connectToList, entry.c_str());
        if (connectToList) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectToList);
        if (!request.pinnedAddresses.empty()) pinAddresses();

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    // "HOST:PORT:ADDRESS,..." for curl's resolve cache, so the connection
    // goes to the addresses the caller vetted.
    void pinAddresses() {
        CURLU* url = curl_url();
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_set(url, CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            std::string entry = std::string(host) + ":" + port + ":";
            for (std::size_t i = 0; i < request.pinnedAddresses.size(); ++i) {
                const std::string& address = request.pinnedAddresses[i];
                if (i > 0) entry += ",";
                entry += address.find(':') == std::string::npos ? address : "[" + address + "]";
            }
            resolveList = curl_slist_append(resolveList, entry.c_str());
            curl_easy_setopt(easy, CURLOPT_RESOLVE, resolveList);
        }
        curl_free(host);
        curl_free(port);
        curl_url_cleanup(url);
    }

    // Runs the transfer to its end on the worker thread and reports it.
    void run() {
        if (!headersAreSafe) {
            delegate->didComplete(URLError{URLError::Code::other, "a header holds a line break"});
            return;
        }
        curl_multi_add_handle(multi, easy);
        const auto idleLimit =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.timeoutInterval));
        lastActivity = Clock::now();
        std::optional<URLError> outcome;
        for (;;) {
            int running = 0;
            curl_multi_perform(multi, &running);
            if (cancelled) {
                outcome = URLError{URLError::Code::cancelled, "cancelled"};
                break;
            }
            int queued = 0;
            if (CURLMsg* message = curl_multi_info_read(multi, &queued); message && message->msg == CURLMSG_DONE) {
                if (message->data.result != CURLE_OK) outcome = errorFor(message->data.result);
                break;
            }
            auto idle = Clock::now() - lastActivity;
            if (idle >= idleLimit) {
                outcome = URLError{URLError::Code::timedOut, "timed out"};
                break;
            }
            auto pollFor = std::min<Clock::duration>(idleLimit - idle, std::chrono::milliseconds(250));
            curl_multi_poll(
                multi, nullptr, 0,
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(pollFor).count()) + 1, nullptr);
        }
        delegate->didComplete(outcome);
    }
};

URLSessionDataTask::URLSessionDataTask(const URLSessionConfiguration& configuration, URLRequest request,
                                       std::shared_ptr<URLSessionDelegate> delegate)
    : state_(std::make_shared<State>()) {
    initializeCurlOnce();
    state_->request = std::move(request);
    state_->delegate = std::move(delegate);
    state_->configure(configuration);
}

URLSessionDataTask::~URLSessionDataTask() {
    cancel();
    if (state_->worker.joinable()) state_->worker.join();
}

void URLSessionDataTask::resume() {
    state_->worker = std::thread([state = state_] { state->run(); });
}

void URLSessionDataTask::cancel() {
    state_->cancelled = true;
    if (state_->multi) curl_multi_wakeup(state_->multi);
}

}  // namespace sidecar_platform
