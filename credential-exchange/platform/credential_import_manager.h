#pragma once

// The credential-import service. An exporting password manager hands its
// credentials over behind an import token; the import manager asks the export
// service that the host installed for the export behind a token and delivers
// the decoded data on the main run loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/exported_credential_data.h"
#include "platform/uuid.h"

namespace exchange_platform {

using CredentialImportDone = std::function<void(std::optional<ExportedCredentialData>)>;

// How the export service answers one request, from any thread. Copies share
// one answer: the first `deliver` or `fail` counts and later ones are ignored;
// when the last copy goes away unanswered, the request has failed. Answering
// never throws.
class CredentialExportReply {
public:
    explicit CredentialExportReply(CredentialImportDone done);

    // The export as a Credential Exchange Format document; one that cannot
    // be decoded, for want of memory too, fails the request.
    void deliver(const std::string& document) const;
    void fail() const;

private:
    class Answer;
    std::shared_ptr<Answer> answer_;
};

// Receives the token of one request and answers through the reply, at once or
// later.
using CredentialExportService = std::function<void(const UUID& token, CredentialExportReply reply)>;

// Installs the service that every import manager reaches from now on; an
// empty function removes it. Safe from any thread.
void installCredentialExportService(CredentialExportService service);

class CredentialImportManager {
public:
    CredentialImportManager() = default;

    // Asks the installed service for the export behind `token`. `done` runs
    // exactly once, later, on the main run loop: with the decoded data, or
    // with nullopt when no service is installed, the service fails or throws,
    // drops the request unanswered, or answers with a document that is not in
    // the Credential Exchange Format. Throws std::bad_alloc, and never runs
    // `done`, when memory runs out before the request is made.
    void importCredentials(const UUID& token, CredentialImportDone done) const;
};

}  // namespace exchange_platform
