#pragma once
// Runs the boot sequence: patch check, first-run extraction, the bundle
// manifest, the start of Lua; and reboots the game when the scripts ask.
//
//   created -> patch check done -> extracting (or skipped) -> manifest loading
//   -> Lua running; a reboot goes back to patch check done.
//
// There is no failure state: a step that raises leaves the sequence where it
// stands, with the error in the log.
#include "engine/runtime/Routine.h"
#include "engine/scene/Component.h"
#include "framework/boot/EventDispatcher.h"

namespace KWFramework {

class GameManager : public Engine::Component, public IEventListener {
public:
    static constexpr const char* TYPE_NAME = "GameManager";
    static constexpr const char* MANIFEST_BUNDLE = "PublishAssets";
    static constexpr const char* PREPARING_TEXT = "正在准备游戏";

    // The boot sequence; runs once per component.
    void Init();
    void OnReboot(const EventData& msg);
    void OnInitialize();

    // Keeps the build folder current and drops folders of older builds.
    void CheckPatchFile();
    // Shows the loading panel and unpacks the packed resources when needed.
    void CheckExtractResource();

    Engine::Routine OnUpdateResource();
    Engine::Routine OnResourceInited();
    Engine::Routine OnResourceReload();
    void RestartLua();
    Engine::Routine OnExtractResource();

    bool IsInited() const { return m_Inited; }

protected:
    void Awake() override { Init(); }
    void OnDestroy() override;

private:
    bool m_Inited = false;
    // A reboot that had to unpack the packed resources again: the extraction
    // ends in a restart of the scripts, not a first start.
    bool m_Rebooting = false;
};

} // namespace KWFramework
