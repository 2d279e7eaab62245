// SHA-256 from BCrypt, and random version 4 UUIDs from the system's generator.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "ffmpeg/checksum.hpp"
#include "util/uuid.hpp"

namespace lumivex {

// Each handle is released only if it was set, so a constructor that throws halfway still frees
// what it had opened.
struct Sha256::Ctx {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Ctx() {
        if (hash) BCryptDestroyHash(hash);
        if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
    if (BCryptOpenAlgorithmProvider(&ctx_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(ctx_->alg, &ctx_->hash, nullptr, 0, nullptr, 0, 0) != 0) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    std::size_t done = 0;
    while (done < data.size()) {
        // At most 2^30 bytes go in per call, since BCryptHashData takes a ULONG length; three GiB
        // of data takes three calls.
        const auto n = static_cast<ULONG>(std::min<std::size_t>(data.size() - done, 1u << 30));
        BCryptHashData(ctx_->hash, bytes + done, n, 0);
        done += n;
    }
}

std::string Sha256::hex_digest() {
    unsigned char digest[32];
    // The 32 bytes of a SHA-256 digest; each becomes two lowercase hex digits, high nibble first,
    // 64 characters in all.
    BCryptFinishHash(ctx_->hash, digest, sizeof digest, 0);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

std::string new_uuid_v4() {
    unsigned char b[16];
    if (BCryptGenRandom(nullptr, b, sizeof b, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        throw std::runtime_error("the system's random generator failed");
    }
    // Version nibble set to 4 and variant bits to 10, as RFC 4122 lays down for random UUIDs.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    // 32 hex digits and four dashes; the extra byte of `text` holds the NUL that snprintf writes.
    return std::string(text, 36);
}

}  // namespace lumivex
