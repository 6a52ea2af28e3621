#include "host/streaming_fetch.h"

#include "host/host_error.h"

#include <chrono>
#include <mutex>
#include <semaphore>

namespace {

constexpr std::size_t kMaxBodyBytes = 8'000'000;

// The session delegate of a streaming fetch: hands each chunk to the sink
// until the request gives up on the answer, or collects the body when there
// is no sink.
class StreamingResponse final : public sidecar_platform::URLSessionDelegate {
public:
    explicit StreamingResponse(StreamSink* sink) : collectsBody_(sink == nullptr), sink_(sink) {}

    std::binary_semaphore done{0};
    std::string data;
    std::size_t bodyBytes = 0;
    std::optional<sidecar_platform::HTTPURLResponse> response;
    std::optional<sidecar_platform::URLError> error;

    void didReceiveResponse(const sidecar_platform::HTTPURLResponse& head) override { response = head; }

    bool didReceiveData(std::string_view chunk) override {
        bodyBytes += chunk.size();
        if (bodyBytes > kMaxBodyBytes) return false;
        if (collectsBody_) {
            data.append(chunk);
            return true;
        }
        std::lock_guard lock(sinkLock_);
        if (sink_ && response) sink_->received(response->statusCode, chunk);
        return true;
    }

    void didComplete(const std::optional<sidecar_platform::URLError>& completionError) override {
        error = completionError;
        {
            std::lock_guard lock(sinkLock_);
            if (sink_) sink_->ended();
            sink_ = nullptr;
        }
        done.release();
    }

    // After close the sink is not called again; a call in progress finishes first.
    void close() {
        std::lock_guard lock(sinkLock_);
        sink_ = nullptr;
    }

private:
    const bool collectsBody_;
    std::mutex sinkLock_;
    StreamSink* sink_;  // guarded by sinkLock_
};

}  // namespace

FetchResult fetchStreaming(const sidecar_platform::URLRequest& request, double wait, StreamSink* sink) {
    auto collector = std::make_shared<StreamingResponse>(sink);
    sidecar_platform::URLSessionDataTask task(sessionConfiguration(), request, collector);
    task.resume();
    if (!collector->done.try_acquire_for(std::chrono::duration<double>(wait))) {
        collector->close();
        task.cancel();
        throw HostError("El proveedor ha tardado demasiado.");
    }
    if (collector->error || !collector->response || collector->bodyBytes > kMaxBodyBytes)
        throw HostError("La respuesta se ha interrumpido.");
    return {std::move(collector->data), std::move(*collector->response)};
}
