/*
 * Checks two byte ciphers and the UTF-8 repair that text passes through. XXT packs bytes into
 * 32-bit words, appends the length as one more word and enciphers them all together, while
 * EncryptDecrypt XORs data with a repeating stream of 20 bytes. Both take their default keys from
 * settings and keep them between calls, so a test that changes a setting must also drop the kept
 * key. Fixed expected values guard the stored format, and round trips show that nothing is lost.
 */
#include "util/Cipher.h"
#include "util/Utf8.h"

#include "engine/core/Settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace KWFramework;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "a40b" gives 0xa4 and 0x0b. A single digit left at the end is
// dropped, and a pair that does not start with a hex digit makes stoi throw.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Keys are process-wide; every test starts from and returns to the defaults.
class CipherTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // The settings are cleared before the kept keys are dropped, so the next read of a key
        // finds the defaults.
        Engine::Settings::Clear(XXT::KEY_SETTING);
        Engine::Settings::Clear(EncryptDecrypt::SALT_SETTING);
        Engine::Settings::Clear(EncryptDecrypt::ORDER_SETTING);
        XXT::ResetKey();
        EncryptDecrypt::ReloadKey();
    }
};

} // namespace

// Expected values come from an independent implementation of the published
// algorithm with the packing described in docs/formats.md.
TEST_F(CipherTest, XXTEncryptMatchesReferenceVectors)
{
    // The results also show the size rule: 1 byte becomes one data word plus the length word, 8
    // bytes in all, and 16 bytes become 20.
    struct Case {
        Bytes plain;
        Bytes key;
        std::string cipherHex;
    } cases[] = {
        {Text("a"), Text("8wz"), "a40bd18c92289741"},
        {Text("abcd"), Text("8wz"), "002f9ad1d4f7c283"},
        {Text("hello world, 123"), Text("8wz"), "6d56db61ec14e398d61b864f0ecae13f2db4c835"},
        {[] { Bytes b; for (int i = 0; i < 40; ++i) b.push_back(uint8_t(i)); return b; }(),
         Text("0123456789abcdef"),
         "7fb70f82643d02c7880873df5fd35d45abc7a5a12e2ae9128b8d6712aa5fcfa97c8abe2fd25243be6dc2c78c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cipherHex);
        EXPECT_EQ(XXT::Encrypt(c.plain, c.key), FromHex(c.cipherHex));
        // Decryption starts from the recorded bytes and not from the result of Encrypt, so
        // matching mistakes in both directions cannot hide each other.
        EXPECT_EQ(XXT::Decrypt(FromHex(c.cipherHex), c.key), c.plain);
    }
    // The word cycles alone, against the published all-zero vector.
    uint32_t v[2] = {0, 0};
    const uint32_t k[4] = {0, 0, 0, 0};
    // The span overloads work in place on bare words and add no length word, so v holds first the
    // cipher and then the plain words again.
    XXT::Encrypt(std::span<uint32_t>(v), std::span<const uint32_t>(k));
    EXPECT_EQ(v[0], 0x053704abu);
    EXPECT_EQ(v[1], 0x575d8c80u);
    XXT::Decrypt(std::span<uint32_t>(v), std::span<const uint32_t>(k));
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
}

TEST_F(CipherTest, XXTLengthsAndRoundTrip)
{
    // The size is the plain length rounded up to whole words plus 4 for the length word: 5 bytes
    // take 8 + 4 = 12. Empty input stays empty and gets no length word.
    struct Case {
        std::size_t plain, cipher;
    } cases[] = {{0, 0}, {1, 8}, {4, 8}, {5, 12}, {1000, 1004}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        Bytes plain(c.plain);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = uint8_t(i * 7 + 1);
        Bytes cipher = XXT::Encrypt(plain);
        EXPECT_EQ(cipher.size(), c.cipher);
        EXPECT_EQ(XXT::Decrypt(cipher), plain);
    }
}

TEST_F(CipherTest, XXTPacking)
{
    Bytes data = {1, 2, 3, 4, 5};
    // Bytes fill a word from the low end, and the last word is padded with zeros. With true the
    // byte count is appended; the final 5 is that count, while the 5 before it is data.
    EXPECT_EQ(XXT::ToUInt32Array(data, true), (std::vector<uint32_t>{0x04030201u, 0x05u, 5u}));
    EXPECT_EQ(XXT::ToUInt32Array(data, false), (std::vector<uint32_t>{0x04030201u, 0x05u}));
    EXPECT_TRUE(XXT::ToUInt32Array({}, false).empty());
    std::vector<uint32_t> words = {0x04030201u, 0x05u, 5u};
    // With true the last word is taken as the length and cuts the result to 5 bytes. With false
    // all three words come out, padding and length included.
    EXPECT_EQ(XXT::ToByteArray(words, true), data);
    EXPECT_EQ(XXT::ToByteArray(words, false).size(), 12u);
}

TEST_F(CipherTest, XXTOnlyFirstSixteenKeyBytesCount)
{
    Bytes plain = Text("some chunk of script text");
    Bytes shortKey = Text("k3y");
    Bytes padded = shortKey;
    // A short key behaves as if filled up with zero bytes to 16.
    padded.resize(16, 0);
    EXPECT_EQ(XXT::Encrypt(plain, shortKey), XXT::Encrypt(plain, padded));

    // The two keys differ only after their 16th byte, so they must encipher alike.
    Bytes longA = Text("0123456789abcdefAAAA");
    Bytes longB = Text("0123456789abcdefBBBB");
    EXPECT_EQ(XXT::Encrypt(plain, longA), XXT::Encrypt(plain, longB));
    // Guards against a cipher that ignores its key, which would satisfy both equalities above.
    EXPECT_NE(XXT::Encrypt(plain, shortKey), XXT::Encrypt(plain, longA));
}

TEST_F(CipherTest, XXTDecryptChecksTheLengthWord)
{
    Bytes key = Text("8wz");
    // Enciphers two words directly, without the packing step, so that the length word can be given
    // values Encrypt would never write.
    auto block = [&](uint32_t first, uint32_t lengthWord) {
        uint32_t k[4] = {};
        std::memcpy(k, Text("8wz").data(), 3);
        uint32_t v[2] = {first, lengthWord};
        XXT::Encrypt(std::span<uint32_t>(v), std::span<const uint32_t>(k));
        Bytes bytes(8);
        std::memcpy(bytes.data(), v, 8);
        return bytes;
    };
    EXPECT_THROW(XXT::Decrypt(block(0x11223344u, 9), key), std::invalid_argument);
    // The length is checked against everything deciphered, here 8 bytes, so 9 is refused and 8 is
    // accepted. At 8 the result includes the length word itself as its last four bytes.
    Bytes whole = XXT::Decrypt(block(0x11223344u, 8), key);
    EXPECT_EQ(whole, (Bytes{0x44, 0x33, 0x22, 0x11, 8, 0, 0, 0}));

    // 1 to 4 bytes are one word: not deciphered, read as the length word.
    EXPECT_THROW(XXT::Decrypt(Bytes{9}, key), std::invalid_argument);
    // The single word reads as length 2, which fits within its 4 bytes, so the first two of them
    // are returned. The lone 9 above asks for more than 4 and is refused.
    EXPECT_EQ(XXT::Decrypt(Bytes{2, 0, 0, 0}, key), (Bytes{2, 0}));
}

TEST_F(CipherTest, XXTKeySelection)
{
    Bytes plain = Text("print('hello')");
    EXPECT_EQ(XXT::defaultKey(), Text("8wz"));
    Bytes underDefault = XXT::Encrypt(plain);
    EXPECT_EQ(underDefault, XXT::Encrypt(plain, Text("8wz")));

    // Replaces the key used by calls that pass none; calls with an explicit key are unaffected.
    XXT::SetKeyString("another key");
    EXPECT_EQ(XXT::getKey(), Text("another key"));
    Bytes underCustom = XXT::Encrypt(plain);
    EXPECT_EQ(underCustom, XXT::Encrypt(plain, Text("another key")));
    EXPECT_NE(underCustom, underDefault);
    EXPECT_EQ(XXT::Decrypt(underCustom), plain);
    // Under the wrong key the length word is garbage, here too large.
    EXPECT_THROW(XXT::Decrypt(underDefault), std::invalid_argument);

    // The default key is a setting, read on first use.
    XXT::ResetKey();
    // The setting must be in place before the first use after ResetKey, because getKey keeps what
    // it read.
    Engine::Settings::Set(XXT::KEY_SETTING, "from settings");
    EXPECT_EQ(XXT::getKey(), Text("from settings"));
    EXPECT_EQ(XXT::Encrypt(plain), XXT::Encrypt(plain, Text("from settings")));
}

TEST_F(CipherTest, ContentStreamFollowsTheDocumentedOrder)
{
    // SALT[KEY[i]] for the order in docs/formats.md; data enciphered by another
    // system is readable only under this exact stream.
    const std::string expected = "fLa12Bme5@c3oru8k0on";
    EXPECT_EQ(EncryptDecrypt::KeyStream(), Text(expected));
    // Ties the stream to the two tables. This loop alone would follow a changed table; the fixed
    // text above catches that.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(EncryptDecrypt::KeyStream()[i], uint8_t(EncryptDecrypt::SALT[EncryptDecrypt::KEY[i]]));
}

TEST_F(CipherTest, ContentBytesRepeatEveryTwentyAndRoundTrip)
{
    // 45 bytes are two full rounds of the stream and a tail of 5, so the last byte, at index 44,
    // uses stream byte 4.
    Bytes plain(45);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 13);
    const Bytes original = plain;
    Bytes cipher = EncryptDecrypt::encrypt(plain);
    // The input is left unchanged; the cipher is a new buffer of the same length.
    EXPECT_EQ(plain, original);
    ASSERT_EQ(cipher.size(), plain.size());
    const auto& stream = EncryptDecrypt::KeyStream();
    // XORing cipher with plain leaves the stream byte, which is also why decrypting is the same
    // operation again.
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(uint8_t(cipher[i] ^ plain[i]), stream[i % 20]) << i;
    EXPECT_EQ(cipher[0] ^ plain[0], cipher[20] ^ plain[20]);
    EXPECT_EQ(cipher[0] ^ plain[0], cipher[40] ^ plain[40]);
    EXPECT_EQ(EncryptDecrypt::decrypt(cipher), plain);

    // Longer than the internal block, with a tail.
    Bytes big(1000, 0x5A);
    Bytes bigCipher = EncryptDecrypt::encrypt(big);
    for (std::size_t i = 0; i < big.size(); ++i)
        ASSERT_EQ(uint8_t(bigCipher[i] ^ 0x5A), stream[i % 20]) << i;
}

