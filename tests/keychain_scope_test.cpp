// Keychain items of a profile whose scope is not UTF-8 text, through the
// sidecar binary and a real keyring: the Secret Service cannot hold such an
// account, so every keychain step answers as an unavailable keychain, and
// nothing reaches standard error. A scope with non-ASCII UTF-8 text works as
// any other.

#include "provider_profile.h"

#include <fcntl.h>
#include <unistd.h>

using Json = nlohmann::json;

namespace {

// Starts the sidecar with its standard error going to the file at path.
std::unique_ptr<SidecarProcess> startWithStandardError(const std::string& scope, const std::string& path) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    auto sidecar = std::make_unique<SidecarProcess>(std::vector<std::string>{"--profile-scope=" + scope});
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    return sidecar;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeychainScope, AScopeThatIsNotUTF8IsAnUnavailableKeychain) {
    REQUIRE_TEST_KEYRING();
    FakeProvider provider;
    const Json connect = {{"action", "connect"}, {"provider", "anthropic"}, {"key", "sk-ant-0123456789"}};
    const Json models = {{"action", "models"}, {"provider", "anthropic"}};
    const Json disconnect = {{"action", "disconnect"}, {"provider", "anthropic"}};
    const Json listing = Json::parse(R"({"models":["model-a","model-b"],"connected":true})");
    const Json unavailable = {
        {"connect", {{"error", "No se ha podido actualizar la clave en el llavero."}}},
        {"connected", Json::object()},
        {"models", {{"error", "No hay una clave disponible en el llavero. Vuelve a conectar la cuenta."}}},
        {"disconnect", {{"error", "macOS no ha permitido eliminar la clave."}}},
    };
    const Json kept = {
        {"connect", listing},
        {"connected", {{"anthropic", true}}},
        {"models", {{"models", {"model-a", "model-b"}}}},
        {"disconnect", {{"disconnected", true}}},
    };
    const struct {
        std::string suffix;
        Json answers;
    } cases[] = {
        {"-\xFF\xFE", unavailable},
        {"-\xC3(", unavailable},         // a lead byte without its continuation
        {"-\xED\xA0\x80", unavailable},  // an encoded surrogate
        {"-perfil-\xC3\xB1", kept},      // "ñ"
    };
    for (const auto& c : cases) {
        TestProfile folder({{"anthropicBaseURL", provider.baseURL()}}, c.suffix);
        const std::string errors = folder.scope() + ".stderr";
        {
            auto sidecar = startWithStandardError(folder.scope(), errors);
            EXPECT_EQ(sidecar->request(connect), c.answers["connect"]) << c.suffix;
            EXPECT_EQ(sidecar->request({{"action", "status"}})["connected"], c.answers["connected"]) << c.suffix;
            EXPECT_EQ(sidecar->request(models), c.answers["models"]) << c.suffix;
            EXPECT_EQ(sidecar->request(disconnect), c.answers["disconnect"]) << c.suffix;
            sidecar->closeInput();
            EXPECT_EQ(sidecar->waitForExit(), 0);
        }
        EXPECT_EQ(fileText(errors), "") << c.suffix;
        std::filesystem::remove(errors);
    }
}

}  // namespace
