#pragma once

// HTTP transfers in ephemeral sessions (no cookie store, no cache), one data
// task each, reported to a delegate: the response head, each body chunk and
// the completion, in order, on the session's own thread (its serial queue).
// A resumed task completes once, with no error or with a URLError
// (cancelled, timed out, no connection, other). Redirects are never
// followed: a 3xx answer is delivered as the result. Sessions take their
// settings from their configuration only: no proxy is used, and environment
// variables that would name a proxy, a TLS key log file or other trusted
// certificates have no effect. Backed by libcurl.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sidecar_platform {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    HTTPHeaders headers;
    std::string httpBody;
    // Idle time-out of the transfer: the task fails when no byte moves for
    // this long (connecting included).
    double timeoutInterval = 60.0;
    // Numeric addresses (IPv4 or IPv6) that the URL's host was already
    // resolved to and checked as; when given, the connection goes only to
    // them and the name is not looked up again.
    std::vector<std::string> pinnedAddresses;
};

struct HTTPURLResponse {
    long statusCode = 0;
    std::string url;  // the address the answer came from
    HTTPHeaders headers;
    // The first header of that name, compared without case.
    std::optional<std::string> value(std::string_view name) const;
};

struct URLError {
    enum class Code { cancelled, timedOut, cannotConnect, other };
    Code code = Code::other;
    std::string description;
};

struct URLSessionConfiguration {
    std::string extraCABundle;           // PEM file trusted besides the system's
    std::vector<std::string> connectTo;  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT"
};

class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    virtual void didReceiveResponse(const HTTPURLResponse& response) = 0;
    // Returns false to cancel the task (it then completes with a cancellation).
    virtual bool didReceiveData(std::string_view chunk) = 0;
    virtual void didComplete(const std::optional<URLError>& error) = 0;
};

// One session running one data task on its own thread.
class URLSessionDataTask {
public:
    URLSessionDataTask(const URLSessionConfiguration& configuration, URLRequest request,
                       std::shared_ptr<URLSessionDelegate> delegate);
    ~URLSessionDataTask();  // cancels a task still running and waits for its thread
    URLSessionDataTask(const URLSessionDataTask&) = delete;
    URLSessionDataTask& operator=(const URLSessionDataTask&) = delete;

    void resume();
    // Ends a running transfer at once; the delegate then gets its completion
    // with a cancellation error. Safe from any thread.
    void cancel();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sidecar_platform
