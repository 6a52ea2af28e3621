#pragma once

// The sentence a call fails with, for tests of the sidecar's own code.

#include "host/host_error.h"

#include <exception>
#include <string>

// The message of the HostError that call throws, "(not a HostError)" for any
// other exception, "" when it returns.
template <typename Call>
std::string hostErrorSentence(Call&& call) {
    try {
        call();
    } catch (const HostError& error) {
        return error.message();
    } catch (const std::exception&) {
        return "(not a HostError)";
    }
    return "";
}
