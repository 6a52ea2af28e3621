/*
 * Builds the encoding from the inside out: each INTEGER is complete before the SEQUENCE goes round
 * them, because a DER length stands before its content and must count the finished bytes.
 */
#include "chatgpt/rsa_key_der.h"

Bytes derLength(std::size_t length) {
    if (length < 128) return {static_cast<uint8_t>(length)};
    Bytes digits;
    // Takes the lowest byte first and puts each next one in front: 256 gives 01 00, and with its
    // count byte 82 01 00.
    for (std::size_t rest = length; rest > 0; rest >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(rest));
    digits.insert(digits.begin(), static_cast<uint8_t>(0x80 + digits.size()));
    return digits;
}

Bytes derTLV(uint8_t tag, const Bytes& content) {
    Bytes encoded{tag};
    const Bytes length = derLength(content.size());
    encoded.insert(encoded.end(), length.begin(), length.end());
    encoded.insert(encoded.end(), content.begin(), content.end());
    return encoded;
}

Bytes derInteger(const Bytes& unsignedBigEndian) {
    std::size_t start = 0;
    while (unsignedBigEndian.size() - start > 1 && unsignedBigEndian[start] == 0x00) ++start;
    Bytes content(unsignedBigEndian.begin() + static_cast<std::ptrdiff_t>(start), unsignedBigEndian.end());
    // The top bit of the first byte is the sign, so 80 alone would read as negative and becomes 00
    // 80.
    if (!content.empty() && content.front() >= 0x80) content.insert(content.begin(), 0x00);
    return derTLV(0x02, content);
}

Bytes rsaPublicKeyDER(const Bytes& modulus, const Bytes& exponent) {
    Bytes sequence = derInteger(modulus);
    const Bytes exponentInteger = derInteger(exponent);
    sequence.insert(sequence.end(), exponentInteger.begin(), exponentInteger.end());
    return derTLV(0x30, sequence);
}
