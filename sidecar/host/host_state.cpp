/*
 * Sets the process-wide strings from the arguments: defaults are stored first, then the first
 * matching option replaces the scope, so a bare "--profile-scope=" gives an empty scope, not
 * "default".
 */
#include "host/host_state.h"

#include <string_view>

std::string profileScope;
std::string keychainService;

std::filesystem::path profileFolder() { return std::filesystem::path(profileScope); }

void initializeHostState(int argc, const char* const argv[]) {
    constexpr std::string_view kOption = "--profile-scope=";
    keychainService = "dev.veleta.ai.integrated";
    profileScope = "default";
    for (int i = 0; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with(kOption)) {
            profileScope = std::string(argument.substr(kOption.size()));
            break;
        }
    }
}
