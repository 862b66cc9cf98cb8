#pragma once
// The build folder of a game project (docs/game-project.md): lua.kbundle from
// scripts/, the asset bundles and their manifest from bundles/, and files/ as
// they are. `kwpack app` packs it into an app; `kwpack patch` compares it
// with an installed app.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

namespace KWFramework {
class SigningKey;
}

namespace KWPack {

struct BuildFolderCounts {
    std::size_t scripts = 0;
    std::size_t bundles = 0;
};

// Writes the build folder of the project into `folder` (made if missing).
BuildFolderCounts WriteBuildFolder(const std::filesystem::path& game, const std::filesystem::path& folder,
                                   bool plainLua);

// Writes the build folder's signed list (AppConst::BuildListFile and its
// detached signature; docs/formats.md, "Signed build list"): every other
// file below folder with its size and SHA-256, and the build and patch
// numbers. Returns the number of files listed.
std::size_t SignBuildFolder(const std::filesystem::path& folder, const KWFramework::SigningKey& key, int build,
                            int patch);

// Where a project's signing key is kept, outside the project: $KWPACK_KEYS,
// else $XDG_CONFIG_HOME/kwpack/keys, else ~/.config/kwpack/keys.
std::filesystem::path KeyFolder();
// The project's key, KeyFolder()/NAME-DIGEST.pem (the project folder's name
// and a digest of its absolute path), made on first use (owner-only; a line
// about it goes to note).
KWFramework::SigningKey ProjectKey(const std::filesystem::path& game, std::ostream& note);
// The private key of KeyFolder() whose public half is publicPem.
std::optional<KWFramework::SigningKey> FindKey(const std::string& publicPem);

// Writes FILE.sig beside the file.
void SignFile(const std::filesystem::path& file, const KWFramework::SigningKey& key);

// Checks a project before it is packed into an app: it must have the main
// script (scripts/GameMain.lua), or the app boots into nothing; the returned
// warnings name entries the packer does not know, which it leaves out.
std::vector<std::string> CheckGameProject(const std::filesystem::path& game);

// game.json of a project (docs/game-project.md): optional build and patch
// numbers and the native libraries its scripts ask for ("native"). At most
// MAX_GAME_JSON_BYTES bytes and MAX_GAME_JSON_DEPTH levels; anything else
// is refused with a std::runtime_error saying what is wrong.
inline constexpr std::size_t MAX_GAME_JSON_BYTES = 64 * 1024;
inline constexpr int MAX_GAME_JSON_DEPTH = 16;
struct GameConfig {
    std::optional<int> build;
    std::optional<int> patch;
    std::vector<std::string> native;
};
GameConfig ReadGameConfig(std::string_view text);
// The project's game.json, or an empty config when it has none.
GameConfig LoadGameConfig(const std::filesystem::path& game);

// Build and patch numbers: the overrides, else the project's game.json, else
// 1 and 0. Throws on a game.json that is not an object of integers.
std::pair<int, int> GameNumbers(const std::filesystem::path& game, std::optional<int> build,
                                std::optional<int> patch);

} // namespace KWPack
