#pragma once
// The audio stream worker: one thread that decodes streamed clips ahead of
// the mixer, a chunk at a time, into a ring per playing voice. The mixer
// takes frames from the ring; when a ring runs short before its clip's end
// the mixer waits for the worker, so what is mixed never depends on how fast
// the worker ran (a mix written to a file is the same on every machine).
// Memory per voice is its ring (half a second of the clip, at least a few
// chunks) and the decoder's own state, whatever the clip's length.
#include "engine/audio/AudioClip.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Engine::detail {

class ClipDecoder;

class ClipStream {
public:
    static constexpr std::int64_t CHUNK_FRAMES = 4096;

    // Starts decoding the clip from its first frame; looping streams start
    // over at the end without a gap.
    static std::shared_ptr<ClipStream> Start(const std::shared_ptr<AudioClip>& clip, bool loop);
    ~ClipStream();

    // Up to frames frames (interleaved) into out: fewer only at the end of
    // a stream that does not loop, or one that failed (Error()).
    std::int64_t Take(float* out, std::int64_t frames);
    void SetLoop(bool loop) { m_Loop.store(loop); }
    // The voice is done with it: the worker lets it go.
    void Close();
    // Set by the worker when decoding failed; read after Take came short.
    std::string Error();

    // Bytes held by every stream's ring and decoder now, and at most since
    // the last reset: the figure that shows streaming stays bounded.
    static std::size_t BufferedBytes();
    static std::size_t PeakBufferedBytes();
    static void ResetPeak();

private:
    friend class StreamWorker;
    ClipStream() = default;
    std::int64_t Space() const { return m_Capacity - m_Count; }

    int m_Channels = 0;
    std::int64_t m_Capacity = 0; // frames
    std::unique_ptr<ClipDecoder> m_Decoder;
    std::shared_ptr<AudioClip> m_Clip; // kept while decoding: its bytes stay readable
    std::atomic<bool> m_Loop{false};

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<float> m_Ring;
    std::int64_t m_Head = 0; // first frame to take
    std::int64_t m_Count = 0;
    bool m_Ended = false;  // the decoder has given its last frame
    bool m_Closed = false;
    bool m_Opened = false;
    std::string m_Error;
};

} // namespace Engine::detail
