#pragma once

// The PKCS#1 RSAPublicKey DER encoding of a key set's RSA key,
// SEQUENCE { INTEGER modulus, INTEGER publicExponent }, built with three
// small DER writers.

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Short form below 128, else 0x80 + the count of the minimal big-endian bytes.
Bytes derLength(std::size_t length);
// tag, derLength of content's size, content.
Bytes derTLV(uint8_t tag, const Bytes& content);
// A positive INTEGER from unsigned big-endian bytes: leading zero bytes
// dropped down to one, one 0x00 put before a first byte of 0x80 or more.
Bytes derInteger(const Bytes& unsignedBigEndian);

Bytes rsaPublicKeyDER(const Bytes& modulus, const Bytes& exponent);