TEST_F(CipherTest, ContentIntAndText)
{
    const auto& s = EncryptDecrypt::KeyStream();
    int32_t zero = EncryptDecrypt::encrypt(int32_t(0));
    // Zero XORed with the stream is the stream itself, so the result shows which bytes an integer
    // uses: the first four, lowest byte first.
    EXPECT_EQ(uint32_t(zero), uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24);
    for (int32_t v : {1, -1, 123456789, INT32_MIN})
        EXPECT_EQ(EncryptDecrypt::decrypt(EncryptDecrypt::encrypt(v)), v);

    // The default stream is ASCII, and two ASCII bytes XORed stay below 0x80. The hidden text is
    // therefore valid UTF-8 and comes back without loss.
    std::string ascii = "Player_01 scored 42!";
    std::string hidden = EncryptDecrypt::encrypt(ascii);
    EXPECT_NE(hidden, ascii);
    EXPECT_EQ(EncryptDecrypt::decrypt(hidden), ascii);

    // Non-ASCII text turns into invalid UTF-8 under the XOR; the decoder puts
    // U+FFFD there and the original is gone.
    std::string accented = "caf\xC3\xA9";
    // The two bytes of the accented letter keep their high bit: C3 A9 becomes F2 9B, the start of
    // a four-byte sequence cut short, which is replaced.
    std::string out = EncryptDecrypt::encrypt(accented);
    EXPECT_TRUE(Utf8::IsValid(out));
    EXPECT_NE(out.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_NE(EncryptDecrypt::decrypt(out), accented);
}

TEST_F(CipherTest, ContentKeyComesFromSettings)
{
    // Twenty distinct letters and a reversed order make each position visible: the first stream
    // byte is salt[19], the letter T.
    Engine::Settings::Set(EncryptDecrypt::SALT_SETTING, "ABCDEFGHIJKLMNOPQRST");
    Engine::Settings::Set(EncryptDecrypt::ORDER_SETTING, "19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0");
    EncryptDecrypt::ReloadKey();
    EXPECT_EQ(EncryptDecrypt::KeyStream(), Text("TSRQPONMLKJIHGFEDCBA"));

    // An order must name each index from 0 to 19 once. Among these are a list that is too short,
    // one that repeats 18, one that reaches 20 and one with an entry that is no number.
    const char* badOrders[] = {"", "1,2,3", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,18",
                               "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,20",
                               "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,x"};
    for (const char* order : badOrders) {
        SCOPED_TRACE(order);
        Engine::Settings::Set(EncryptDecrypt::ORDER_SETTING, order);
        // Reloading does not throw on a bad order; the error comes when the stream is next asked
        // for.
        EncryptDecrypt::ReloadKey();
        EXPECT_THROW(EncryptDecrypt::KeyStream(), std::invalid_argument);
    }
    // The order goes back to its default first, so the short salt is the only possible cause of
    // the error.
    Engine::Settings::Clear(EncryptDecrypt::ORDER_SETTING);
    Engine::Settings::Set(EncryptDecrypt::SALT_SETTING, "too short");
    EncryptDecrypt::ReloadKey();
    EXPECT_THROW(EncryptDecrypt::encrypt(int32_t(5)), std::invalid_argument);
}

// A subpart is the longest start of a sequence that could still have become valid. E4 B8 only
// lacks its last byte and gives one replacement, while C0 can start nothing and ED cannot be
// followed by A0, so there each byte is replaced separately.
TEST(Utf8Test, SanitizeReplacesEachMaximalSubpart)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE4\xB8", "\xEF\xBF\xBD"},                               // truncated: one subpart
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                   // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8::Sanitize(c.in), c.out);
        // Text counts as valid exactly when sanitizing leaves it unchanged, so the two functions
        // must agree on every case.
        EXPECT_EQ(Utf8::IsValid(c.in), c.in == c.out);
    }
}
