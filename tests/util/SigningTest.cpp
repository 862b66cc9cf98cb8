#include "util/Signing.h"

#include "TestFiles.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

using namespace KWFramework;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A PEM block of DER bytes.
std::string Pem(const char* label, const Bytes& der)
{
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    b64.resize(std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der.data(), int(der.size()))));
    return std::string("-----BEGIN ") + label + "-----\n" + b64 + "\n-----END " + label + "-----\n";
}

// RFC 8032, section 7.1, test 1 (the empty message) and test 2.
const std::string RFC_SECRET = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const std::string RFC_PUBLIC = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const std::string RFC_SIGNATURE = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                                  "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";
const std::string RFC2_SECRET = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

// PKCS#8 and SubjectPublicKeyInfo wrappings of raw Ed25519 (1.3.101.112)
// and X25519 (1.3.101.110) keys.
std::string PrivatePem(const std::string& secretHex, const char* oid = "70")
{
    return Pem("PRIVATE KEY", FromHex(std::string("302e020100300506032b65") + oid + "04220420" + secretHex));
}
std::string PublicPem(const std::string& publicHex)
{
    return Pem("PUBLIC KEY", FromHex("302a300506032b6570032100" + publicHex));
}

} // namespace

TEST(Signing, SignsAndVerifiesAsRfc8032Says)
{
    const SigningKey key = SigningKey::FromPem(PrivatePem(RFC_SECRET));
    EXPECT_EQ(key.Sign({}), FromHex(RFC_SIGNATURE));
    EXPECT_EQ(key.PublicPem(), PublicPem(RFC_PUBLIC)) << "the public half, in the form the app carries";

    const VerifyKey pub = VerifyKey::FromPem(PublicPem(RFC_PUBLIC));
    EXPECT_TRUE(pub.Verify({}, FromHex(RFC_SIGNATURE)));
    // RFC test 2: one byte 0x72.
    const Bytes message = FromHex("72");
    const Bytes signature = SigningKey::FromPem(PrivatePem(RFC2_SECRET)).Sign(message);
    EXPECT_EQ(signature, FromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                 "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"));
}

TEST(Signing, RefusesEverySignatureThatDoesNotMatch)
{
    const SigningKey key = SigningKey::Generate();
    const SigningKey other = SigningKey::Generate();
    const VerifyKey pub = key.Public();
    const Bytes message = Text("lua.kbundle bytes");
    const Bytes good = key.Sign(message);
    ASSERT_EQ(good.size(), SIGNATURE_SIZE);
    ASSERT_TRUE(pub.Verify(message, good));

    Bytes flipped = good;
    flipped[10] ^= 1;
    Bytes tampered = message;
    tampered[0] ^= 0x20;
    Bytes longer = good;
    longer.push_back(0);
    struct Case {
        const char* what;
        Bytes message;
        Bytes signature;
    } cases[] = {
        {"a tampered file", tampered, good},
        {"a damaged signature", message, flipped},
        {"another key's signature", message, other.Sign(message)},
        {"a signature cut short", message, Bytes(good.begin(), good.begin() + 63)},
        {"a signature with a byte added", message, longer},
        {"no signature", message, {}},
        {"another file's signature", message, key.Sign(Text("something else"))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(pub.Verify(c.message, c.signature)) << c.what;
}

TEST(Signing, KeyFilesRoundTripAndBadKeysAreClearErrorsWithoutKeyBytes)
{
    KwTest::TempDir dir;
    const SigningKey key = SigningKey::Generate();
    const std::string privatePem = key.PrivatePem();
    ASSERT_NE(privatePem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    KwTest::WriteFile(dir / "key.pem", privatePem);
    KwTest::WriteFile(dir / "key.pub.pem", key.PublicPem());
    const SigningKey loaded = SigningKey::LoadPem(dir / "key.pem");
    EXPECT_EQ(loaded.PublicPem(), key.PublicPem());
    EXPECT_TRUE(VerifyKey::LoadPem(dir / "key.pub.pem").Verify(Text("x"), loaded.Sign(Text("x"))));

    KwTest::WriteFile(dir / "big.pem", std::string(MAX_KEY_FILE + 1, 'A'));
    // The body of the private key file, which no message may quote.
    const std::string secret = privatePem.substr(28, 40);
    struct Case {
        const char* what;
        std::function<void()> load;
        const char* message;
    } cases[] = {
        {"a missing file", [&] { SigningKey::LoadPem(dir / "none.pem"); }, "cannot read key file"},
        {"a file too large", [&] { SigningKey::LoadPem(dir / "big.pem"); }, "too large for a key file"},
        {"not PEM", [] { SigningKey::FromPem("hello"); }, "not an unencrypted PEM private key"},
        {"a public key given as private", [&] { SigningKey::LoadPem(dir / "key.pub.pem"); }, "key.pub.pem: not an unencrypted PEM private key"},
        {"a private key given as public", [&] { VerifyKey::LoadPem(dir / "key.pem"); }, "not a PEM public key"},
        {"an X25519 key", [] { SigningKey::FromPem(PrivatePem(RFC_SECRET, "6e")); }, "is not an Ed25519 key"},
        {"a damaged key", [&] { SigningKey::FromPem(privatePem.substr(0, 40) + "!!" + privatePem.substr(42)); }, "not an unencrypted PEM private key"},
    };
    for (const auto& c : cases) {
        try {
            c.load();
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const SigningError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
            EXPECT_EQ(text.find(secret), std::string::npos) << c.what << ": the message quotes the key";
        }
    }
    EXPECT_EQ(SignaturePath("build/lua.kbundle"), std::filesystem::path("build/lua.kbundle.sig"));
}
