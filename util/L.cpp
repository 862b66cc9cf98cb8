/*
 * Sends messages straight to the engine log: Warn and Error keep their level, Debug goes out
 * unprefixed as information.
 */
#include "util/L.h"

#include "engine/core/Log.h"

#include <string>

namespace KWFramework {

void L::Debug(std::string_view msg) { Engine::Log::Info(msg); }

void L::Info(std::string_view msg) { Engine::Log::Info("[info]" + std::string(msg)); }

void L::Warn(std::string_view msg) { Engine::Log::Warning(msg); }

void L::Error(std::string_view msg) { Engine::Log::Error(msg); }

} // namespace KWFramework
