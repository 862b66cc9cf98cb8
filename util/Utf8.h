#pragma once
// UTF-8 decoding as the platform's text decoder does it: every ill-formed
// sequence becomes U+FFFD, one replacement per maximal subpart (the Unicode
// recommended practice), so the result is always valid UTF-8.
#include <string>
#include <string_view>

namespace KWFramework::Utf8 {

bool IsValid(std::string_view bytes);
std::string Sanitize(std::string_view bytes);

} // namespace KWFramework::Utf8
