#pragma once

// Bytes from a cryptographically secure random generator, and random UUIDs
// made from them. A failing generator gives no bytes (and makes a UUID throw);
// it never gives weaker ones. Backed by OpenSSL's random generator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sidecar_platform {

// count bytes from the system's secure random generator, or none when the
// generator reports a failure.
std::optional<std::vector<uint8_t>> secureRandomBytes(std::size_t count);

// A new random (version 4) UUID in its lower-case text form,
// 8-4-4-4-12 hexadecimal digits. Throws std::runtime_error when the random
// generator fails.
std::string randomUUIDString();

}  // namespace sidecar_platform
