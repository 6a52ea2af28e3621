/*
 * Drives validateResearchURL with resolvers that answer from fixed lists, so its verdicts depend
 * on no network. failure() turns each outcome into a string, the HostError message or "" for
 * acceptance, which the tests compare with the exact sentence. A lookup counter shows whether a
 * refusal came before resolving. The test of resolveHostName is the exception: it asks the
 * machine's own resolver.
 */
#include "research/address_policy.h"

#include "host/host_error.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace {

constexpr const char* kNotPublic = "La investigación admite direcciones web públicas HTTP o HTTPS.";

ResolvedAddress address(const std::string& text) {
    ResolvedAddress resolved;
    if (inet_pton(AF_INET, text.c_str(), resolved.bytes.data()) == 1) {
        resolved.family = AF_INET;
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), resolved.bytes.data()), 1) << text;
        resolved.family = AF_INET6;
    }
    return resolved;
}

// A resolver that answers every name with the given addresses and counts its lookups.
struct FixedResolver {
    std::vector<std::string> addresses;
    // A pointer because HostResolver stores a copy of this object, and a count kept inside the
    // copy would not reach the test. It must not be null and must outlive the call.
    int* lookups;
    std::optional<std::vector<ResolvedAddress>> operator()(const std::string&) const {
        ++*lookups;
        std::vector<ResolvedAddress> list;
        for (const std::string& text : addresses) list.push_back(address(text));
        return list;
    }
};

// An exception other than HostError passes through to the test. Without a counter from the caller,
// lookups go to a local int, since FixedResolver dereferences its pointer unconditionally.
std::string failure(const std::string& text, const std::vector<std::string>& addresses, int* lookups = nullptr) {
    int ignored = 0;
    try {
        validateResearchURL(text, FixedResolver{addresses, lookups ? lookups : &ignored});
    } catch (const HostError& error) {
        return error.message();
    }
    return "";
}

TEST(ValidateResearchURL, RefusesAddressesThatAreNotPublicWebAddressesByTheirTextAlone) {
    const std::string texts[] = {
        "",
        "ftp://files.example.com/",
        "file:///etc/passwd",
        "mailto:ana@example.com",
        "https://user@example.com/",
        "https://@example.com/",
        "https://user:pw@example.com/",
        "http://localhost/",
        "http://intranet/",
        "http://printer.local/",
        "http://app.localhost/",
        "http://127.0.0.1/",
        "http://127.1/",
        "http://0x7f.0.0.1/",
        "http://2130706433/",
        "http://[::1]/",
        "http://[2001:db8::1]/",
        "http://255.255.255.255/",
        "http://999.1.1.1/",
        "https://example.com/" + std::string(3981, 'a'),
    };
    // The resolver would answer with a public address, so the refusal can come from the text
    // alone, and a count of 0 shows that no lookup preceded it. The last text has 20 + 3981 = 4001
    // characters, one over the limit.
    for (const std::string& text : texts) {
        int lookups = 0;
        EXPECT_EQ(failure(text, {"93.184.216.34"}, &lookups), kNotPublic) << text;
        EXPECT_EQ(lookups, 0) << text;
    }
}

TEST(ValidateResearchURL, AcceptsPublicAddressesUpToFourThousandCharacters) {
    const std::string longest = "https://example.com/" + std::string(3980, 'a');
    ASSERT_EQ(longest.size(), 4000u);
    EXPECT_EQ(failure(longest, {"93.184.216.34"}), "");
    int lookups = 0;
    sidecar_platform::URL url =
        validateResearchURL("HTTPS://Example.com/Path", FixedResolver{{"93.184.216.34"}, &lookups});
    // The checks lower-case copies, so the returned URL keeps its capitals.
    EXPECT_EQ(url.scheme(), "HTTPS");
    EXPECT_EQ(url.host(), "Example.com");
    EXPECT_EQ(lookups, 1);
}

TEST(ValidateResearchURL, ChecksAndLooksUpInternationalNamesInTheirASCIIForm) {
    std::vector<std::string> lookedUp;
    auto resolver = [&](const std::string& host) -> std::optional<std::vector<ResolvedAddress>> {
        lookedUp.push_back(host);
        return std::vector<ResolvedAddress>{address("93.184.216.34")};
    };
    EXPECT_EQ(validateResearchURL("https://Bücher.example/libros", resolver).absoluteString(),
              "https://xn--bcher-kva.example/libros");
    // The name rules and the resolver read the same parsed host, so the lookup gets the xn-- form
    // rather than the typed one.
    EXPECT_EQ(lookedUp, std::vector<std::string>{"xn--bcher-kva.example"});

    // Names that become a loopback literal or a local name, and names that
    // are no valid international names.
    for (const char* text : {"http://①②⑦。⓪。⓪。①/", "http://ｌｏｃａｌｈｏｓｔ/", "http://impresora．local/",
                             "http://bücher..example/", "http://⒈example.com/"}) {
        int lookups = 0;
        EXPECT_EQ(failure(text, {"93.184.216.34"}, &lookups), kNotPublic) << text;
        EXPECT_EQ(lookups, 0) << text;
    }
}

