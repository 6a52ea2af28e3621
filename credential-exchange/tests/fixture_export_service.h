#pragma once

// An exporting password manager for the tests: installed as the export
// service while it lives, it answers the tokens it handed out with their
// documents and fails every other token, each answer from a thread of its
// own, as a service in another process would.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/credential_import_manager.h"
#include "platform/uuid.h"

class FixtureExportService {
public:
    FixtureExportService();
    // Removes the service and waits for the answers under way.
    ~FixtureExportService();

    FixtureExportService(const FixtureExportService&) = delete;
    FixtureExportService& operator=(const FixtureExportService&) = delete;

    // A new token whose export is `document`.
    exchange_platform::UUID add(std::string document);

    // How many requests reached the service.
    int requests() const;

private:
    void answer(const exchange_platform::UUID& token,
                exchange_platform::CredentialExportReply reply);

    mutable std::mutex mutex_;
    std::map<exchange_platform::UUID, std::string> documents_;
    std::vector<std::thread> answering_;
    int requests_ = 0;
};
