// Fuzz target: the sidecar's request path. The input is standard input of the
// request loop (frames of any length and body), answered by the real dispatch
// table with the in-memory keychain, in a profile whose settings point every
// outside service at a closed loopback port. Requests that would leave the
// machine some other way (web research's own name lookups, local files, opening
// the browser) are answered here instead. Every reply must be written, and the
// loop must end when the input does.

#include "actions/request_dispatch.h"
#include "chatgpt/session_lock.h"
#include "host/message_channel.h"
#include "in_memory_keychain.h"
#include "test_profile.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool staysOnThisMachine(const Json& request) {
    const std::string action = stringValue(request, "action").value_or("");
    return action != "webRead" && action != "webSearch" && action != "documentRead" && action != "chatgptLogin";
}

Json answer(const Json& request, bool streamEvents) {
    if (!staysOnThisMachine(request)) return Json::object();
    const Json reply = dispatchRequest(request, streamEvents);
    if (!reply.is_object()) std::abort();
    return reply;
}

std::filesystem::path profileFolder() {
    return std::filesystem::temp_directory_path() / ("request-path-fuzz-" + std::to_string(getpid()));
}

std::string lockPath;  // of the profile, found once its scope is set

// The profile folder and its session lock file go when the run ends.
void removeProfile() {
    std::error_code ignored;
    std::filesystem::remove_all(profileFolder(), ignored);
    std::filesystem::remove(lockPath, ignored);
}

// The profile, the keychain and the output, once for the whole run.
void setUpOnce() {
    static const bool done = [] {
        const auto folder = profileFolder();
        std::filesystem::create_directories(folder);
        const std::string closed = "http://127.0.0.1:1";
        std::ofstream(folder / "sidecar-settings.json") << Json{
            {"openaiBaseURL", closed},       {"anthropicBaseURL", closed}, {"geminiBaseURL", closed},
            {"chatgptIssuerURL", closed},    {"webSearchURL", closed},     {"accountServerURL", closed},
            {"openURLCommand", "/bin/false"}}.dump();
        useProfileScope(folder.string());
        lockPath = chatgptSessionLockPath();
        sidecar_platform::setKeychainBackendForTesting(sidecar_platform::makeInMemoryKeychain());
        static const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        setMessageOutputForTesting(output);
        std::atexit(removeProfile);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    setUpOnce();
    // The input becomes standard input, read to its end by the loop.
    const int input = memfd_create("request-path-input", MFD_CLOEXEC);
    if (input < 0 || ::write(input, data, size) != static_cast<ssize_t>(size) || lseek(input, 0, SEEK_SET) != 0)
        std::abort();
    const int savedInput = dup(STDIN_FILENO);
    dup2(input, STDIN_FILENO);
    close(input);
    runRequestLoop(answer);
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    return 0;
}
