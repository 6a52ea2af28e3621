#pragma once

// A research network for tests: host names resolve from a table, and every
// exchange goes to a server on 127.0.0.1 whatever the address names (the
// address itself, Host header and response address included, is kept): https
// addresses on port 443 to httpsPort, trusting caBundle, all others to httpPort.

#include "research/research_page_fetch.h"
#include "test_certificates.h"

#include <map>
#include <string>
#include <vector>

// name (lower case) -> textual IPv4 or IPv6 addresses; a name not in the
// table does not resolve.
using TestHostTable = std::map<std::string, std::vector<std::string>>;

ResearchNetwork testResearchNetwork(const TestHostTable& hosts, int httpPort, int httpsPort = 0,
                                    const std::string& caBundle = "");
