#include "web/chat_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace nv::web {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const EVP_CIPHER* gcm_for(const ChatKey& key) {
    switch (key.bytes.size()) {
        case 16:
            return EVP_aes_128_gcm();
        case 24:
            return EVP_aes_192_gcm();
        case 32:
            return EVP_aes_256_gcm();
        default:
            return nullptr;
    }
}

// GCM with a 96-bit nonce allows at most 2^36 - 32 bytes of plaintext per message.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;

}  // namespace

ChatCipher make_chat_cipher(std::optional<std::string_view> key_material) {
    const std::string_view k = key_material.value_or(std::string_view());
    ChatCipher c;
    c.lan.bytes.assign(32, 0);
    std::copy_n(k.begin(), std::min<std::size_t>(k.size(), 32), c.lan.bytes.begin());
    if (k.size() == 16 || k.size() == 24 || k.size() == 32) c.server = ChatKey{{k.begin(), k.end()}};
    c.unencrypted = k.empty();
    return c;
}

std::expected<std::vector<std::uint8_t>, std::string> chat_encrypt(const ChatKey& key,
                                                                   std::span<const std::uint8_t> plaintext) {
    const EVP_CIPHER* cipher = gcm_for(key);
    if (!cipher) return std::unexpected(std::string("invalid key length"));
    if (plaintext.size() > kMaxPlaintext) return std::unexpected(std::string("message too long for AES-GCM"));
    std::vector<std::uint8_t> out(kNonceBytes + plaintext.size() + kTagBytes);
    if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1)
        return std::unexpected(std::string("no random nonce"));
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.bytes.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &len, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            out.data() + kNonceBytes + plaintext.size()) != 1)
        return std::unexpected(std::string("aead::Error"));
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> chat_decrypt(const ChatKey& key,
                                                                   std::span<const std::uint8_t> payload) {
    const EVP_CIPHER* cipher = gcm_for(key);
    if (!cipher) return std::unexpected(std::string("invalid key length"));
    if (payload.size() < kNonceBytes + kTagBytes) return std::unexpected(std::string("aead::Error"));
    const std::size_t n = payload.size() - kNonceBytes - kTagBytes;
    std::vector<std::uint8_t> out(n);
    std::uint8_t tag[kTagBytes];
    std::copy_n(payload.data() + kNonceBytes + n, kTagBytes, tag);
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.bytes.data(), payload.data()) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out.data(), &len, payload.data() + kNonceBytes, static_cast<int>(n)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &len) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::unexpected(std::string("aead::Error"));
    }
    return out;
}

}  // namespace nv::web
