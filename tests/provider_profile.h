#pragma once

// Profiles whose sidecar-settings.json points every provider at a fake provider.

#include "fake_provider.h"
#include "test_keyring.h"
#include "test_profile.h"

#include <nlohmann/json.hpp>

#include <string>

// Settings pointing the three providers at base (the fake provider).
inline nlohmann::json providerSettings(const std::string& base) {
    return {{"openaiBaseURL", base}, {"anthropicBaseURL", base}, {"geminiBaseURL", base}};
}
