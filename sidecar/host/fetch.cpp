#include "host/fetch.h"

#include "host/host_error.h"
#include "host/settings.h"

#include <chrono>
#include <semaphore>

namespace {

constexpr std::size_t kMaxBodyBytes = 8'000'000;

// What the task delivered, read by the request thread once `done` is signalled.
struct ResponseBox {
    std::optional<std::string> data;
    std::optional<sidecar_platform::HTTPURLResponse> response;
    std::optional<sidecar_platform::URLError> error;
    std::binary_semaphore done{0};
};

// The session delegate of a plain fetch: redirects are never followed (the
// 3xx answer is the result), and the whole answer goes into the box. A body
// that reaches the cap ends the transfer there: it could only fail anyway.
class NoRedirect final : public sidecar_platform::URLSessionDelegate {
public:
    explicit NoRedirect(std::shared_ptr<ResponseBox> box) : box_(std::move(box)) {}

    void didReceiveResponse(const sidecar_platform::HTTPURLResponse& response) override { response_ = response; }

    bool didReceiveData(std::string_view chunk) override {
        data_.append(chunk);
        return data_.size() < kMaxBodyBytes;
    }

    void didComplete(const std::optional<sidecar_platform::URLError>& error) override {
        box_->data = std::move(data_);
        box_->response = std::move(response_);
        box_->error = error;
        box_->done.release();
    }

private:
    std::shared_ptr<ResponseBox> box_;
    std::string data_;
    std::optional<sidecar_platform::HTTPURLResponse> response_;
};

}  // namespace

sidecar_platform::URLSessionConfiguration sessionConfiguration() {
    const Settings& current = settings();
    return {current.caBundle, current.connectTo};
}

FetchResult fetch(const sidecar_platform::URLRequest& request, double wait) {
    auto box = std::make_shared<ResponseBox>();
    sidecar_platform::URLSessionDataTask task(sessionConfiguration(), request, std::make_shared<NoRedirect>(box));
    task.resume();
    if (!box->done.try_acquire_for(std::chrono::duration<double>(wait))) {
        task.cancel();
        throw HostError("El proveedor ha tardado demasiado. Inténtalo de nuevo.");
    }
    if (box->error || !box->response || !box->data || box->data->size() >= kMaxBodyBytes)
        throw HostError("No se ha podido conectar con el proveedor. Comprueba tu conexión.");
    return {std::move(*box->data), std::move(*box->response)};
}
