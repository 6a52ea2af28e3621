// The sidecar's framing, through the real binary.

#include "host/frame_codec.h"
#include "sidecar_process.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

std::string lengthField(uint32_t length) { return SidecarProcess::frame(std::string(length, 'x')).substr(0, 4); }

// Writes the bytes, closes the input, and returns what came out and the exit status.
std::pair<std::string, int> run(const std::string& input) {
    SidecarProcess sidecar({"--profile-scope=framing-test"});
    sidecar.writeRaw(input);
    // Close the input before readToEnd: a sidecar still waiting for the rest of a frame would keep
    // its output open, and the read would not return.
    sidecar.closeInput();
    std::string output = sidecar.readToEnd();
    return {output, sidecar.waitForExit()};
}

}  // namespace

// A broken frame ends the process with status 0 and no reply. In the length 0 case a well-formed
// frame follows, so the empty output also shows that the sidecar stops there and does not move on
// to the next frame.
TEST(SidecarFraming, EndsQuietlyOnIncompleteOrOutOfRangeFrames) {
    // The explicit size 3 keeps the zero bytes of the cut length; without it the string would end
    // after \x05.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty input", ""},
        {"three bytes of a length", std::string("\x05\x00\x00", 3)},
        {"length 0 with data after it", lengthField(0) + SidecarProcess::frame("{}")},
        {"length 1,000,001", lengthField(1'000'001) + std::string(1'000'001, ' ')},
        {"50 announced, 20 sent", lengthField(50) + std::string(20, ' ')},
    };
    for (const auto& [name, input] : cases) {
        auto [output, status] = run(input);
        EXPECT_EQ(output, "") << name;
        EXPECT_EQ(status, 0) << name;
    }
}

TEST(SidecarFraming, ServesABodyOfExactlyTheLimit) {
    std::string body = R"({"action":"webRead","pad":")";
    // The opening text is 27 bytes and the closing quote and brace are 2, so 999,971 letters of
    // padding give exactly 1,000,000.
    body += std::string(1'000'000 - body.size() - 2, 'a') + "\"}";
    ASSERT_EQ(body.size(), 1'000'000u);

    SidecarProcess sidecar({});
    sidecar.writeRaw(SidecarProcess::frame(body));
    auto reply = sidecar.readMessage();
    ASSERT_TRUE(reply);
    // This error comes from handling webRead without a link, which shows that the whole body was
    // read and parsed.
    EXPECT_EQ(*reply, json({{"error", "Falta el enlace."}}));
    sidecar.closeInput();
    EXPECT_EQ(sidecar.waitForExit(), 0);
}

TEST(SidecarFraming, AnswersBodiesThatAreNotObjects) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1,2]", "Mensaje no válido."},
        {"[]", "Mensaje no válido."},
        {"42", "No se ha podido procesar la solicitud."},
        {"\"text\"", "No se ha podido procesar la solicitud."},
        {"null", "No se ha podido procesar la solicitud."},
        {"true", "No se ha podido procesar la solicitud."},
        {"{\"action\":", "No se ha podido procesar la solicitud."},
        {"{\"a\":\"\xff\"}", "No se ha podido procesar la solicitud."},
        {std::string("{\"action\":\"status\"}\0garbage", 27), "No se ha podido procesar la solicitud."},
        {std::string("{\"action\":\"webRead\"}\0", 21), "No se ha podido procesar la solicitud."},
    };
    SidecarProcess sidecar({});
    for (const auto& [body, sentence] : cases) {
        sidecar.writeRaw(SidecarProcess::frame(body));
        auto reply = sidecar.readMessage();
        ASSERT_TRUE(reply) << body;
        EXPECT_EQ(*reply, json({{"error", sentence}})) << body;
    }
}

TEST(SidecarFraming, AnswersBackToBackRequestsInOrder) {
    SidecarProcess sidecar({});
    sidecar.writeRaw(SidecarProcess::frame("[1]") + SidecarProcess::frame("nope") + SidecarProcess::frame("[2]") +
                     SidecarProcess::frame(R"({"action":"webRead"})"));
    // All four requests are queued and the input is closed before a reply is read; the sidecar
    // must still answer what it already received.
    sidecar.closeInput();
    std::vector<json> replies;
    while (auto reply = sidecar.readMessage()) replies.push_back(*reply);
    // Must stop the test on a mismatch, as the lines below index into replies.
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0]["error"], "Mensaje no válido.");
    EXPECT_EQ(replies[1]["error"], "No se ha podido procesar la solicitud.");
    EXPECT_EQ(replies[2]["error"], "Mensaje no válido.");
    EXPECT_EQ(replies[3], json({{"error", "Falta el enlace."}}));
    EXPECT_EQ(sidecar.waitForExit(), 0);
}

TEST(SidecarFraming, WritesNothingButFrames) {
    SidecarProcess sidecar({"--profile-scope="});
    sidecar.writeRaw(SidecarProcess::frame("[]") + SidecarProcess::frame("{}"));
    sidecar.closeInput();
    // Reads raw bytes, not messages: a stray byte between frames would be taken for part of a
    // length and break the walk below.
    std::string output = sidecar.readToEnd();
    // Two frames, each a length field that matches the JSON body after it.
    std::size_t offset = 0;
    std::vector<json> replies;
    while (offset < output.size()) {
        // Both size checks are fatal because decoding the length and cutting out the body rely on
        // them.
        ASSERT_GE(output.size() - offset, kFrameLengthSize);
        const uint32_t length = decodeFrameLength(output.data() + offset);
        ASSERT_LE(offset + kFrameLengthSize + length, output.size());
        replies.push_back(json::parse(output.substr(offset + kFrameLengthSize, length)));
        offset += kFrameLengthSize + length;
    }
    EXPECT_EQ(replies, (std::vector<json>{{{"error", "Mensaje no válido."}}, {{"error", "Acción no válida."}}}));
}
