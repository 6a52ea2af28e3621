#pragma once

#include <stdexcept>
#include <string>

// The one error type of the sidecar. Its message is a complete Spanish
// sentence that the application shows to the user unchanged; the request loop
// turns it into the reply {"error": message}.
class HostError : public std::exception {
public:
    explicit HostError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The sentence for every failure that is not a HostError.
inline constexpr const char* kGenericFailure = "No se ha podido procesar la solicitud.";
