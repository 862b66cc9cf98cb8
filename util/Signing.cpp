#include "util/Signing.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>

namespace KWFramework {

void detail::PkeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

namespace {

// The reason of the last libcrypto error, and the queue cleared. Reasons
// name what went wrong ("bad decrypt", "no start line"), never key bytes.
std::string CryptoReason()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "error " + std::to_string(code);
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Bio ReadBio(std::string_view text)
{
    if (text.size() > MAX_KEY_FILE)
        throw SigningError("a key text of " + std::to_string(text.size()) + " bytes is no key");
    Bio bio(BIO_new_mem_buf(text.data(), int(text.size())));
    if (!bio)
        throw SigningError("out of memory");
    return bio;
}

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, std::size_t(size > 0 ? size : 0));
}

void RequireEd25519(const detail::Pkey& key, const char* what)
{
    if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw SigningError(std::string("the ") + what + " is not an Ed25519 key");
}

std::string ReadKeyFile(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw SigningError("cannot read key file '" + file.string() + "': " + ec.message());
    if (size > MAX_KEY_FILE)
        throw SigningError("'" + file.string() + "' is " + std::to_string(size) + " bytes, too large for a key file");
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        throw SigningError("cannot read key file '" + file.string() + "'");
    return text;
}

std::string PublicPemOf(evp_pkey_st* key)
{
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PUBKEY(out.get(), key) != 1)
        throw SigningError("cannot write the public key: " + CryptoReason());
    return BioText(out.get());
}

} // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw SigningError("SHA-256 is not available");
    static const char* const HEX = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(HEX[digest[i] >> 4]);
        text.push_back(HEX[digest[i] & 15]);
    }
    return text;
}

VerifyKey VerifyKey::FromPem(std::string_view pem)
{
    Bio bio = ReadBio(pem);
    detail::Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        throw SigningError("not a PEM public key (" + CryptoReason() + ")");
    RequireEd25519(key, "public key");
    return VerifyKey(std::move(key));
}

VerifyKey VerifyKey::LoadPem(const std::filesystem::path& file)
{
    try {
        return FromPem(ReadKeyFile(file));
    } catch (const SigningError& e) {
        throw SigningError(file.string() + ": " + e.what());
    }
}

bool VerifyKey::Verify(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) const
{
    if (signature.size() != SIGNATURE_SIZE)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, m_Key.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    // Ed25519 takes the whole message at once (no streaming digest).
    const int result = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytes.data(), bytes.size());
    ERR_clear_error();
    return result == 1;
}

std::string VerifyKey::PublicPem() const { return PublicPemOf(m_Key.get()); }

SigningKey SigningKey::Generate()
{
    EVP_PKEY* raw = nullptr;
    struct CtxFree {
        void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw SigningError("cannot make a key: " + CryptoReason());
    return SigningKey(detail::Pkey(raw));
}

SigningKey SigningKey::FromPem(std::string_view pem)
{
    Bio bio = ReadBio(pem);
    // No pass phrase callback: an encrypted key fails instead of prompting.
    static const auto noPassPhrase = [](char*, int, int, void*) { return 0; };
    detail::Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr));
    if (!key)
        throw SigningError("not an unencrypted PEM private key (" + CryptoReason() + ")");
    RequireEd25519(key, "private key");
    return SigningKey(std::move(key));
}

SigningKey SigningKey::LoadPem(const std::filesystem::path& file)
{
    try {
        return FromPem(ReadKeyFile(file));
    } catch (const SigningError& e) {
        throw SigningError(file.string() + ": " + e.what());
    }
}

std::vector<std::uint8_t> SigningKey::Sign(std::span<const std::uint8_t> bytes) const
{
    MdCtx ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(SIGNATURE_SIZE);
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_Key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, bytes.data(), bytes.size()) != 1 || size != SIGNATURE_SIZE)
        throw SigningError("cannot sign: " + CryptoReason());
    return signature;
}

std::string SigningKey::PublicPem() const { return PublicPemOf(m_Key.get()); }

std::string SigningKey::PrivatePem() const
{
    Bio out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PrivateKey(out.get(), m_Key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw SigningError("cannot write the private key: " + CryptoReason());
    return BioText(out.get());
}

std::filesystem::path SignaturePath(const std::filesystem::path& file)
{
    std::filesystem::path path = file;
    path += SIGNATURE_SUFFIX;
    return path;
}

} // namespace KWFramework
