/*
 * Reloads edited Lua scripts inside the running game. Poll first hands the recorded overrides to a
 * loader it has not met, then, when the interval has passed, sends each changed file through
 * Reload. Reload compiles the text, installs it as the loader's override, requires the module
 * again and records the override once that has worked.
 */
#include "app/kwgame/ScriptWatch.h"

#include "engine/core/Log.h"
#include "engine/runtime/Time.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaManager.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace KWGame {

namespace fs = std::filesystem;

namespace {

constexpr double SCAN_INTERVAL = 0.25;
// Scripts are small; anything larger is not a script being edited.
constexpr std::uintmax_t MAX_SCRIPT_BYTES = 4u << 20;

// Compiles first, so a broken edit changes nothing; then requires the
// module again, keeping the old one when the new one fails while it runs.
const char* RELOAD = R"LUA(
local name, chunk, source = ...
local compiled, problem = loadstring(source, "@" .. chunk .. ".lua")
if not compiled then return false, problem end
return true
)LUA";

// Clearing package.loaded makes require load the module afresh instead of returning the cached
// one. It returns false and a traceback when loading fails, true alone on success, and true with a
// message when only OnReload failed; the new module then stays.
const char* REQUIRE_AGAIN = R"LUA(
local name = ...
local old = package.loaded[name]
package.loaded[name] = nil
local ok, result = xpcall(require, debug.traceback, name)
if not ok then
  package.loaded[name] = old
  return false, result
end
local new = package.loaded[name]
if type(new) == "table" and type(new.OnReload) == "function" then
  local fine, problem = xpcall(new.OnReload, debug.traceback, new, old)
  if not fine then return true, problem end
end
return true
)LUA";

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path ScriptFolder(const fs::path& gameDir)
{
    fs::path scripts = gameDir / "scripts";
    if (!fs::is_directory(scripts))
        throw std::runtime_error("--watch: '" + scripts.string() + "' is not a folder");
    return scripts;
}

} // namespace

// m_Scripts must stay declared before m_Scan: the folder check then throws before the baseline
// walk, which passes over a missing folder silently.
ScriptWatch::ScriptWatch(const fs::path& gameDir) : m_Scripts(ScriptFolder(gameDir)), m_Scan(m_Scripts)
{
    Engine::Log::Info(fmt::format("kwgame: watching {}", m_Scripts.string()));
}

void ScriptWatch::Poll()
{
    // Runs ahead of the interval check, so a loader made by a reboot gets the overrides without
    // waiting for the next scan.
    ApplyOverrides();
    const double now = Engine::Time::RealtimeSinceStartup();
    if (now < m_NextScan)
        return;
    m_NextScan = now + SCAN_INTERVAL;
    Scan();
}

void ScriptWatch::Scan()
{
    for (const auto& [file, size] : m_Scan.Scan()) {
        if (size > MAX_SCRIPT_BYTES) {
            Engine::Log::Error(fmt::format("kwgame: {} is larger than a script may be; not reloaded", file.string()));
            continue;
        }
        // scripts/ui/Login.lua gives the chunk "ui/Login", which Reload turns into the module name
        // "ui.Login".
        std::string chunk = fs::relative(file, m_Scripts).replace_extension().generic_string();
        Reload(chunk, file);
    }
}

void ScriptWatch::ApplyOverrides()
{
    auto* manager = KWFramework::Main::luaMgr.Get();
    const void* loader = manager && manager->loader ? manager->loader.get() : nullptr;
    // Null is remembered too, so a loader that appears after a gap counts as new.
    if (loader == m_Loader)
        return;
    m_Loader = loader;
    if (manager && manager->loader)
        for (const auto& [chunk, source] : m_Overrides)
            manager->loader->SetOverride(chunk, source);
}

void ScriptWatch::Reload(const std::string& chunk, const fs::path& file)
{
    std::string module = chunk;
    for (char& c : module)
        if (c == '/')
            c = '.';
    auto* manager = KWFramework::Main::luaMgr.Get();
    if (!manager || !manager->lua || !manager->lua->IsOpen() || !manager->loader) {
        Engine::Log::Warning(fmt::format("kwgame: {} changed, but no scripts run yet", module));
        return;
    }
    const std::string source = ReadAll(file);
    try {
        auto& lua = *manager->lua;
        // The snippet is wrapped in a function so that name, chunk and source travel as arguments;
        // script text pasted into Lua code would need escaping.
        auto check = lua.DoString(fmt::format("return function(...) {} end", RELOAD), "reload")[0]
                         .As<LuaRT::Function>()
                         .CallResults(module, chunk, source);
        if (check.empty() || !check[0].As<bool>()) {
            // The "kwgame: " prefix matters: RunOutcome leaves out errors that begin with it, so a
            // refused reload does not turn into exit code 4.
            Engine::Log::Error(fmt::format("kwgame: cannot reload {}: {}; the old code keeps running", module,
                                           check.size() > 1 ? check[1].As<std::string>() : "no reason given"));
            return;
        }
        // The last edit that worked, or empty if there was none, kept so that a module failing
        // while it runs can have its override put back.
        std::optional<std::string> previous;
        if (auto it = m_Overrides.find(chunk); it != m_Overrides.end())
            previous = it->second;
        manager->loader->SetOverride(chunk, source);
        auto result = lua.DoString(fmt::format("return function(...) {} end", REQUIRE_AGAIN), "reload")[0]
                          .As<LuaRT::Function>()
                          .CallResults(module);
        if (result.empty() || !result[0].As<bool>()) {
            manager->loader->SetOverride(chunk, previous);
            Engine::Log::Error(fmt::format("kwgame: cannot reload {}: {}; the old code keeps running", module,
                                           result.size() > 1 ? result[1].As<std::string>() : "no reason given"));
            return;
        }
        // Recorded after the module has run, so ApplyOverrides does not hand a failed edit to the
        // next loader.
        m_Overrides[chunk] = source;
        Engine::Log::Info(fmt::format("kwgame: reloaded {}", module));
        if (result.size() > 1)
            Engine::Log::Error(fmt::format("kwgame: {}.OnReload failed: {}", module, result[1].As<std::string>()));
    } catch (const std::exception& e) {
        Engine::Log::Error(fmt::format("kwgame: cannot reload {}: {}", module, e.what()));
    }
}

} // namespace KWGame
