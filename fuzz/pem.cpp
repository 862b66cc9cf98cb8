// PEM keys: the public key an app carries (signing_key.pem) and the private
// key kwpack signs with.
#include "util/Signing.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto key = KWFramework::VerifyKey::FromPem(text);
        const std::uint8_t signature[KWFramework::SIGNATURE_SIZE] = {};
        key.Verify({data, size}, signature);
    } catch (const KWFramework::SigningError&) {
    }
    try {
        KWFramework::SigningKey::FromPem(text).Sign({data, size});
    } catch (const KWFramework::SigningError&) {
    }
    return 0;
}
