#pragma once
// The two ciphers of the client.
//
// XXT is XXTEA (corrected Block TEA) over byte arrays with a 32-bit length
// word appended before enciphering; the Lua loader deciphers script chunks
// with it. EncryptDecrypt is a light content cipher for the scripts: every
// byte XORed with a repeating 20-byte stream picked from a salt text.
//
// Keys are settings, not compiled-in constants (engine/core/Settings.h):
//   cipher.xxt.key        the XXT default key text          default "8wz"
//   cipher.content.salt   the EncryptDecrypt salt, 20 bytes default "Brackenfo5820@Lumo31"
//   cipher.content.order  20 comma-separated salt indices   default CONTENT_KEY_ORDER
// Each is read on first use and kept; key changes happen before use (or are
// followed by ResetKey / ReloadKey). Both forms are described in
// docs/formats.md.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KWFramework {

class XXT {
public:
    static constexpr std::string_view KEY_SETTING = "cipher.xxt.key";
    static constexpr std::string_view DEFAULT_KEY_STRING = "8wz";

    // The bytes of the configured key text, made on first use and kept.
    static const std::vector<uint8_t>& defaultKey();
    // From now on `key` (its UTF-8 bytes) replaces the default key for both
    // directions.
    static void SetKeyString(std::string_view key);
    // The key set by SetKeyString, else the default key.
    static const std::vector<uint8_t>& getKey();
    // Forgets the custom key and the cached default key, so the next use
    // reads the setting again. For hosts that change the setting at run time.
    static void ResetKey();

    // Enciphered form: the plain bytes zero-filled to a multiple of 4, then
    // the plain length as a little-endian uint32, all enciphered as words.
    // Empty data comes back empty.
    static std::vector<uint8_t> Encrypt(std::span<const uint8_t> Data);
    static std::vector<uint8_t> Encrypt(std::span<const uint8_t> Data, std::span<const uint8_t> Key);
    // Throws std::invalid_argument when the deciphered length word claims
    // more bytes than the data holds (wrong key or not an enciphered form).
    static std::vector<uint8_t> Decrypt(std::span<const uint8_t> Data);
    static std::vector<uint8_t> Decrypt(std::span<const uint8_t> Data, std::span<const uint8_t> Key);

    // The XXTEA cycles in place on words; fewer than 2 words are left as they
    // are. `k` must hold at least 4 words (only the first 4 are used).
    static std::span<uint32_t> Encrypt(std::span<uint32_t> v, std::span<const uint32_t> k);
    static std::span<uint32_t> Decrypt(std::span<uint32_t> v, std::span<const uint32_t> k);

    // Little-endian packing; with IncludeLength a last word holds the byte
    // count (ToUInt32Array) or gives the result length (ToByteArray, which
    // throws std::invalid_argument when that length exceeds the words).
    static std::vector<uint32_t> ToUInt32Array(std::span<const uint8_t> Data, bool IncludeLength);
    static std::vector<uint8_t> ToByteArray(std::span<const uint32_t> Data, bool IncludeLength);
};

class EncryptDecrypt {
public:
    static constexpr std::string_view SALT_SETTING = "cipher.content.salt";
    static constexpr std::string_view ORDER_SETTING = "cipher.content.order";
    static constexpr std::string_view SALT = "Brackenfo5820@Lumo31";
    // KEY[i] names the SALT character that gives key-stream byte i.
    static constexpr int KEY[20] = {7, 14, 2, 19, 11, 0, 16, 5, 9, 13, 3, 18, 8, 1, 15, 10, 4, 12, 17, 6};
    static constexpr std::string_view CONTENT_KEY_ORDER = "7,14,2,19,11,0,16,5,9,13,3,18,8,1,15,10,4,12,17,6";
    static constexpr std::size_t STREAM_LENGTH = 20;

    // The 20 key-stream bytes from the configured salt and order. Throws
    // std::invalid_argument when the settings are malformed (a salt that is
    // not 20 bytes, an order that is not each of 0..19 once): enciphering
    // under some other key than the configured one would go unnoticed.
    static const std::vector<uint8_t>& KeyStream();
    // Re-reads the settings on next use.
    static void ReloadKey();

    // encrypt and decrypt are the same operation; the stream starts at byte 0
    // on every call and the input is not changed.
    static std::vector<uint8_t> encrypt(std::span<const uint8_t> data);
    static std::vector<uint8_t> decrypt(std::span<const uint8_t> data) { return encrypt(data); }
    // The text form XORs the UTF-8 bytes and decodes the result as UTF-8,
    // each invalid sequence becoming U+FFFD: only ASCII text survives a round
    // trip, as the salt is ASCII.
    static std::string encrypt(std::string_view text);
    static std::string decrypt(std::string_view text) { return encrypt(text); }
    // The int32 form XORs its little-endian bytes with stream bytes 0 to 3.
    static int32_t encrypt(int32_t value);
    static int32_t decrypt(int32_t value) { return encrypt(value); }

    // XORs `data` with the stream in place, starting at stream byte 0.
    static void Apply(std::span<uint8_t> data);
};

} // namespace KWFramework
