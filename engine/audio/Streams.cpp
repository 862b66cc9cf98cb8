/*
 * Decodes clips on one detached background thread into a ring per stream, so playback reads frames
 * already prepared. Start sizes the ring and registers the stream; the worker then adds up to a
 * chunk per pass, and Take drains it, blocking until enough frames are there or the stream has
 * ended or been closed. A stream's mutex guards its ring and flags, while only the worker uses the
 * decoder, so decoding runs unlocked. The worker's list shares ownership until a stream ends or
 * Close is called.
 */
#include "engine/audio/detail/Streams.h"
#include "engine/audio/detail/ClipDecoder.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <thread>

namespace Engine::detail {

namespace {
std::atomic<std::size_t> g_Buffered{0};
std::atomic<std::size_t> g_Peak{0};

// A negative count wraps to a huge unsigned value, and the modular addition then subtracts it. A
// failed exchange reloads peak, so the loop stops once another thread has stored a total at least
// as high.
void Count(std::ptrdiff_t bytes)
{
    const std::size_t now = g_Buffered.fetch_add(std::size_t(bytes)) + std::size_t(bytes);
    std::size_t peak = g_Peak.load();
    while (now > peak && !g_Peak.compare_exchange_weak(peak, now)) {
    }
}

// What a decoder holds beside its ring: libsndfile's and the codec's state,
// measured once from a Vorbis and an Opus decoder's allocations.
constexpr std::size_t DECODER_BYTES = 64 * 1024;
} // namespace

class StreamWorker {
public:
    static StreamWorker& Get()
    {
        static auto* worker = new StreamWorker(); // never joined: streams may end after the statics
        return *worker;
    }

    void Add(std::shared_ptr<ClipStream> stream)
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Streams.push_back(std::move(stream));
        }
        m_Wake.notify_one();
    }
    // Takes no worker lock: Take calls this holding its stream's mutex, while Run locks the
    // worker's mutex before a stream's, so locking here could deadlock.
    void Wake() { m_Wake.notify_one(); }

