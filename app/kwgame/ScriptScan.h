#pragma once
// The change detection behind kwgame run --watch, apart from Lua so it can be
// tested alone. Each Scan looks at every .lua file below a folder and reports
// those whose time or size differ from what was last taken, but only once a
// change has stayed as it was from one scan to the next: an editor saving in
// place truncates the file first and writes it after, and a scan that falls
// in between must not take the empty or half-written file for the edit.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace KWGame {

class ScriptScan {
public:
    struct Change {
        std::filesystem::path file;
        std::uintmax_t size = 0;
    };

    // The scripts there now are the baseline: none of them is a change.
    explicit ScriptScan(std::filesystem::path folder);
    std::vector<Change> Scan();

private:
    struct Stamp {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Seen {
        std::optional<Stamp> taken;
        // Differs from taken; reported when the next scan finds it again.
        std::optional<Stamp> pending;
    };
    template <typename Visit>
    void Walk(Visit visit);

    std::filesystem::path m_Folder;
    std::map<std::filesystem::path, Seen> m_Seen;
};

} // namespace KWGame
