/*
 * Runs an httplib server on a thread of its own, from start until the destructor.
 */
#include "test_http_server.h"

#include <stdexcept>

TestHTTPServer::TestHTTPServer() : server_(std::make_unique<httplib::Server>()) {}

TestHTTPServer::TestHTTPServer(const std::string& certificatePath, const std::string& keyPath)
    : server_(std::make_unique<httplib::SSLServer>(certificatePath.c_str(), keyPath.c_str())) {}

// The flag is set before stop, so handlers waiting in sleepUnlessStopping return soon and the join
// is not held up. Without a successful start there is no thread to join.
TestHTTPServer::~TestHTTPServer() {
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void TestHTTPServer::start() {
    // Binding happens before the thread starts, so port_ is known to the caller; the wait below
    // then makes sure that stop meets a running server.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string TestHTTPServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool TestHTTPServer::sleepUnlessStopping(std::chrono::milliseconds duration) const {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stopping_;
}
