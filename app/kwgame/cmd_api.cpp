// kwgame api [--check FILE]: prints the Lua API reference as Markdown: every
// class, library and enum a game's scripts can reach in the client's Lua
// state, with each member's Lua form and description, made from the
// bindings themselves (docs/lua-api.md is this output). With --check it
// prints nothing and ends with 1 when FILE differs from the reference or a
// member has no description, naming what is wrong. --format luals prints
// the definitions file for editors' language servers instead
// (docs/lua-api.d.lua), and --format fields the reference of the component
// fields that templates set (docs/fields.md), each checked the same way.
#include "tools/CommandTable.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaManager.h"
#include "luart/ApiReference.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

namespace {

struct ApiSettings {
    std::string check;
    std::string format = "markdown";
};

std::string Reference(const ApiSettings& settings, LuaRT::State& state)
{
    if (settings.format == "luals")
        return LuaRT::ApiDefinitions(state);
    // The state's bindings have registered every component type.
    if (settings.format == "fields")
        return Engine::FieldReferenceMarkdown();
    return LuaRT::ApiReference(state);
}

int Run(const ApiSettings& settings)
{
    Engine::SceneManager::CreateScene("main");
    auto* object = Engine::SceneObject::Create("Lua");
    auto* manager = object->AddComponent<KWFramework::LuaManager>();
    if (!manager->lua)
        return 1; // the creation step failed; the engine log says why
    const std::string reference = Reference(settings, *manager->lua);
    if (settings.check.empty()) {
        std::cout << reference;
        return 0;
    }
    int code = 0;
    for (const std::string& member : LuaRT::UndocumentedMembers(*manager->lua)) {
        std::cerr << "kwgame api: " << member << " has no description\n";
        code = 1;
    }
    std::ifstream in(settings.check, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && file.empty()) {
        std::cerr << "kwgame api: cannot read " << settings.check << "\n";
        return 1;
    }
    if (file != reference) {
        std::cerr << "kwgame api: " << settings.check
                  << " is not the reference of these bindings; write it again with: kwgame api"
                  << (settings.format == "markdown" ? "" : " --format " + settings.format) << " > "
                  << settings.check << "\n";
        code = 1;
    }
    return code;
}

const KWTools::CommandRegistration REGISTRATION([](CLI::App& app) {
    auto settings = std::make_shared<ApiSettings>();
    auto* api = app.add_subcommand("api", "print the Lua API reference (Markdown) of the client's bindings");
    api->add_option("--check", settings->check, "compare with this file instead of printing");
    api->add_option("--format", settings->format,
                    "markdown (the reference), luals (editor type definitions) or fields (the component fields "
                    "templates set)")
        ->check(CLI::IsMember({"markdown", "luals", "fields"}));
    api->callback([settings] {
        Engine::Log::SetConsoleEnabled(false);
        const int code = Run(*settings);
        Engine::FrameLoop::Reset();
        KWFramework::Main::ResetStatics();
        if (code)
            throw CLI::RuntimeError(code);
    });
});

} // namespace
