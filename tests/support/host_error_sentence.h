#pragma once

// The sentence a call fails with, for tests of the sidecar's own code.

#include "host_error.h"

#include <string>

// The message of the HostError that call throws; "" when it returns.
template <typename Call>
std::string hostErrorSentence(Call&& call) {
    try {
        call();
    } catch (const HostError& error) {
        return error.message();
    }
    return "";
}
