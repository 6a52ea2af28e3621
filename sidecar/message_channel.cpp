/*
 * Serves requests one at a time: the loop reads a length and a body from standard input, turns the
 * body into a reply and writes that reply as one frame before it reads again. A failure caught
 * while answering becomes an object with an error field and the loop goes on. A short read or a
 * length out of range ends it, because the start of the next frame is then unknown.
 */
#include "message_channel.h"

#include "host_error.h"
#include "host_state.h"
#include "request_dispatch.h"

#include <cerrno>
#include <unistd.h>

namespace {

int messageOutputFD = STDOUT_FILENO;

Json errorReply(const std::string& message) { return Json{{"error", message}}; }

void writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        // One write may take only part of the bytes: of 10 with 4 taken, the next round starts at
        // the fifth and sends 6.
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

std::optional<std::string> readExactly(std::size_t count) {
    std::string buffer(count, '\0');
    std::size_t have = 0;
    while (have < count) {
        ssize_t got = ::read(STDIN_FILENO, buffer.data() + have, count - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        have += static_cast<std::size_t>(got);
    }
    return buffer;
}

std::recursive_mutex& outputLock() {
    static std::recursive_mutex lock;
    return lock;
}

void setMessageOutput(int fd) { messageOutputFD = fd; }

void writeMessage(const Json& object) {
    // Four bytes are held for the length, which is known only after serialising, so header and
    // body leave in one buffer.
    std::string frame(4, '\0');
    try {
        frame += serializeJson(object);
    } catch (const std::exception&) {
        return;
    }
    const auto length = static_cast<uint32_t>(frame.size() - 4);
    // Lowest byte first: a length of 300 (0x012C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    std::lock_guard lock(outputLock());
    writeAll(messageOutputFD, frame.data(), frame.size());
}

Json replyForBody(const std::string& body) {
    std::optional<Json> request = parseJson(body);
    if (!request) return errorReply(kGenericFailure);
    if (!request->is_object()) return errorReply("Mensaje no válido.");
    // Set before dispatch, and back to false when the field is absent, so a request does not
    // inherit the previous one's choice.
    streamEventsEnabled = boolValue(*request, "streamEvents").value_or(false);
    try {
        return dispatchRequest(*request);
    } catch (const HostError& error) {
        return errorReply(error.message());
    } catch (...) {
        return errorReply(kGenericFailure);
    }
}

void runRequestLoop() {
    for (;;) {
        std::optional<std::string> lengthField = readExactly(4);
        if (!lengthField) return;
        const auto* b = reinterpret_cast<const unsigned char*>(lengthField->data());
        // The top byte is widened to unsigned first; as an int, a value of 128 or more would shift
        // into the sign bit.
        const uint32_t length = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        if (length == 0 || length > kMaxRequestLength) return;
        std::optional<std::string> body = readExactly(length);
        if (!body) return;
        writeMessage(replyForBody(*body));
    }
}