TEST(ValidateResearchURL, RefusesNamesThatResolveToPrivateOrSpecialAddresses) {
    const struct {
        const char* address;
        const char* message;
    } cases[] = {
        {"172.15.255.255", ""},
        {"172.16.0.0", "Esta dirección pertenece a una red privada."},
        {"172.31.255.255", "Esta dirección pertenece a una red privada."},
        {"172.32.0.0", ""},
        {"100.63.255.255", ""},
        {"100.64.0.0", "Esta dirección pertenece a una red privada."},
        {"100.128.0.0", ""},
        {"169.253.0.1", ""},
        {"169.254.0.1", "Esta dirección pertenece a una red privada."},
        {"223.255.255.255", ""},
        {"224.0.0.1", "Esta dirección pertenece a una red privada."},
        {"0.1.2.3", "Esta dirección pertenece a una red privada."},
        {"10.0.0.1", "Esta dirección pertenece a una red privada."},
        {"127.0.0.1", "Esta dirección pertenece a una red privada."},
        {"192.168.1.1", "Esta dirección pertenece a una red privada."},
        {"2001:db8::1", ""},
        {"3fff::1", ""},
        {"::1", "Esta dirección IPv6 pertenece a una red privada o especial."},
        {"fe80::1", "Esta dirección IPv6 pertenece a una red privada o especial."},
        {"fc00::1", "Esta dirección IPv6 pertenece a una red privada o especial."},
        {"ff02::1", "Esta dirección IPv6 pertenece a una red privada o especial."},
        {"::ffff:10.0.0.1", "Esta dirección IPv6 pertenece a una red privada o especial."},
        {"4000::1", "Esta dirección IPv6 pertenece a una red privada o especial."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure("https://www.example.com/", {c.address}), c.message) << c.address;
    // The public address comes first, so a check that stopped at the first entry would accept this
    // host.
    EXPECT_EQ(failure("https://www.example.com/", {"93.184.216.34", "10.1.2.3"}),
              "Esta dirección pertenece a una red privada.");
}

TEST(ValidateResearchURL, ReportsNamesThatDoNotResolve) {
    // A failed lookup gives no list, a name without addresses an empty one; both must end in the
    // same message.
    auto nothing = [](const std::string&) { return std::optional<std::vector<ResolvedAddress>>(); };
    auto empty = [](const std::string&) {
        return std::optional<std::vector<ResolvedAddress>>(std::vector<ResolvedAddress>{});
    };
    for (const HostResolver& resolver : {HostResolver(nothing), HostResolver(empty)}) {
        try {
            validateResearchURL("https://nowhere.example/", resolver);
            // Without this, an accepted address would end the loop body with no expectation
            // checked.
            ADD_FAILURE() << "accepted";
        } catch (const HostError& error) {
            EXPECT_EQ(error.message(), "No se puede resolver esta web.");
        }
    }
}

// Calls resolveHostName directly because validateResearchURL refuses localhost before any lookup.
// Which loopback addresses come back depends on the machine, so the test asks just for a non-empty
// list.
TEST(ValidateResearchURL, TheSystemResolverFindsLocalNames) {
    std::optional<std::vector<ResolvedAddress>> addresses = resolveHostName("localhost");
    ASSERT_TRUE(addresses);
    ASSERT_FALSE(addresses->empty());
}

// The 443 in the second address must survive although it is the https default.
TEST(ResearchOrigin, KeepsCaseAndOnlyAnExplicitPort) {
    EXPECT_EQ(researchOrigin(*sidecar_platform::URL::parse("HTTPS://Example.com/a")), "HTTPS://Example.com");
    EXPECT_EQ(researchOrigin(*sidecar_platform::URL::parse("https://example.com:443/a")), "https://example.com:443");
    EXPECT_EQ(researchOrigin(*sidecar_platform::URL::parse("https://example.com/a")), "https://example.com");
}

}  // namespace
