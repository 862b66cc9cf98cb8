// EncryptDecrypt: the content cipher. One name per direction serves every
// form, chosen by the argument:
//   EncryptDecrypt.encrypt(12345)       --> an int32 (the number is truncated)
//   EncryptDecrypt.encrypt("hello")     --> a text (its UTF-8 bytes XORed,
//                                           the result decoded as UTF-8)
//   EncryptDecrypt.encrypt(bytes)       --> a byte string of the same length
//   EncryptDecrypt.decrypt(x)           --  the same operation
// Lua has one string type for texts and bytes: a string that is valid UTF-8
// is a text, any other string a byte string. (For a text, the two forms
// differ only where the XOR leaves invalid UTF-8, which the text form
// replaces by U+FFFD.) Anything else raises "invalid arguments to method:
// EncryptDecrypt.encrypt". EncryptDecrypt.New() makes an instance, which has
// no state.
#include "framework/lua/bind/Bindings.h"

#include "luart/Binder.h"
#include "util/Cipher.h"
#include "util/Utf8.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace KWFramework::bind {

namespace {

std::string StringForm(std::string_view s)
{
    if (Utf8::IsValid(s))
        return EncryptDecrypt::encrypt(s);
    std::string out(s);
    EncryptDecrypt::Apply(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

} // namespace

void BindEncryptDecrypt(LuaRT::State& state)
{
    auto number = [](std::int32_t v) { return EncryptDecrypt::encrypt(v); };
    auto text = [](std::string_view s) { return StringForm(s); };
    LuaRT::Class<EncryptDecrypt>(state, "EncryptDecrypt", "The content cipher; one name per direction serves numbers, texts and byte strings.")
        .Static("New", "An instance (it has no state).", [] { return std::make_shared<EncryptDecrypt>(); })
        .Static("encrypt", "Enciphers a 32-bit integer, a text or a byte string.", number, text)
        .Static("decrypt", "Deciphers what encrypt made (the same operation).", number, text);
}

} // namespace KWFramework::bind
