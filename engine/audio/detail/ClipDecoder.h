#pragma once
// One pass of decoding over a clip's encoded bytes, on libsndfile reading
// through ClipBytes. Each playing voice of a streamed clip has its own; the
// file worker uses one to decode a short clip as it loads.
#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Engine::detail {

class ClipDecoder {
public:
    // Checks what the header announces (format, channels, frequency, length,
    // and that the file is complete) before libsndfile decodes anything.
    // Null with error set when the bytes are not a clip that can play.
    static std::unique_ptr<ClipDecoder> Open(std::shared_ptr<const ClipBytes> bytes, std::string& error);
    ~ClipDecoder();
    ClipDecoder(const ClipDecoder&) = delete;
    ClipDecoder& operator=(const ClipDecoder&) = delete;

    AudioClip::Format Format() const { return m_Format; }
    int Channels() const { return m_Channels; }
    int Frequency() const { return m_Frequency; }
    // As the file announces it.
    std::int64_t Frames() const { return m_Frames; }

    // Up to frames frames into out (interleaved); 0 at the end, -1 when the
    // bytes cannot be read or decoded (Error() says why). Never more than
    // the announced length in all.
    std::int64_t Read(float* out, std::int64_t frames);
    // Back to the first frame.
    bool Rewind();
    const std::string& Error() const { return m_Error; }

private:
    struct Io;
    ClipDecoder() = default;
    std::unique_ptr<Io> m_Io;
    void* m_File = nullptr; // SNDFILE
    AudioClip::Format m_Format = AudioClip::Format::Wav;
    int m_Channels = 0;
    int m_Frequency = 0;
    std::int64_t m_Frames = 0;
    std::int64_t m_Read = 0;
    std::string m_Error;
};

} // namespace Engine::detail
