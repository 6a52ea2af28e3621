/*
 * Turns a provider's model listing into the reply for the application. An API-key listing becomes
 * identifiers sorted by canonical form; a ChatGPT listing keeps its order and gains a label for
 * each slug. Entries without a usable text value are skipped instead of failing the reply.
 */
#include "providers/model_list.h"

#include "host/unicode_text.h"

#include <algorithm>
#include <utility>

namespace {

// An entry's identifier: `id` when the entry has that key, else `name`;
// only a text value counts.
std::optional<std::string> entryIdentifier(const Json& entry) {
    // The presence of the key decides, not its type: {"id":7,"name":"m"} gives none and does not
    // fall back to "m".
    if (entry.contains("id")) return stringValue(entry, "id");
    return stringValue(entry, "name");
}

Json chatgptModelListReply(const Json& listing) {
    Json models = Json::array();
    Json labels = Json::object();
    for (const Json* entry : objectListValue(listing, "models")) {
        if (stringValue(*entry, "visibility") != "list") continue;
        const std::optional<std::string> slug = stringValue(*entry, "slug");
        if (!slug) continue;
        models.push_back(*slug);
        // The first entry of a repeated slug sets its label, although models lists the slug each
        // time.
        if (!labels.contains(*slug)) labels[*slug] = stringValue(*entry, "display_name").value_or(*slug);
    }
    return Json{{"models", std::move(models)}, {"modelLabels", std::move(labels)}};
}

}  // namespace

std::vector<std::string> listedModelIdentifiers(const Json& listing, Provider provider) {
    std::vector<std::pair<std::string, std::string>> keyed;  // canonical form, identifier
    for (const Json* entry : objectListValue(listing, providerTraits(provider).listingModels)) {
        if (std::optional<std::string> identifier = entryIdentifier(*entry))
            keyed.emplace_back(canonicalForm(*identifier), std::move(*identifier));
    }
    // std::string compares bytes as unsigned, which for UTF-8 is code point order. Equal forms
    // keep the listing's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> identifiers;
    identifiers.reserve(keyed.size());
    for (auto& [form, identifier] : keyed) identifiers.push_back(std::move(identifier));
    return identifiers;
}

Json modelListReply(const Json& listing, bool chatgpt, Provider provider) {
    if (chatgpt) return chatgptModelListReply(listing);
    return Json{{"models", listedModelIdentifiers(listing, provider)}};
}
