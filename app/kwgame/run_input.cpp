/*
 * Connects an input file to a run: LoadInput reads it before the frames start, StartInput clears
 * the input state and creates the objects that handle pointer events, and ReplayFromHere ties the
 * replay's frames to the engine's frame count.
 */
#include "app/kwgame/run_input.h"

#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/EventSystem.h"

#include <fmt/format.h>

namespace KWGame {

void AddInputOption(CLI::App& run, std::string& inputFile)
{
    run.add_option("--input", inputFile, "replay pointer, axis and gyroscope events from this input file");
}

std::unique_ptr<Engine::InputReplay> LoadInput(const std::string& inputFile)
{
    // No file gives a null replay, which ReplayFromHere accepts and ignores.
    if (inputFile.empty())
        return nullptr;
    auto replay = std::make_unique<Engine::InputReplay>(Engine::InputReplay::Load(inputFile));
    Engine::Log::Info(fmt::format("kwgame: replaying {} input events from {}, the last in frame {}",
                                  replay->Events().size(), inputFile, replay->LastFrame()));
    return replay;
}

void StartInput()
{
    // Reset comes first, so the new event system starts without leftover input.
    Engine::Input::Reset();
    Engine::SceneObject* events = Engine::SceneObject::Create("EventSystem");
    events->AddComponent<Engine::EventSystem>();
    events->AddComponent<Engine::PointerInputModule>();
}

void ReplayFromHere(Engine::InputReplay* replay)
{
    // Counted from the scripts' start, so a replay meets the same screen
    // however long the resources took to unpack.
    if (replay)
        replay->Attach(Engine::Time::FrameCount());
}

} // namespace KWGame
