#pragma once
// Ed25519 signatures (RFC 8032, pure Ed25519) on OpenSSL's libcrypto: the
// packer signs what it ships with a private key, the client checks it with
// the public key the app carries.
//
//   auto key = SigningKey::LoadPem("team-signing.pem");     // private, PKCS#8 PEM
//   auto signature = key.Sign(bytes);                        // 64 bytes
//   auto publicKey = VerifyKey::FromPem(key.PublicPem());
//   bool good = publicKey.Verify(bytes, signature);
//
// Keys are PEM texts: a private key as "-----BEGIN PRIVATE KEY-----" (what
// `openssl genpkey -algorithm ed25519` writes), a public key as
// "-----BEGIN PUBLIC KEY-----". A text that is not such a key of type
// Ed25519 is a SigningError. No message ever holds key material, and the
// private key never leaves the SigningKey object except through
// PrivatePem (for writing a new key file).
//
// A detached signature is the file NAME + SIGNATURE_SUFFIX beside NAME,
// holding exactly the 64 signature bytes (docs/formats.md, "Signatures").
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// OpenSSL's key type (EVP_PKEY), kept out of the header.
struct evp_pkey_st;

namespace KWFramework {

class SigningError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
struct PkeyFree {
    void operator()(evp_pkey_st* key) const;
};
using Pkey = std::unique_ptr<evp_pkey_st, PkeyFree>;
} // namespace detail

inline constexpr std::size_t SIGNATURE_SIZE = 64;
inline constexpr std::string_view SIGNATURE_SUFFIX = ".sig";
// A key file is a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t MAX_KEY_FILE = 64 * 1024;

// SHA-256 of bytes as 64 lower-case hexadecimal digits: the digest of a
// file in a signed build list.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

class VerifyKey {
public:
    // A public key in PEM ("-----BEGIN PUBLIC KEY-----"); throws SigningError.
    static VerifyKey FromPem(std::string_view pem);
    static VerifyKey LoadPem(const std::filesystem::path& file);

    // True when signature is exactly 64 bytes and signs bytes under this key.
    bool Verify(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) const;
    std::string PublicPem() const;

private:
    explicit VerifyKey(detail::Pkey key) : m_Key(std::move(key)) {}
    detail::Pkey m_Key;
};

class SigningKey {
public:
    // A new random key.
    static SigningKey Generate();
    // A private key in PEM ("-----BEGIN PRIVATE KEY-----"); throws
    // SigningError, naming the file but never quoting it.
    static SigningKey FromPem(std::string_view pem);
    static SigningKey LoadPem(const std::filesystem::path& file);

    // The 64-byte signature of bytes.
    std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> bytes) const;
    std::string PublicPem() const;
    VerifyKey Public() const { return VerifyKey::FromPem(PublicPem()); }
    // PKCS#8 PEM of the private key, for writing a key file; nothing else
    // should ever print it.
    std::string PrivatePem() const;

private:
    explicit SigningKey(detail::Pkey key) : m_Key(std::move(key)) {}
    detail::Pkey m_Key;
};

// NAME -> NAME.sig
std::filesystem::path SignaturePath(const std::filesystem::path& file);

} // namespace KWFramework
