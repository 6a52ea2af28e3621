// Prints how long the exchange's comparisons take on a workspace near the
// 700000-byte sync limit: canonical equality, the identity-blind match against
// a legacy baseline, and the legacy-layout predicates.

#include "sync/json_comparison.h"
#include "sync/space_identity.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// A workspace of about targetBytes: spaces with appearance entries and tabs.
Json makeWorkspace(std::size_t targetBytes) {
    Json workspace{{"spaces", Json::array()}, {"spaceAppearance", Json::array()}, {"tabs", Json::object()}};
    for (int i = 0; workspace.dump().size() < targetBytes; ++i) {
        const std::string name = "Espacio " + std::to_string(i);
        workspace["spaces"].push_back(name);
        Json entry{{"color", "#" + std::to_string(100000 + i)}, {"icon", "folder"}};
        workspace["spaceAppearance"].push_back(entry);
        Json tabs = Json::array();
        for (int t = 0; t < 40; ++t)
            tabs.push_back({{"url", "https://example.com/" + std::to_string(i) + "/" + std::to_string(t)},
                            {"title", "Página " + std::to_string(t)}});
        workspace["tabs"][name] = tabs;
    }
    return workspace;
}

void measure(const char* what, int rounds, const std::function<bool()>& call) {
    bool result = false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) result = call();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%-40s %8.2f ms per call (%d calls, result %d)\n", what, elapsed.count() / rounds, rounds, result);
}

}  // namespace

int main() {
    const Json legacy = makeWorkspace(690'000);
    // The same workspace with a space identifier on every entry.
    Json newer = legacy;
    for (std::size_t i = 0; i < newer["spaceAppearance"].size(); ++i)
        newer["spaceAppearance"][i]["spaceId"] = "space-" + std::to_string(i);
    const Json copy = legacy;
    std::printf("legacy workspace %zu bytes, newer %zu bytes\n", legacy.dump().size(), newer.dump().size());
    constexpr int rounds = 20;
    measure("jsonValuesEqual(equal copies)", rounds, [&] { return jsonValuesEqual(&legacy, &copy); });
    measure("workspacesMatch(newer, legacy)", rounds, [&] { return workspacesMatch(&newer, &legacy); });
    measure("isLegacySpaceLayout(legacy)", rounds, [&] { return isLegacySpaceLayout(&legacy); });
    measure("hasAmbiguousLegacySpaces(legacy)", rounds, [&] { return hasAmbiguousLegacySpaces(&legacy); });
    measure("hasLegacySpaceIds(newer)", rounds, [&] { return hasLegacySpaceIds(&newer); });
}
