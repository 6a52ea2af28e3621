// Token-endpoint replies turned into the session keys of an account record.

#include "chatgpt/token_response.h"

#include "host/host_error.h"

#include <gtest/gtest.h>

namespace {

const std::string kInvalid = "ChatGPT no ha devuelto una sesión renovable válida.";
const std::string kPlan =
    "No has autorizado el uso de tu plan. Vuelve a continuar con ChatGPT y permite su uso en esta aplicación.";

// The two spaces inside scope are deliberate: the record test expects exactly three scopes from
// it, so a run of spaces must not yield an empty entry.
Json goodResponse() {
    return Json{{"access_token", "at"},
                {"refresh_token", "rt"},
                {"token_type", "Bearer"},
                {"expires_in", 3600},
                {"scope", "openid  resource.invoke chatgpt.tokens.use.direct"}};
}

// Reduces a call to one comparable text: the HostError's message, or "accepted" when nothing is
// thrown. An exception of another type is not caught here and fails the test that called it.
std::string failure(const Json& response, const Json& previous = Json::object()) {
    try {
        sessionFromTokenResponse(response, previous);
    } catch (const HostError& error) {
        return error.message();
    }
    return "accepted";
}

TEST(SessionFromTokenResponse, RefusesUnusableReplies) {
    // Each row changes one member of a good reply. The last two rows mark what is tolerated: the
    // token type matches in any letter case, and a lifetime may be a fraction as long as it is a
    // positive number. The tab row holds both needed scopes yet is refused, because a tab does not
    // separate scopes.
    const struct {
        const char* key;
        Json value;  // null removes the key
        std::string sentence;
    } cases[] = {
        {"access_token", nullptr, kInvalid},
        {"access_token", "", kInvalid},
        {"access_token", 7, kInvalid},
        {"refresh_token", nullptr, kInvalid},
        {"refresh_token", "", kInvalid},
        {"token_type", "mac", kInvalid},
        {"token_type", nullptr, kInvalid},
        {"expires_in", 0, kInvalid},
        {"expires_in", -1, kInvalid},
        {"expires_in", "3600", kInvalid},
        {"scope", "openid resource.invoke", kPlan},
        {"scope", "chatgpt.tokens.use.direct\tresource.invoke", kPlan},
        {"token_type", "BEARER", "accepted"},
        {"expires_in", 0.5, "accepted"},
    };
    for (const auto& c : cases) {
        // A fresh reply for each row, so that a refusal can only come from the member that row
        // changed.
        Json response = goodResponse();
        if (c.value.is_null())
            response.erase(c.key);
        else
            response[c.key] = c.value;
        EXPECT_EQ(failure(response), c.sentence) << c.key << " " << c.value.dump();
    }
}

TEST(SessionFromTokenResponse, WritesTheSessionKeysOverThePreviousRecord) {
    const Json previous = {{"client_id", "oaiapp_1"},
                           {"email", "a@b.c"},
                           {"id_token", "old"},
                           {"access_token", "old-at"},
                           {"extra", {1, 2}}};
    // The expiry is counted from a clock read inside the call, so it is bracketed rather than
    // compared exactly: with readings of 1000.0 and 1000.2, expires_at must lie between 4600.0 and
    // 4600.2.
    const double before = wallClockSeconds();
    const Json record = sessionFromTokenResponse(goodResponse(), previous);
    const double after = wallClockSeconds();

    EXPECT_EQ(record["access_token"], "at");
    EXPECT_EQ(record["refresh_token"], "rt");
    EXPECT_EQ(record["scopes"], Json({"openid", "resource.invoke", "chatgpt.tokens.use.direct"}));
    EXPECT_GE(record["expires_at"].get<double>(), before + 3600);
    EXPECT_LE(record["expires_at"].get<double>(), after + 3600);
    // The good reply carries no id_token, so the stored one survives; a reply that has one
    // replaces it, as checked below.
    EXPECT_EQ(record["id_token"], "old");
    for (const char* key : {"client_id", "email", "extra"}) EXPECT_EQ(record[key], previous[key]);
    EXPECT_EQ(previous["access_token"], "old-at");

    Json withIDToken = goodResponse();
    withIDToken["id_token"] = "new";
    EXPECT_EQ(sessionFromTokenResponse(withIDToken, previous)["id_token"], "new");
}

TEST(SessionFromTokenResponse, WithoutScopeKeepsTheStoredScopesButAnEmptyScopeDoesNot) {
    const Json stored = {{"scopes", {"resource.invoke", "chatgpt.tokens.use.direct"}}};
    Json noScope = goodResponse();
    noScope.erase("scope");
    EXPECT_EQ(sessionFromTokenResponse(noScope, stored)["scopes"], stored["scopes"]);
    // With neither a scope in the reply nor stored scopes, no permission is known and the plan
    // sentence results.
    EXPECT_EQ(failure(noScope), kPlan);
    // One entry that is not a string voids the whole stored list, even though both needed scopes
    // are in it.
    EXPECT_EQ(failure(noScope, Json{{"scopes", {"resource.invoke", "chatgpt.tokens.use.direct", 3}}}), kPlan);

    Json emptyScope = goodResponse();
    emptyScope["scope"] = "";
    // An empty scope is still an answer, granting nothing, so the stored scopes are not used in
    // its place.
    EXPECT_EQ(failure(emptyScope, stored), kPlan);
}

}  // namespace
