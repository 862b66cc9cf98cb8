#pragma once
// Whether this build runs under AddressSanitizer, for pools that must then
// give every piece an allocation of its own: a use after release is reported
// instead of landing in a reused slot. gcc tells of the sanitizer through a
// macro, clang through __has_feature.

namespace Engine {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

} // namespace Engine
