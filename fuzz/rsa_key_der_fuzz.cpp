// Fuzz target: the RSAPublicKey DER writers and the key import. The input's
// first byte splits the rest into a modulus and an exponent. The DER built
// from them must read back as SEQUENCE { INTEGER, INTEGER } holding the same
// numbers in their shortest positive form; any bytes handed to the import
// give a key or none, and a key verifies any signature without failing.

#include "chatgpt/rsa_key_der.h"
#include "platform/rsa_signature.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Reads one TLV of tag at position at of der; returns its content and moves at past it.
Bytes readTLV(const Bytes& der, std::size_t& at, uint8_t tag) {
    if (at + 2 > der.size() || der[at] != tag) std::abort();
    std::size_t length = der[at + 1];
    at += 2;
    if (length >= 0x80) {
        const std::size_t count = length - 0x80;
        if (count == 0 || count > sizeof(std::size_t) || at + count > der.size() || der[at] == 0) std::abort();
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | der[at + i];
        if (length < 0x80) std::abort();  // the short form was due
        at += count;
    }
    if (length > der.size() - at) std::abort();
    Bytes content(der.begin() + static_cast<std::ptrdiff_t>(at),
                  der.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return content;
}

// The number's bytes without leading zeros (one zero for zero, none for empty).
Bytes shortest(const Bytes& number) {
    std::size_t start = 0;
    while (number.size() - start > 1 && number[start] == 0) ++start;
    return Bytes(number.begin() + static_cast<std::ptrdiff_t>(start), number.end());
}

void checkInteger(const Bytes& content, const Bytes& number) {
    Bytes expected = shortest(number);
    if (!expected.empty() && expected.front() >= 0x80) expected.insert(expected.begin(), 0x00);
    if (content != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const Bytes modulus(data + 1, data + 1 + split);
    const Bytes exponent(data + 1 + split, data + size);

    const Bytes der = rsaPublicKeyDER(modulus, exponent);
    std::size_t at = 0;
    const Bytes sequence = readTLV(der, at, 0x30);
    if (at != der.size()) std::abort();
    std::size_t inner = 0;
    checkInteger(readTLV(sequence, inner, 0x02), modulus);
    checkInteger(readTLV(sequence, inner, 0x02), exponent);
    if (inner != sequence.size()) std::abort();

    const Bytes raw(data, data + size);
    for (const Bytes* candidate : {&der, &raw}) {
        if (const std::optional<sidecar_platform::RSAPublicKey> key =
                sidecar_platform::RSAPublicKey::fromPKCS1DER(*candidate))
            key->verifyPKCS1v15SHA256(std::string_view(reinterpret_cast<const char*>(data), size), modulus);
    }
    return 0;
}
