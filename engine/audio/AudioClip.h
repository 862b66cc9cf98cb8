#pragma once
// Audio clips: sounds in WAV, Ogg Vorbis or Opus files (docs/formats.md,
// "Audio clips"), decoded by libsndfile. A clip is either decoded, its PCM
// frames held in memory, or streamed: music and other long sounds keep only
// where their encoded bytes are (a bundle's file or memory), and each voice
// that plays one decodes it a piece at a time on the audio stream worker
// (engine/audio/detail/Streams.h), never inside a frame.
//
// What a clip may be is bounded before anything is decoded: one or two
// channels, MIN_FREQUENCY to MAX_FREQUENCY frames per second, at most
// MAX_SECONDS long. A file that announces more, that is cut short or that does
// not decode is refused with an error naming the clip.
#include "engine/assets/Resource.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// Where a clip's encoded bytes are. Read from the file worker and the stream
// worker, so ReadAt must be safe to call from several threads at once.
class ClipBytes {
public:
    virtual ~ClipBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // Exactly size bytes at offset; false with reason set when they cannot be read.
    virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t size, std::string& reason) const = 0;

    static std::shared_ptr<const ClipBytes> FromMemory(std::vector<std::uint8_t> bytes);
};

namespace detail {
class ClipDecoder;
}

class AudioClip : public Resource {
public:
    static constexpr int MAX_CHANNELS = 2;
    static constexpr int MIN_FREQUENCY = 8000;
    static constexpr int MAX_FREQUENCY = 192000;
    static constexpr double MAX_SECONDS = 3.0 * 3600.0;
    // Clips longer than this stream; shorter ones decode as they load.
    static constexpr double STREAM_SECONDS = 10.0;

    enum class Format { Pcm, Wav, Vorbis, Opus };

    // What the file worker makes of encoded bytes: the clip's description
    // and, unless it streams, its decoded frames. error is set instead when
    // the bytes are not a clip that can play.
    struct Prepared {
        Format format = Format::Pcm;
        int channels = 0;
        int frequency = 0;
        std::int64_t frames = 0;
        bool streamed = false;
        std::vector<float> samples; // interleaved, when decoded
        std::shared_ptr<const ClipBytes> bytes;
        std::string error;
    };
    // Reads the header, and decodes the whole when the clip is not longer
    // than STREAM_SECONDS; safe on any thread.
    static Prepared Prepare(std::shared_ptr<const ClipBytes> bytes);
    // The clip made from what was prepared, or null with error set.
    static std::shared_ptr<AudioClip> FromPrepared(std::string name, Prepared prepared, std::string* error = nullptr);
    // Prepare and FromPrepared at once, from a copy of the bytes.
    static std::shared_ptr<AudioClip> Decode(std::string name, std::span<const std::uint8_t> bytes,
                                             std::string* error = nullptr);
    // Decodes all of it, as the packer checks a clip: true when it would load
    // and play to its end.
    static bool Check(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
    // A clip of PCM frames made by code (interleaved, -1 to 1).
    static std::shared_ptr<AudioClip> Create(std::string name, int channels, int frequency, std::vector<float> samples,
                                             std::string* error = nullptr);

    ~AudioClip() override;
    int Channels() const { return m_Channels; }
    int Frequency() const { return m_Frequency; }
    // Length in frames (a frame: one sample per channel).
    std::int64_t Samples() const { return m_Frames; }
    float Length() const { return m_Frequency > 0 ? float(double(m_Frames) / m_Frequency) : 0.0f; }
    bool IsStreamed() const { return m_Streamed; }
    Format GetFormat() const { return m_Format; }
    // The decoded frames, interleaved; empty for a streamed or unloaded clip.
    const std::vector<float>& Data() const { return m_Samples; }
    // A decoder of a streamed clip from its first frame; null for decoded ones
    // and once unloaded. For the stream worker.
    std::unique_ptr<detail::ClipDecoder> OpenDecoder(std::string* error) const;

protected:
    void ReleaseContent() override;

private:
    AudioClip(std::string name, Prepared prepared);
    Format m_Format;
    int m_Channels;
    int m_Frequency;
    std::int64_t m_Frames;
    bool m_Streamed;
    std::vector<float> m_Samples;
    std::shared_ptr<const ClipBytes> m_Bytes;
};

const char* AudioFormatName(AudioClip::Format format);

} // namespace Engine
