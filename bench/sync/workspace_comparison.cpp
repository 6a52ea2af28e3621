// Prints how long the exchange's comparisons take on a workspace near the
// 700000-byte sync limit: canonical equality next to nlohmann's operator== and
// the comparison of canonical texts on the same trees, the identity-blind
// match against a legacy baseline, and the legacy-layout predicates.

#include "sync/json_comparison.h"
#include "sync/space_identity.h"

#include "space_identity_reference.h"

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
        const std::string number = std::to_string(100000 + i);
        Json entry{{"color", "#" + number}, {"icon", "folder"}};
        workspace["spaceAppearance"].push_back(entry);
        Json tabs = Json::array();
        for (int t = 0; t < 40; ++t)
            tabs.push_back({{"url", "https://example.com/" + std::to_string(i) + "/" + std::to_string(t)},
                            {"title", "Página " + std::to_string(t)}});
        workspace["tabs"][name] = tabs;
    }
    return workspace;
}

// The fastest of several batches, so that other load on the machine counts less.
void measure(const char* what, int rounds, const std::function<bool()>& call) {
    bool result = call();  // warm the caches first
    double best = 0;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) result = call();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        if (batch == 0 || elapsed.count() < best) best = elapsed.count();
    }
    std::printf("%-40s %8.2f ms per call (best of 5 x %d calls, result %d)\n", what, best / rounds, rounds, result);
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
    constexpr int rounds = 10;
    measure("jsonValuesEqual(equal copies)", rounds, [&] { return jsonValuesEqual(&legacy, &copy); });
    measure("nlohmann operator==(equal copies)", rounds, [&] { return legacy == copy; });
    measure("canonical texts equal(equal copies)", rounds,
            [&] { return canonicalJsonText(legacy) == canonicalJsonText(copy); });
    measure("workspacesMatch(newer, legacy)", rounds, [&] { return workspacesMatch(&newer, &legacy); });
    measure("stripped copy operator==(newer, legacy)", rounds,
            [&] { return *removingSpaceIdentity(&newer) == legacy; });
    measure("isLegacySpaceLayout(legacy)", rounds, [&] { return isLegacySpaceLayout(&legacy); });
    measure("hasAmbiguousLegacySpaces(legacy)", rounds, [&] { return hasAmbiguousLegacySpaces(&legacy); });
    measure("hasLegacySpaceIds(newer)", rounds, [&] { return hasLegacySpaceIds(&newer); });
}
