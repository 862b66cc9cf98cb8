#pragma once
// kwgame run --input FILE: pointer, axis and gyroscope events replayed by
// frame (docs/formats.md, "Input file"), and the event system that turns
// pointer input into UI events.
#include "engine/input/InputReplay.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace KWGame {

void AddInputOption(CLI::App& run, std::string& inputFile);
// The replay of inputFile (none when it is empty), checked whole before the
// first frame: a malformed file throws Engine::InputFileError naming its line.
std::unique_ptr<Engine::InputReplay> LoadInput(const std::string& inputFile);
// The scene's event system with its pointer input module.
void StartInput();
// Called when the game's scripts have started: the replay, if any, feeds
// the input service from the next frame on, its frame 1.
void ReplayFromHere(Engine::InputReplay* replay);

} // namespace KWGame
