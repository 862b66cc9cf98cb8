// The clip readers: the header checks of WAV and Ogg, and libsndfile's
// decoding of WAV, Vorbis and Opus behind them, as the packer checks a file
// and as a load decodes it.
#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::string error;
    if (Engine::AudioClip::Check(bytes, &error))
        Engine::AudioClip::Decode("fuzz", bytes, &error);
    return 0;
}
