#pragma once

// A universally unique identifier: 16 bytes, compared by value. Backed by
// libuuid.

#include <array>
#include <compare>

namespace exchange_platform {

class UUID {
public:
    // A new random (version 4) identifier.
    static UUID random();

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    UUID() = default;

    std::array<unsigned char, 16> bytes_{};
};

}  // namespace exchange_platform