private:
    StreamWorker() { std::thread([this] { Run(); }).detach(); }

    // Fills one chunk of the stream if it has room; true if it did work.
    static bool Fill(ClipStream& s, std::vector<float>& scratch)
    {
        std::int64_t room;
        {
            std::lock_guard lock(s.m_Mutex);
            if (s.m_Closed || s.m_Ended)
                return false;
            // Stays valid after the unlock: only the worker adds frames, so meanwhile the room can
            // only grow.
            room = std::min(s.Space(), ClipStream::CHUNK_FRAMES);
            if (room < ClipStream::CHUNK_FRAMES && s.m_Count > 0)
                return false; // wait for a whole chunk of room: fewer, larger decodes
        }
        if (!s.m_Opened) {
            std::string error;
            s.m_Decoder = s.m_Clip->OpenDecoder(&error);
            s.m_Opened = true;
            if (!s.m_Decoder) {
                std::lock_guard lock(s.m_Mutex);
                s.m_Error = error;
                s.m_Ended = true;
                s.m_Changed.notify_all();
                return true;
            }
        }
        scratch.resize(std::size_t(room * s.m_Channels));
        std::int64_t got = s.m_Decoder->Read(scratch.data(), room);
        bool ended = false;
        std::string error;
        // A second 0 right after the rewind, as from a clip without frames, ends the stream
        // instead of rewinding forever.
        if (got == 0 && s.m_Loop.load()) {
            if (!s.m_Decoder->Rewind())
                got = -1;
            else
                got = s.m_Decoder->Read(scratch.data(), room);
        }
        if (got < 0) {
            error = s.m_Decoder->Error();
            ended = true;
            got = 0;
        } else if (got == 0) {
            ended = true;
        }
        std::lock_guard lock(s.m_Mutex);
        const int ch = s.m_Channels;
        for (std::int64_t i = 0; i < got; ++i) {
            // With capacity 22050, m_Head 20000 and m_Count 4096, the first new frame lands at
            // 24096 % 22050 = 2046.
            const std::int64_t at = (s.m_Head + s.m_Count + i) % s.m_Capacity;
            std::memcpy(&s.m_Ring[std::size_t(at * ch)], &scratch[std::size_t(i * ch)], sizeof(float) * std::size_t(ch));
        }
        s.m_Count += got;
        if (ended) {
            s.m_Ended = true;
            s.m_Error = error;
        }
        s.m_Changed.notify_all();
        return true;
    }

    void Run()
    {
        std::vector<float> scratch;
        for (;;) {
            std::vector<std::shared_ptr<ClipStream>> streams;
            {
                std::unique_lock lock(m_Mutex);
                std::erase_if(m_Streams, [](const std::shared_ptr<ClipStream>& s) {
                    std::lock_guard l(s->m_Mutex);
                    return s->m_Closed || s->m_Ended;
                });
                // Decoding works from a copy of the list, so Add never has to wait for a decode.
                streams.assign(m_Streams.begin(), m_Streams.end());
            }
            bool worked = false;
            for (auto& s : streams)
                worked |= Fill(*s, scratch);
            if (!worked) {
                std::unique_lock lock(m_Mutex);
                // Woken by a new stream or a take that made room; the timeout
                // only covers a wake that came between the fill and the wait.
                m_Wake.wait_for(lock, std::chrono::milliseconds(20));
            }
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::vector<std::shared_ptr<ClipStream>> m_Streams;
};

std::shared_ptr<ClipStream> ClipStream::Start(const std::shared_ptr<AudioClip>& clip, bool loop)
{
    std::shared_ptr<ClipStream> s(new ClipStream());
    s->m_Clip = clip;
    s->m_Channels = clip->Channels();
    // At 44100 Hz this gives 22050 frames; at 22050 Hz half a second is only 11025, so the minimum
    // of 16384 applies.
    s->m_Capacity = std::max<std::int64_t>(CHUNK_FRAMES * 4, clip->Frequency() / 2);
    s->m_Ring.resize(std::size_t(s->m_Capacity * s->m_Channels));
    s->m_Loop.store(loop);
    Count(std::ptrdiff_t(s->m_Ring.size() * sizeof(float) + DECODER_BYTES));
    // Comes last, because the worker may use the stream as soon as it is listed.
    StreamWorker::Get().Add(s);
    return s;
}

ClipStream::~ClipStream() { Count(-std::ptrdiff_t(m_Ring.size() * sizeof(float) + DECODER_BYTES)); }

std::int64_t ClipStream::Take(float* out, std::int64_t frames)
{
    std::unique_lock lock(m_Mutex);
    // The worker adds only when a whole chunk fits, so frames must be at most m_Capacity -
    // CHUNK_FRAMES + 1 for the wait to be sure of ending: 12289 for a ring of 16384.
    while (m_Count < frames && !m_Ended && !m_Closed) {
        StreamWorker::Get().Wake();
        m_Changed.wait(lock);
    }
    const std::int64_t n = std::min(frames, m_Count);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t at = (m_Head + i) % m_Capacity;
        std::memcpy(out + i * m_Channels, &m_Ring[std::size_t(at * m_Channels)], sizeof(float) * std::size_t(m_Channels));
    }
    m_Head = (m_Head + n) % m_Capacity;
    m_Count -= n;
    lock.unlock();
    if (n > 0)
        StreamWorker::Get().Wake();
    return n;
}

void ClipStream::Close()
{
    std::lock_guard lock(m_Mutex);
    m_Closed = true;
    m_Changed.notify_all();
}

std::string ClipStream::Error()
{
    std::lock_guard lock(m_Mutex);
    return m_Error;
}

std::size_t ClipStream::BufferedBytes() { return g_Buffered.load(); }
std::size_t ClipStream::PeakBufferedBytes() { return g_Peak.load(); }
void ClipStream::ResetPeak() { g_Peak.store(g_Buffered.load()); }

} // namespace Engine::detail
