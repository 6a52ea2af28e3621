#pragma once

// A certificate authority of the test's own, in a temporary folder, and a
// server certificate it signed for one host name: path("ca.pem") for the
// client to trust, path("server.pem") and path("server.key") for the server.

#include <string>

class TestCertificates {
public:
    explicit TestCertificates(const std::string& hostName);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string path(const char* file) const { return folder_ + "/" + file; }

private:
    std::string folder_;
};
