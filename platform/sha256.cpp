#include "platform/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace lumbra {

namespace {

// The algorithm fetched once: an implicit fetch on every call costs a look-up
// in the provider's tables, which is a good part of hashing a small file.
const EVP_MD* Algorithm() {
    static EVP_MD* const pAlgorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return pAlgorithm;
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
    Sha256Digest digest;
    unsigned int nLength = 0;
    // It fails only without memory (or without the algorithm, which every
    // libcrypto has).
    if (Algorithm() == nullptr ||
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &nLength, Algorithm(), nullptr) !=
            1 ||
        nLength != digest.size()) {
        throw std::bad_alloc();
    }
    return digest;
}

std::string Sha256Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (uint8_t b : Sha256(bytes)) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

}  // namespace lumbra
