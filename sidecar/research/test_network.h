#pragma once

// A research network for tests: host names resolve from a table, and every
// exchange goes to a server on 127.0.0.1 whatever the address names (the
// address itself, Host header and response address included, is kept): https
// addresses on port 443 to httpsPort, trusting caBundle, all others to httpPort.

#include "research/research_page_fetch.h"

#include <map>
#include <string>
#include <vector>

namespace BrowserResearch {

// name (lower case) -> textual IPv4 or IPv6 addresses; a name not in the
// table does not resolve.
using TestHostTable = std::map<std::string, std::vector<std::string>>;

ResearchNetwork testResearchNetwork(const TestHostTable& hosts, int httpPort, int httpsPort = 0,
                                    const std::string& caBundle = "");

// A certificate authority of the test's own, in a temporary folder, and a
// server certificate it signed for the given name.
class TestCertificates {
public:
    explicit TestCertificates(const std::string& name);
    ~TestCertificates();
    std::string path(const char* file) const { return folder_ + "/" + file; }

private:
    std::string folder_;
};

}  // namespace BrowserResearch
