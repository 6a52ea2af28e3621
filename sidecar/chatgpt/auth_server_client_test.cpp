// Form bodies, base64url texts and the address rule of the authorization-server client.

#include "chatgpt/auth_server_client.h"

#include "host/host_error.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Gives the HostError's sentence, or "decoded" when nothing was thrown; any other exception
// escapes and fails the test.
std::string decodeFailure(const std::string& text) {
    try {
        base64URLDecode(text);
    } catch (const HostError& error) {
        return error.message();
    }
    return "decoded";
}

TEST(FormURLEncodedBody, SortsByNameAndEncodesEveryReservedByte) {
    EXPECT_EQ(formURLEncodedBody({}), "");
    // The parameters are listed out of order on purpose. "code" comes before "code_verifier"
    // because a prefix sorts before the longer name.
    EXPECT_EQ(formURLEncodedBody({{"resource", "https://api.example/v1"},
                                  {"code", "c"},
                                  {"redirect_uri", "http://127.0.0.1:5000/auth/callback"},
                                  {"grant_type", "authorization_code"},
                                  {"code_verifier", "v"},
                                  {"client_id", "oaiapp_1"}}),
              "client_id=oaiapp_1&code=c&code_verifier=v&grant_type=authorization_code"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fauth%2Fcallback&resource=https%3A%2F%2Fapi.example%2Fv1");
    EXPECT_EQ(formURLEncodedBody({{"v", "a b+c&d=e"}}), "v=a%20b%2Bc%26d%3De");
    EXPECT_EQ(formURLEncodedBody({{"v", "-._~AZaz09"}}), "v=-._~AZaz09");
    // Encoding works on bytes, not characters: é is the two UTF-8 bytes C3 A9, in names as well as
    // in values.
    EXPECT_EQ(formURLEncodedBody({{"é", "é"}}), "%C3%A9=%C3%A9");
}

TEST(Base64URL, EncodesWithoutPadAndDecodesWithOrWithoutIt) {
    // The lengths 0 to 3 cover each possible remainder of a group. The last two cases reach both
    // characters that differ from standard base64: FB FF FE splits into the values 62, 63, 63, 62,
    // written "-__-".
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff\xfe", "-__-"}, {"\xff\xef", "_-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64URLEncode(bytesOf(c.bytes)), c.text);
        EXPECT_EQ(base64URLDecode(c.text), bytesOf(c.bytes));
    }
    EXPECT_EQ(base64URLDecode("Zg=="), bytesOf("f"));
    EXPECT_EQ(base64URLDecode("Zm8="), bytesOf("fo"));
}

TEST(Base64URL, RefusesImpossibleLengthsAndForeignCharacters) {
    // "Z" and "Zm9vY" leave a single character over, which cannot hold a byte. The others contain
    // white space, a foreign character, or a pad before the end.
    for (const std::string text : {"Z", "Zm9vY", "Zm 9v", "Zm9v\n", "Zm9*", "Z=g=", "=Zg"})
        EXPECT_EQ(decodeFailure(text), "Identidad de ChatGPT no válida.") << text;
}

TEST(RandomURLSafeToken, IsFortyThreeBase64URLCharactersAndNeverRepeats) {
    const std::string first = randomURLSafeToken();
    const std::string second = randomURLSafeToken();
    for (const std::string& token : {first, second}) {
        // 256 bits at 6 bits a character need 43 characters, the last one only partly used.
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_EQ(base64URLDecode(token).size(), 32u);
    }
    // Two equal draws of 256 random bits are practically impossible, so equality would mean the
    // generator repeats itself.
    EXPECT_NE(first, second);
}

TEST(AuthServerAddress, OnlyHTTPSOnTheIssuersHostWithoutUserOrPort) {
    const std::string issuer = "https://auth.example.test";
    const struct {
        std::string url;
        bool accepted;
    } cases[] = {
        {"https://auth.example.test/.well-known/jwks.json", true},
        {"https://auth.example.test/oauth/revoke?x=1", true},
        {"http://auth.example.test/oauth/revoke", false},
        {"https://other.example.test/oauth/revoke", false},
        {"https://auth.example.test.evil.test/", false},
        {"https://user@auth.example.test/", false},
        {"https://@auth.example.test/", false},
        {"https://auth.example.test:443/", false},
        {"https://auth.example.test:8443/", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAuthServerAddress(c.url, issuer), c.accepted) << c.url;
}

}  // namespace
