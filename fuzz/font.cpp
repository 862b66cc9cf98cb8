// Font files: loaded, and when accepted a short text laid out with them.
#include "engine/core/Log.h"
#include "engine/render/Font.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    auto font = Engine::Font::Load(std::vector<std::uint8_t>(data, data + size), "fuzz");
    if (!font)
        return 0;
    Engine::TextSettings settings;
    settings.font = font;
    settings.fontSize = 24;
    settings.area = {0, 0, 200, 100};
    Engine::TextGenerator text;
    text.Populate("Ag\xC3\xA9 fi", settings);
    return 0;
}
