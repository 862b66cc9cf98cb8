#pragma once
// The script bundle "lua.kbundle": every ".lua" file below a folder as one
// text asset named after its chunk ("ui/login.lua" -> "ui_login.lua.bytes"),
// enciphered with the chunk cipher (the configured key, or keyText) unless
// plain.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace KWPack {

// Returns the number of scripts packed; throws with a clear text on a missing
// folder, an empty one or two scripts that map to the same asset.
std::size_t BuildLuaBundle(const std::filesystem::path& scripts, const std::filesystem::path& outFile, bool plain,
                           const std::optional<std::string>& keyText = std::nullopt);

} // namespace KWPack
