#pragma once

// An HTTP (or HTTPS) server on 127.0.0.1 and a port the system chooses, running in the
// test process. Register handlers on server(), then start().

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

class TestHTTPServer {
public:
    TestHTTPServer();
    // An HTTPS server with this certificate chain and key (PEM files).
    TestHTTPServer(const std::string& certificatePath, const std::string& keyPath);
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    httplib::Server& server() { return *server_; }
    void start();
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

    // Sleeps in a handler, returning early (false) once the server is stopping,
    // so a slow handler never holds up a test's end.
    bool sleepUnlessStopping(std::chrono::milliseconds duration) const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};
