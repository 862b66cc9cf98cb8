#pragma once
// kwgame run --watch GAME_DIR: hot reload of the game project's scripts into
// the running game. Between frames the runner asks Poll, which looks at the
// project's scripts/ at most every quarter second of real time. A changed or
// new script is compiled first; one that does not compile is logged and
// changes nothing. One that does becomes the loader's override of its chunk
// (so every later require and every state after a reboot gets it), its module
// is required again and, when the new module has a function OnReload, that is
// called with the new and the old module. A module that fails while it runs
// again is logged and the old one stays in package.loaded.
#include "app/kwgame/ScriptScan.h"

#include <filesystem>
#include <map>
#include <string>

namespace KWGame {

class ScriptWatch {
public:
    explicit ScriptWatch(const std::filesystem::path& gameDir);
    void Poll();

private:
    void Scan();
    void Reload(const std::string& chunk, const std::filesystem::path& file);
    void ApplyOverrides();

    std::filesystem::path m_Scripts;
    ScriptScan m_Scan;
    // Every edit taken so far, handed again to each new loader (a reboot).
    std::map<std::string, std::string> m_Overrides;
    const void* m_Loader = nullptr;
    double m_NextScan = 0;
};

} // namespace KWGame
