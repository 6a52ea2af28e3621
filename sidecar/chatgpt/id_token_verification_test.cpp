// id_token checks with RSA keys made at test time: form, header, key choice,
// signature, claims, and the DER encoding of the key.

#include "chatgpt/id_token_verification.h"

#include "chatgpt/account_registry.h"
#include "chatgpt/rsa_key_der.h"
#include "chatgpt/token_response.h"
#include "host/host_error.h"
#include "test_signing_key.h"

#include <gtest/gtest.h>

namespace {

// Whole sentences are compared, so a case shows which step refused a token: kF is for form,
// header, key size or signature, kN for a set without a usable key.
const std::string kF = "Firma de ChatGPT no válida.";
const std::string kN = "No se ha podido verificar la firma de ChatGPT.";
const std::string kClaims = "No se ha podido verificar la identidad de ChatGPT. Vuelve a iniciar sesión.";
const std::string kIdentity = "Identidad de ChatGPT no válida.";

Bytes hex(const std::string& digits) {
    Bytes bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Turns an outcome into text that the tables can hold: the sentence of a HostError, or "accepted"
// when call returns. Exceptions of other types pass through and fail the test.
template <typename Call>
std::string failure(Call call) {
    try {
        call();
    } catch (const HostError& error) {
        return error.message();
    }
    return "accepted";
}

TEST(DERWriters, EncodeLengthsAndPositiveIntegers) {
    // A length below 128 is a single byte. From 128 on, the first byte is hex 80 plus the number
    // of length bytes that follow, highest first: 200 is c8, hence 81 c8.
    EXPECT_EQ(derLength(0), hex("00"));
    EXPECT_EQ(derLength(127), hex("7f"));
    EXPECT_EQ(derLength(128), hex("8180"));
    EXPECT_EQ(derLength(200), hex("81c8"));
    EXPECT_EQ(derLength(256), hex("820100"));
    EXPECT_EQ(derLength(65536), hex("83010000"));
    // A DER integer is signed. The leading zeros of 00 00 80 go, but 80 has its top bit set and
    // would read as negative, so one zero returns and the length is 2.
    EXPECT_EQ(derInteger(hex("000080")), hex("02020080"));
    EXPECT_EQ(derInteger(hex("00")), hex("020100"));
    EXPECT_EQ(derInteger(hex("0001")), hex("020101"));
    EXPECT_EQ(derInteger(hex("7f")), hex("02017f"));
    EXPECT_EQ(derInteger({}), hex("0200"));
    EXPECT_EQ(derTLV(0x30, hex("0101")), hex("30020101"));
}

TEST(JWKMatches, NeedsTheKeyIDAnRSAKeyAndASigningUse) {
    // This key matches without `use` and `alg`, so both are optional. In the table an empty `kid`
    // matches only when it is present, and a `use` of 1 is ignored because it is not text.
    const Json base = {{"kid", "k1"}, {"kty", "RSA"}};
    const struct {
        Json jwk;
        std::string kid;
        bool matches;
    } cases[] = {
        {base, "k1", true},
        {base, "k2", false},
        {Json{{"kid", ""}, {"kty", "RSA"}}, "", true},
        {Json{{"kty", "RSA"}}, "", false},
        {Json{{"kid", "k1"}, {"kty", "EC"}}, "k1", false},
        {Json{{"kid", "k1"}, {"kty", "RSA"}, {"use", "enc"}}, "k1", false},
        {Json{{"kid", "k1"}, {"kty", "RSA"}, {"use", 1}, {"alg", true}}, "k1", true},
        {Json{{"kid", "k1"}, {"kty", "RSA"}, {"use", "sig"}, {"alg", "RS384"}}, "k1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(jwkMatches(c.jwk, c.kid), c.matches) << c.jwk.dump();
}

// One 2048-bit key pair serves the whole suite, since making RSA keys is slow. The tests share it,
// so none may change it.
class IDTokenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new TestSigningKey(2048); }
    static void TearDownTestSuite() { delete key_; }

    // Claims that pass for client "oaiapp_1" and nonce "n1". The times come from the real clock
    // because verifySignedIDToken takes no time as an argument.
    Json claims() const {
        const double now = wallClockSeconds();
        return {{"iss", ChatGPT::issuerURL()},
                {"aud", "oaiapp_1"},
                {"sub", "user-1"},
                {"exp", now + 600},
                {"iat", now - 1},
                {"nonce", "n1"},
                {"email", "a@b.c"}};
    }
    Json keySet() const { return {{"keys", {key_->jwk("k1")}}}; }
    // Goes through the checks of verifyIDToken with a key set given by the test, so none has to be
    // fetched.
    std::string verify(const std::string& token, const Json& keys) const {
        return failure([&] { verifySignedIDToken(readIDTokenHeader(token), keys, "oaiapp_1", std::string("n1")); });
    }

    static TestSigningKey* key_;
};
TestSigningKey* IDTokenTest::key_ = nullptr;

TEST_F(IDTokenTest, AValidTokenReturnsAllItsClaims) {
    const std::string token = key_->idToken("k1", claims());
    const Json verified = verifySignedIDToken(readIDTokenHeader(token), keySet(), "oaiapp_1", std::string("n1"));
    EXPECT_EQ(verified["email"], "a@b.c");
    EXPECT_EQ(verified["sub"], "user-1");
}

TEST_F(IDTokenTest, RefusesBadFormsAndHeaders) {
    const std::string payload = testBase64URL(claims().dump());
    const std::string good = key_->idToken("k1", claims());
    // Two parts, then four, then bad headers: an empty one is not JSON, an array is JSON but no
    // object, and `crit` is refused for being present, even as null.
    const struct {
        std::string token, sentence;
    } cases[] = {
        {payload + "." + payload, kF},
        {good + ".x", kF},
        {"." + payload + ".sig", "not JSON"},
        {testBase64URL("[1]") + "." + payload + ".", kF},
        {testBase64URL(R"({"alg":"HS256","kid":"k1"})") + "." + payload + ".", kF},
        {testBase64URL(R"({"alg":"RS256"})") + "." + payload + ".", kF},
        {testBase64URL(R"({"alg":"RS256","kid":1})") + "." + payload + ".", kF},
        {testBase64URL(R"({"alg":"RS256","kid":"k1","crit":null})") + "." + payload + ".", kF},
        {"e30*." + payload + ".", kIdentity},
    };
    for (const auto& c : cases) {
        std::string outcome;
        // failure() would let the std::runtime_error of a header that is not JSON escape, so a
        // second handler names that outcome here.
        try {
            readIDTokenHeader(c.token);
            outcome = "accepted";
        } catch (const HostError& error) {
            outcome = error.message();
        } catch (const std::exception&) {
            outcome = "not JSON";
        }
        EXPECT_EQ(outcome, c.sentence) << c.token;
    }
}

TEST_F(IDTokenTest, RefusesTokensOfSixtyFourThousandCharacters) {
    const std::string header = testBase64URL(R"({"alg":"RS256","kid":"k1"})");
    // Header, filling and two dots make 63,999 characters, the longest token allowed. The last dot
    // leaves an empty third part, which still counts.
    const std::string shortEnough = header + "." + std::string(63'999 - header.size() - 2, 'A') + ".";
    ASSERT_EQ(shortEnough.size(), 63'999u);
    EXPECT_EQ(readIDTokenHeader(shortEnough).keyID, "k1");
    EXPECT_EQ(failure([&] { readIDTokenHeader(shortEnough + "A"); }), kF);
}

TEST_F(IDTokenTest, PicksTheFirstMatchingKeyAndChecksItsSize) {
    const std::string token = key_->idToken("k1", claims());
    TestSigningKey other(2048);
    TestSigningKey small(1024);
    const TestSigningKey& key = *key_;
    Json encryptionKey = key_->jwk("k1");
    encryptionKey["use"] = "enc";
    Json noModulus = key_->jwk("k1");
    noModulus.erase("n");
    Json bareKey = key_->jwk("k1");
    bareKey.erase("use");
    bareKey.erase("alg");

    // The first matching key decides: a foreign key under "k1" fails the signature although the
    // right one follows. Keys that differ in `kid` or `use` are passed over. An entry that is no
    // object spoils the set even after a good key.
    const struct {
        Json keys;
        std::string sentence;
    } cases[] = {
        {Json{{"keys", {other.jwk("k1"), key.jwk("k1")}}}, kF},
        {Json{{"keys", {other.jwk("k0"), key.jwk("k1")}}}, "accepted"},
        {Json{{"keys", {encryptionKey, key.jwk("k1")}}}, "accepted"},
        {Json{{"keys", {bareKey}}}, "accepted"},
        {Json{{"keys", {key.jwk("k2")}}}, kN},
        {Json{{"keys", {key.jwk("k1"), 5}}}, kN},
        {Json{{"keys", key.jwk("k1")}}, kN},
        {Json::object(), kN},
        {Json{{"keys", {noModulus}}}, kN},
        {Json{{"keys", {small.jwk("k1")}}}, kF},
    };
    for (const auto& c : cases) EXPECT_EQ(verify(token, c.keys), c.sentence) << c.keys.dump().substr(0, 120);

    // The small key did sign this token, so the size alone is at fault: 1024 bits are 128 bytes,
    // below the 256 required.
    const std::string smallToken = small.idToken("k1", claims());
    EXPECT_EQ(verify(smallToken, Json{{"keys", {small.jwk("k1")}}}), kF);
}

TEST_F(IDTokenTest, CountsOnlyTheSignificantBytesOfTheModulus) {
    TestSigningKey small(1024);
    // Zero bytes in front of a big-endian number do not change its value, so the signature still
    // fits and only the size check can be affected.
    auto withZeros = [](const TestSigningKey& key, std::size_t zeros) {
        Json jwk = key.jwk("k1");
        jwk["n"] = testBase64URL(std::string(zeros, '\0') + key.modulus());
        return Json{{"keys", {jwk}}};
    };
    const struct {
        const TestSigningKey& key;
        std::size_t zeros;
        std::string sentence;
    } cases[] = {
        {*key_, 1, "accepted"},  // the usual 257-byte form of a 2048-bit modulus
        {*key_, 3, "accepted"},
        {small, 128, kF},  // 256 bytes written, 128 of them significant
        {small, 200, kF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify(c.key.idToken("k1", claims()), withZeros(c.key, c.zeros)), c.sentence) << c.zeros;
}

TEST_F(IDTokenTest, RefusesAlteredTokens) {
    const std::string token = key_->idToken("k1", claims());
    const std::size_t lastDot = token.rfind('.');
    Json changed = claims();
    changed["sub"] = "user-2";
    // Header and signature stay while the payload names another user. The new claims would pass by
    // themselves, so the refusal comes from the signature.
    const std::string swappedPayload =
        token.substr(0, token.find('.') + 1) + testBase64URL(changed.dump()) + token.substr(lastDot);
    EXPECT_EQ(verify(swappedPayload, keySet()), kF);
    std::string flipped = token;
    // Swapping between A and B guarantees a change. The last character would not do: for a
    // 256-byte signature it carries four bits that do not reach the decoded bytes.
    flipped[lastDot + 5] = flipped[lastDot + 5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(verify(flipped, keySet()), kF);
    EXPECT_EQ(verify(token.substr(0, lastDot + 1) + "!!", keySet()), kIdentity);
    // Signed with the right key, so the signature passes and the refusal is due to the payload
    // being an array.
    const std::string arrayPayload = key_->token({{"alg", "RS256"}, {"kid", "k1"}}, Json::array({1}));
    EXPECT_EQ(verify(arrayPayload, keySet()), kF);
}

TEST(ValidateIDTokenClaims, ChecksIssuerAudienceTimesSubjectAndNonce) {
    // A fixed time tests the 5 s margins at their edges: exp at now - 5 is refused and at now -
    // 4.9 accepted, while iat and nbf may equal now + 5.
    const double now = 1'800'000'000.5;
    const Json base = {{"iss", ChatGPT::issuerURL()}, {"aud", "c1"}, {"sub", "s"}, {"exp", now + 10}, {"iat", now}};
    // Changes a copy of base; a null value removes the claim instead of setting it to null.
    auto with = [&](std::initializer_list<std::pair<const char*, Json>> changes) {
        Json claims = base;
        for (const auto& [key, value] : changes) {
            if (value.is_null())
                claims.erase(key);
            else
                claims[key] = value;
        }
        return claims;
    };
    // Two audiences need an `azp`: c2 with c1 fails alone and passes with `azp` c1. Text in exp is
    // refused, text in nbf is ignored, and a nonce counts only when one is expected.
    const struct {
        Json claims;
        std::optional<std::string> nonce;
        bool valid;
    } cases[] = {
        {base, std::nullopt, true},
        {with({{"iss", ChatGPT::issuerURL() + "/"}}), std::nullopt, false},
        {with({{"iss", nullptr}}), std::nullopt, false},
        {with({{"aud", "c2"}}), std::nullopt, false},
        {with({{"aud", {"c2", "c1"}}}), std::nullopt, false},
        {with({{"aud", {"c2", "c1"}}, {"azp", "c1"}}), std::nullopt, true},
        {with({{"aud", {"c1", 3}}}), std::nullopt, false},
        {with({{"azp", "c2"}}), std::nullopt, false},
        {with({{"azp", 1}}), std::nullopt, false},
        {with({{"exp", now - 5}}), std::nullopt, false},
        {with({{"exp", now - 4.9}}), std::nullopt, true},
        {with({{"exp", "9999999999"}}), std::nullopt, false},
        {with({{"iat", now + 5}}), std::nullopt, true},
        {with({{"iat", now + 5.1}}), std::nullopt, false},
        {with({{"iat", nullptr}}), std::nullopt, false},
        {with({{"sub", ""}}), std::nullopt, false},
        {with({{"sub", nullptr}}), std::nullopt, false},
        {with({{"nbf", now + 5}}), std::nullopt, true},
        {with({{"nbf", now + 6}}), std::nullopt, false},
        {with({{"nbf", "later"}}), std::nullopt, true},
        {with({{"nonce", "n"}}), std::string("n"), true},
        {with({{"nonce", "m"}}), std::string("n"), false},
        {base, std::string("n"), false},
        {with({{"nonce", 5}}), std::nullopt, true},
    };
    for (const auto& c : cases) {
        const std::string outcome = failure([&] { validateIDTokenClaims(c.claims, "c1", c.nonce, now); });
        EXPECT_EQ(outcome, c.valid ? "accepted" : kClaims) << c.claims.dump() << " " << c.nonce.value_or("-");
    }
}

}  // namespace
