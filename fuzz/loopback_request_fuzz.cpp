// Fuzz target: the loopback listener's reading of one connection's bytes.
// Any bytes must give a refusal page the listener knows or the target of a
// redirect with the expected state; a redirect then goes through
// parseAuthCallback, which returns a code and a client id or a HostError.

#include "chatgpt/loopback_listener.h"
#include "host/host_error.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr uint16_t kPort = 49152;

bool knownRefusal(const LoopbackPage& page) {
    if (page.status == 404) return page.message == "Página no disponible.";
    return page.status == 400 &&
           (page.message == "Solicitud no válida." || page.message == "No se ha podido verificar esta solicitud.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const CallbackRequest request = readCallbackRequest(bytes, kPort, "S");
    if (request.refusal) {
        if (!knownRefusal(*request.refusal) || !request.target.empty()) std::abort();
        return 0;
    }
    if (!request.target.starts_with("/auth/callback?")) std::abort();
    for (const std::optional<std::string>& clientID :
         {std::optional<std::string>(), std::optional<std::string>("oaiapp_1")}) {
        try {
            const AuthCallback callback = parseAuthCallback(request.target, "S", clientID);
            if (callback.code.empty() || !callback.clientID.starts_with("oaiapp_")) std::abort();
            if (clientID && callback.clientID != *clientID) std::abort();
        } catch (const HostError&) {
        }
    }
    return 0;
}
