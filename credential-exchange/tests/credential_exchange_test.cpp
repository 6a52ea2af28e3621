// FenlowCredentialExchange as the application uses it: the built library is
// loaded with dlopen, its export found with dlsym, and the main run loop is
// driven by this program's main thread while a fixture export service answers
// import tokens from threads of its own.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "failing_allocation.h"
#include "fenlow/credential_exchange.h"
#include "fixture_export_service.h"
#include "platform/credential_import_manager.h"
#include "platform/main_run_loop.h"
#include "platform/user_activity.h"

namespace {

using ReceiveFunction = bool (*)(void*, CredentialImportCompletion);

// Static initialisation runs on the process's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

constexpr auto kCompletionWait = std::chrono::seconds(20);

struct Row {
    std::string url;
    std::string username;
    std::string password;

    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.url << " | " << row.username.size()
               << " bytes: " << row.username.substr(0, 40) << " | " << row.password.size()
               << " bytes: " << row.password.substr(0, 40) << "}";
}

// What one completion function saw.
struct CompletionRecord {
    int calls = 0;
    std::thread::id thread;
    bool rowsWereNull = false;
    bool flag = true;
    std::vector<Row> rows;
    // Every row had an empty note, useAccountStore false and NUL-terminated texts.
    bool rowsWellFormed = true;
};

std::mutex recordsMutex;
std::array<CompletionRecord, 3> records;

CompletionRecord record(size_t slot) {
    std::lock_guard lock(recordsMutex);
    return records[slot];
}

std::string copyText(const PasswordRowText& text, bool& wellFormed) {
    if (!text.bytes || text.bytes[text.length] != '\0') {
        wellFormed = false;
        return {};
    }
    return std::string(text.bytes, text.length);
}

// The completion is a plain function pointer without context, so every call
// that runs side by side gets a function of its own.
template <size_t Slot>
void recordCompletion(void* rows, bool flag) {
    std::lock_guard lock(recordsMutex);
    CompletionRecord& seen = records[Slot];
    ++seen.calls;
    seen.thread = std::this_thread::get_id();
    seen.flag = flag;
    seen.rowsWereNull = rows == nullptr;
    seen.rows.clear();
    if (!rows) return;
    const auto* array = static_cast<const PasswordRows*>(rows);
    for (size_t i = 0; i < array->count; ++i) {
        const PasswordRow& row = array->rows[i];
        bool wellFormed = !row.useAccountStore;
        Row copy{copyText(row.url, wellFormed), copyText(row.username, wellFormed),
                 copyText(row.password, wellFormed)};
        wellFormed = wellFormed && copyText(row.note, wellFormed).empty();
        seen.rowsWellFormed = seen.rowsWellFormed && wellFormed;
        seen.rows.push_back(std::move(copy));
    }
}

ReceiveFunction loadReceive() {
    // Loaded once and kept for the whole process, as the application does.
    static const ReceiveFunction receive = []() -> ReceiveFunction {
        void* library = dlopen(CREDENTIAL_EXCHANGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        return reinterpret_cast<ReceiveFunction>(
            dlsym(library, "fenlow_receive_credential_exchange"));
    }();
    return receive;
}

exchange_platform::UserActivity exchangeActivity(exchange_platform::UserInfoValue token) {
    return {std::string(exchange_platform::kCredentialExchangeActivity),
            exchange_platform::UserInfo{
                {std::string(exchange_platform::kCredentialImportToken), std::move(token)}}};
}

std::string fixture(const std::string& name) {
    std::ifstream file(std::string(CREDENTIAL_EXCHANGE_FIXTURES) + "/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One basic-auth credential in CXF form; a missing user name leaves the field out.
nlohmann::json basicAuthentication(const std::optional<std::string>& userName,
                                   const std::string& password) {
    nlohmann::json credential = {
        {"type", "basic-auth"},
        {"password", {{"fieldType", "concealed-string"}, {"value", password}}},
    };
    if (userName) credential["username"] = {{"fieldType", "string"}, {"value", *userName}};
    return credential;
}

nlohmann::json item(const std::vector<std::string>& urls, nlohmann::json credential) {
    return {{"id", "SVRFTQ"},
            {"title", "Generado"},
            {"scope", {{"urls", urls}, {"androidApps", nlohmann::json::array()}}},
            {"credentials", nlohmann::json::array({std::move(credential)})}};
}

// A CXF export of one account per entry of `itemsOfAccounts`.
std::string exportOf(const std::vector<nlohmann::json>& itemsOfAccounts) {
    nlohmann::json accounts = nlohmann::json::array();
    for (const nlohmann::json& items : itemsOfAccounts) {
        accounts.push_back({{"id", "QUNDT1VOVA"},
                            {"username", "ana"},
                            {"email", "ana@example.com"},
                            {"collections", nlohmann::json::array()},
                            {"items", items}});
    }
    return nlohmann::json{{"version", {{"major", 1}, {"minor", 0}}},
                          {"exporterRpId", "gestor.example"},
                          {"exporterDisplayName", "Gestor de ejemplo"},
                          {"timestamp", 1767225600},
                          {"accounts", accounts}}
        .dump();
}

std::string exportOfCredential(const std::vector<std::string>& urls,
                               const std::optional<std::string>& userName,
                               const std::string& password) {
    return exportOf({nlohmann::json::array({item(urls, basicAuthentication(userName, password))})});
}

std::string repeated(const std::string& unit, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += unit;
    return text;
}

class CredentialExchangeTest : public testing::Test {
protected:
    void SetUp() override {
        receive_ = loadReceive();
        ASSERT_NE(receive_, nullptr) << dlerror();
        std::lock_guard lock(recordsMutex);
        records = {};
    }

    void TearDown() override { exchange_platform::MainRunLoop::shared().runUntilIdle(); }

    // Calls the export with `activity`, which is destroyed as soon as the call
    // returns: the library only borrows it.
    bool receiveWith(exchange_platform::UserActivity activity,
                     CredentialImportCompletion completion) {
        auto borrowed = std::make_unique<exchange_platform::UserActivity>(std::move(activity));
        const bool started = receive_(borrowed.get(), completion);
        borrowed.reset();
        return started;
    }

    // Drives the main run loop until the completion of `slot` has run, then
    // until nothing is left queued, so that a second call would be seen.
    static void runUntilCompleted(size_t slot) {
        const bool completed = exchange_platform::MainRunLoop::shared().runUntil(
            [slot] { return record(slot).calls > 0; },
            std::chrono::duration_cast<std::chrono::milliseconds>(kCompletionWait));
        ASSERT_TRUE(completed) << "the completion never ran";
        exchange_platform::MainRunLoop::shared().runUntilIdle();
    }

    ReceiveFunction receive_ = nullptr;
    FixtureExportService service_;
};

// --- Imports that succeed -------------------------------------------------

struct ImportCase {
    std::string name;
    std::function<std::string()> document;
    std::vector<Row> rows;
};

std::ostream& operator<<(std::ostream& out, const ImportCase& c) { return out << c.name; }

ImportCase fixtureCase(std::string name, std::vector<Row> rows) {
    const std::string file = name + ".json";
    return {std::move(name), [file] { return fixture(file); }, std::move(rows)};
}

// One credential ("ana", "clave") at one address; `url` is the row it must
// give, or nullopt for none.
ImportCase addressCase(std::string name, std::string address, std::optional<std::string> url) {
    std::vector<Row> rows;
    if (url) rows.push_back({*url, "ana", "clave"});
    return {std::move(name), [address] { return exportOfCredential({address}, "ana", "clave"); },
            std::move(rows)};
}

ImportCase userNameCase(std::string name, std::string userName, bool kept) {
    std::vector<Row> rows;
    if (kept) rows.push_back({"https://example.com/", userName, "clave"});
    return {std::move(name),
            [userName] { return exportOfCredential({"https://example.com/"}, userName, "clave"); },
            std::move(rows)};
}

ImportCase passwordCase(std::string name, std::string password, bool kept) {
    std::vector<Row> rows;
    if (kept) rows.push_back({"https://example.com/", "ana", password});
    return {std::move(name),
            [password] { return exportOfCredential({"https://example.com/"}, "ana", password); },
            std::move(rows)};
}

// "https://" host "/" is 9 bytes plus the host.
std::string urlOfBytes(size_t bytes) { return "https://" + std::string(bytes - 9, 'h') + "/"; }

ImportCase threeThousandAddresses() {
    // Three accounts of 1000 addresses each: the cap cuts into the third.
    std::vector<std::vector<std::string>> urlsOfAccounts(3);
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i) {
        const std::string url = "https://sitio" + std::to_string(i) + ".example/";
        urlsOfAccounts[i / 1000].push_back(url + "entrar");
        if (i < 2000) rows.push_back({url, "ana", "clave"});
    }
    return {"three_thousand_addresses_give_the_first_2000",
            [urlsOfAccounts] {
                std::vector<nlohmann::json> accounts;
                for (const auto& urls : urlsOfAccounts) {
                    accounts.push_back(
                        nlohmann::json::array({item(urls, basicAuthentication("ana", "clave"))}));
                }
                return exportOf(accounts);
            },
            rows};
}

const std::string kEnye = "\xC3\xB1";  // "ñ", two UTF-8 bytes

const ImportCase kImportCases[] = {
    fixtureCase("two_hosts", {{"https://cuentas.example.com/", "ana@example.com", "contraseña-1"},
                              {"https://correo.example.org/", "ana@example.com", "contraseña-1"}}),
    fixtureCase("walk_order", {{"https://uno.example/", "ana", "clave-ana"},
                               {"https://dos.example/", "ana", "clave-ana"},
                               {"https://uno.example/", "beto", "clave-beto"},
                               {"https://dos.example/", "beto", "clave-beto"},
                               {"https://tres.example/", " dora ", " clave dora "},
                               {"https://tres.example/", " dora ", " clave dora "}}),
    fixtureCase("credential_kinds", {{"https://example.com/", "", "solo-clave"},
                                     {"https://example.com/", "ana", "clave-ana"}}),
    fixtureCase("nothing_usable", {}),

    addressCase("path_query_fragment_and_port", "https://example.com:8443/a/b?x=1&y=2#parte",
                "https://example.com:8443/"),
    addressCase("http_without_path_keeps_port", "http://intranet.example:8080",
                "http://intranet.example:8080/"),
    addressCase("host_case_kept", "https://Example.COM/Entrar", "https://Example.COM/"),
    addressCase("port_65535", "https://example.com:65535/x", "https://example.com:65535/"),
    addressCase("port_65536", "https://example.com:65536/", std::nullopt),
    addressCase("port_that_wraps_to_80", "https://example.com:4294967376/", std::nullopt),
    addressCase("ip_literal", "https://[2001:db8::1]:8443/x", "https://[2001:db8::1]:8443/"),
    addressCase("user_information", "https://ana@example.com/", std::nullopt),
    addressCase("user_and_password", "https://ana:clave@example.com/", std::nullopt),
    addressCase("empty_user_information", "https://@example.com/", std::nullopt),
    addressCase("empty_user_and_password", "https://:@example.com/", std::nullopt),
    addressCase("ftp", "ftp://example.com/", std::nullopt),
    addressCase("empty_host", "https:///entrar", std::nullopt),
    addressCase("no_authority", "https:example.com", std::nullopt),
    addressCase("relative_reference", "example.com/entrar", std::nullopt),
    addressCase("upper_case_scheme", "HTTPS://example.com/", std::nullopt),
    addressCase("mixed_case_scheme", "Http://example.com/", std::nullopt),
    addressCase("space_in_host", "https://exa mple.com/", std::nullopt),
    addressCase("url_of_4096_bytes", urlOfBytes(4096) + "ruta?q=1", urlOfBytes(4096)),
    addressCase("url_of_4097_bytes", urlOfBytes(4097), std::nullopt),

    userNameCase("user_name_of_4096_bytes", repeated(kEnye, 2048), true),
    userNameCase("user_name_of_4097_bytes", repeated(kEnye, 2048) + "a", false),
    passwordCase("password_of_8192_bytes", repeated(kEnye, 4096), true),
    passwordCase("password_of_8193_bytes", repeated(kEnye, 4096) + "a", false),
    passwordCase("password_with_nul_byte", std::string("cla\0ve", 6), true),
    threeThousandAddresses(),
};

class ImportTest : public CredentialExchangeTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(ImportTest, CompletesOnceOnTheMainThreadWithTheRows) {
    const exchange_platform::UUID token = service_.add(GetParam().document());

    ASSERT_TRUE(receiveWith(exchangeActivity(token), recordCompletion<0>));
    EXPECT_EQ(record(0).calls, 0) << "the completion ran before the call returned";
    runUntilCompleted(0);

    const CompletionRecord seen = record(0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.thread, kMainThread);
    EXPECT_FALSE(seen.flag);
    ASSERT_FALSE(seen.rowsWereNull);
    EXPECT_TRUE(seen.rowsWellFormed);
    EXPECT_EQ(seen.rows, GetParam().rows);
    EXPECT_EQ(service_.requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Exports, ImportTest, testing::ValuesIn(kImportCases),
                         [](const auto& info) { return info.param.name; });

// --- Activities that are refused -----------------------------------------

struct RefusalCase {
    std::string name;
    // nullopt: a null activity.
    std::optional<exchange_platform::UserActivity> activity;
    bool nullCompletion = false;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.name; }

const RefusalCase kRefusalCases[] = {
    {"null_activity", std::nullopt},
    {"other_activity_type",
     exchange_platform::UserActivity{
         "web-browsing",
         exchange_platform::UserInfo{{std::string(exchange_platform::kCredentialImportToken),
                                      exchange_platform::UUID::random()}}}},
    {"no_user_information",
     exchange_platform::UserActivity{std::string(exchange_platform::kCredentialExchangeActivity),
                                     std::nullopt}},
    {"no_token",
     exchange_platform::UserActivity{
         std::string(exchange_platform::kCredentialExchangeActivity),
         exchange_platform::UserInfo{{"otro", exchange_platform::UUID::random()}}}},
    {"token_as_text", exchangeActivity(std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"))},
    {"token_as_number", exchangeActivity(std::int64_t{42})},
    {"null_completion", exchangeActivity(exchange_platform::UUID::random()), true},
};

class RefusalTest : public CredentialExchangeTest,
                    public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ReturnsFalseAndNeverCompletes) {
    const RefusalCase& refusal = GetParam();
    CredentialImportCompletion completion = refusal.nullCompletion ? nullptr : recordCompletion<0>;
    const bool started = refusal.activity ? receiveWith(*refusal.activity, completion)
                                          : receive_(nullptr, completion);
    EXPECT_FALSE(started);

    exchange_platform::MainRunLoop::shared().runUntilIdle();
    EXPECT_EQ(record(0).calls, 0);
    EXPECT_EQ(service_.requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(Activities, RefusalTest, testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return info.param.name; });

// --- Imports that fail ----------------------------------------------------

struct FailureCase {
    std::string name;
    // nullopt: a token the service does not know.
    std::optional<std::string> document;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

const FailureCase kFailureCases[] = {
    {"unknown_token", std::nullopt},
    {"not_json", "esto no es JSON"},
    {"json_without_accounts", R"({"version": {"major": 1, "minor": 0}})"},
    {"invalid_utf8", "{\"accounts\": [{\"items\": [], \"username\": \"\xC3\x28\"}]}"},
};

class FailureTest : public CredentialExchangeTest,
                    public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, CompletesOnceWithNull) {
    const exchange_platform::UUID token = GetParam().document ? service_.add(*GetParam().document)
                                                              : exchange_platform::UUID::random();

    ASSERT_TRUE(receiveWith(exchangeActivity(token), recordCompletion<0>));
    EXPECT_EQ(record(0).calls, 0);
    runUntilCompleted(0);

    const CompletionRecord seen = record(0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.thread, kMainThread);
    EXPECT_TRUE(seen.rowsWereNull);
    EXPECT_FALSE(seen.flag);
}

INSTANTIATE_TEST_SUITE_P(Imports, FailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return info.param.name; });

// Services that misbehave still give exactly one completion.
struct ServiceCase {
    std::string name;
    exchange_platform::CredentialExportService service;
    bool rowsExpected;
};

std::ostream& operator<<(std::ostream& out, const ServiceCase& c) { return out << c.name; }

const ServiceCase kServiceCases[] = {
    {"no_service", {}, false},
    {"drops_the_request",
     [](const exchange_platform::UUID&, exchange_platform::CredentialExportReply) {}, false},
    {"throws",
     [](const exchange_platform::UUID&, exchange_platform::CredentialExportReply) {
         throw std::runtime_error("caído");
     },
     false},
    {"answers_twice",
     [](const exchange_platform::UUID&, exchange_platform::CredentialExportReply reply) {
         reply.deliver(exportOfCredential({"https://example.com/"}, "ana", "clave"));
         reply.fail();
         reply.deliver(exportOfCredential({"https://otro.example/"}, "beto", "otra"));
     },
     true},
};

class ServiceTest : public CredentialExchangeTest,
                    public testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceTest, CompletesExactlyOnce) {
    exchange_platform::installCredentialExportService(GetParam().service);

    ASSERT_TRUE(
        receiveWith(exchangeActivity(exchange_platform::UUID::random()), recordCompletion<0>));
    runUntilCompleted(0);

    const CompletionRecord seen = record(0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.thread, kMainThread);
    if (!GetParam().rowsExpected) {
        EXPECT_TRUE(seen.rowsWereNull);
        return;
    }
    ASSERT_FALSE(seen.rowsWereNull);
    EXPECT_EQ(seen.rows, (std::vector<Row>{{"https://example.com/", "ana", "clave"}}));
}

INSTANTIATE_TEST_SUITE_P(Services, ServiceTest, testing::ValuesIn(kServiceCases),
                         [](const auto& info) { return info.param.name; });

// --- Allocations that fail ------------------------------------------------

struct AllocationCase {
    std::string name;
    // nullopt: the fixture service, which answers from a thread of its own.
    std::optional<exchange_platform::CredentialExportService> service;
    // The result of an import that meets no failure; nullopt: null.
    std::optional<std::vector<Row>> rows;
};

std::ostream& operator<<(std::ostream& out, const AllocationCase& c) { return out << c.name; }

const AllocationCase kAllocationCases[] = {
    {"fixture_service", std::nullopt,
     std::vector<Row>{{"https://uno.example/", "ana", "clave"},
                      {"https://dos.example/", "ana", "clave"}}},
    {"no_service", exchange_platform::CredentialExportService{}, std::nullopt},
    {"service_drops_the_request", kServiceCases[1].service, std::nullopt},
    {"service_throws", kServiceCases[2].service, std::nullopt},
};

// Whether an allocation failed before the completion of the allocation test ran.
bool allocationFailedBeforeCompletion = false;

// Allocations stop failing before the rows are copied, so that only the
// import meets the failure.
void recordAfterStoppingAllocationFailures(void* rows, bool flag) {
    allocationFailedBeforeCompletion = failing_allocation::stop();
    recordCompletion<0>(rows, flag);
}

class AllocationFailureTest : public CredentialExchangeTest,
                              public testing::WithParamInterface<AllocationCase> {};

TEST_P(AllocationFailureTest, CompletesExactlyOnceWhicheverAllocationOfTheImportFails) {
    if (GetParam().service) exchange_platform::installCredentialExportService(*GetParam().service);
    const std::string document =
        exportOfCredential({"https://uno.example/", "https://dos.example/x"}, "ana", "clave");

    // The n-th allocation on the main thread after the import was started
    // fails, for n = 1, 2, ... until an import meets no failure.
    for (int nth = 1; nth <= 10000; ++nth) {
        {
            std::lock_guard lock(recordsMutex);
            records = {};
        }
        allocationFailedBeforeCompletion = false;
        const exchange_platform::UUID token = service_.add(document);
        ASSERT_TRUE(receiveWith(exchangeActivity(token), recordAfterStoppingAllocationFailures));
        failing_allocation::failNth(nth);
        runUntilCompleted(0);
        failing_allocation::stop();

        const CompletionRecord seen = record(0);
        ASSERT_EQ(seen.calls, 1) << "allocation " << nth;
        EXPECT_EQ(seen.thread, kMainThread);
        if (!allocationFailedBeforeCompletion) {
            EXPECT_EQ(seen.rowsWereNull, !GetParam().rows);
            if (GetParam().rows) {
                EXPECT_EQ(seen.rows, *GetParam().rows);
            }
            return;
        }
        EXPECT_TRUE(seen.rowsWereNull) << "allocation " << nth;
    }
    FAIL() << "every import met an allocation failure";
}

INSTANTIATE_TEST_SUITE_P(Imports, AllocationFailureTest, testing::ValuesIn(kAllocationCases),
                         [](const auto& info) { return info.param.name; });

// --- Threads ----------------------------------------------------------------

TEST_F(CredentialExchangeTest, CalledOnAnotherThreadCompletesOnTheMainThread) {
    const exchange_platform::UUID token = service_.add(fixture("two_hosts.json"));

    bool started = false;
    std::thread caller(
        [&] { started = receiveWith(exchangeActivity(token), recordCompletion<0>); });
    caller.join();
    ASSERT_TRUE(started);
    runUntilCompleted(0);

    const CompletionRecord seen = record(0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.thread, kMainThread);
    EXPECT_EQ(seen.rows.size(), 2u);
}

TEST_F(CredentialExchangeTest, CallsSideBySideEachCompleteOnceWithTheirOwnRows) {
    const exchange_platform::UUID first =
        service_.add(exportOfCredential({"https://uno.example/"}, "ana", "clave-1"));
    const exchange_platform::UUID second =
        service_.add(exportOfCredential({"https://dos.example/"}, "beto", "clave-2"));
    const exchange_platform::UUID unknown = exchange_platform::UUID::random();

    ASSERT_TRUE(receiveWith(exchangeActivity(first), recordCompletion<0>));
    ASSERT_TRUE(receiveWith(exchangeActivity(second), recordCompletion<1>));
    ASSERT_TRUE(receiveWith(exchangeActivity(unknown), recordCompletion<2>));
    runUntilCompleted(0);
    runUntilCompleted(1);
    runUntilCompleted(2);

    const CompletionRecord one = record(0), two = record(1), three = record(2);
    EXPECT_EQ(one.calls, 1);
    EXPECT_EQ(two.calls, 1);
    EXPECT_EQ(three.calls, 1);
    EXPECT_EQ(one.rows, (std::vector<Row>{{"https://uno.example/", "ana", "clave-1"}}));
    EXPECT_EQ(two.rows, (std::vector<Row>{{"https://dos.example/", "beto", "clave-2"}}));
    EXPECT_TRUE(three.rowsWereNull);
    for (const CompletionRecord& seen : {one, two, three}) EXPECT_EQ(seen.thread, kMainThread);
}

}  // namespace
