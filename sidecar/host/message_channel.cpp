/*
 * Answers framed JSON requests from standard input one after another. For each, runRequestLoop
 * reads the length and then the body with readExactly, replyForBody turns the body into a reply or
 * an error object, and writeMessage sends it as one frame. The next request is not read until the
 * reply has been handed to writeMessage, whose lock keeps frames from different threads from
 * mixing.
 */
#include "host/message_channel.h"

#include "host/frame_codec.h"
#include "host/host_error.h"
#include "platform/file_manager.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace {

int messageOutputFD = STDOUT_FILENO;

Json errorReply(const std::string& message) { return Json{{"error", message}}; }

// Exactly count bytes (count > 0) from standard input, or none when the input
// ends first; the bytes gathered until then are dropped.
std::optional<std::string> readExactly(std::size_t count) {
    std::string buffer(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        ssize_t got = ::read(STDIN_FILENO, buffer.data() + have, count - have);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the input ended; a read error other than an interruption is treated the same
        // way.
        if (got <= 0) return std::nullopt;
        have += static_cast<std::size_t>(got);
    }
    return buffer;
}

}  // namespace

void setMessageOutputForTesting(int fd) { messageOutputFD = fd; }

void writeMessage(const Json& object) {
    std::string frame;
    try {
        // Encoding is done before the lock is taken, so a large object does not hold up other
        // writers.
        frame = encodeFrame(serializeJson(object));
    } catch (const std::exception&) {
        return;
    }
    static std::mutex outputLock;
    std::lock_guard lock(outputLock);
    // A frame that cannot be written is dropped: writeMessage never throws.
    sidecar_platform::writeAll(messageOutputFD, frame);
}

Json replyForBody(const std::string& body, const RequestHandler& handler) {
    std::optional<Json> request = parseJson(body);
    if (!request) return errorReply(kGenericFailure);
    if (!request->is_object()) return errorReply("Mensaje no válido.");
    const bool streamEvents = boolValue(*request, "streamEvents").value_or(false);
    try {
        return handler(*request, streamEvents);
    } catch (const HostError& error) {
        return errorReply(error.message());
    } catch (...) {
        return errorReply(kGenericFailure);
    }
}

void runRequestLoop(const RequestHandler& handler) {
    for (;;) {
        std::optional<std::string> lengthField = readExactly(kFrameLengthSize);
        if (!lengthField) return;
        const uint32_t length = decodeFrameLength(lengthField->data());
        // The body of a refused length stays unread, so the start of the next frame would be lost;
        // the loop ends instead.
        if (length == 0 || length > kMaxRequestLength) return;
        std::optional<std::string> body = readExactly(length);
        if (!body) return;
        writeMessage(replyForBody(*body, handler));
    }
}
