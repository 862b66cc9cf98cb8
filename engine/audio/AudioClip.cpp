/*
 * Turns the bytes of a WAV, Ogg Vorbis or Opus file into a sound clip. Bytes are reached through
 * ClipBytes; ClipDecoder::Open first parses the container's header by hand, then lets libsndfile
 * open the same bytes through callbacks and tests what it reports against the same limits. Prepare
 * decodes a short clip to samples at once and keeps a long one as encoded bytes, for which
 * OpenDecoder later makes decoders. FromPrepared turns that result, or the one Create builds from
 * samples made in code, into an AudioClip. Failures travel as text: a non-empty Prepared::error
 * means there is no clip.
 */
#include "engine/audio/AudioClip.h"
#include "engine/audio/detail/ClipDecoder.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Engine {

namespace {

// A view of bytes the caller keeps alive (the packer's check).
class SpanBytes : public ClipBytes {
public:
    explicit SpanBytes(std::span<const std::uint8_t> bytes) : m_Bytes(bytes) {}
    std::uint64_t Size() const override { return m_Bytes.size(); }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size, std::string& reason) const override
    {
        // Compares by subtraction because offset + size could wrap around. With 100 bytes, a read
        // of 20 at offset 90 is refused since only 10 are left; a read of 0 at offset 100 passes.
        if (offset > m_Bytes.size() || m_Bytes.size() - offset < size) {
            reason = "read past the end";
            return false;
        }
        std::memcpy(out, m_Bytes.data() + offset, size);
        return true;
    }

protected:
    std::span<const std::uint8_t> m_Bytes;
};

// Bytes the clip owns (a bundle held in memory).
class MemoryBytes final : public SpanBytes {
public:
    // The base is built before m_Owned exists, so it starts with an empty view, and the body
    // points it at the vector once that is filled. The view refers to this object's own vector, so
    // a member-wise copy would still look into the original's bytes.
    explicit MemoryBytes(std::vector<std::uint8_t> bytes) : SpanBytes({}), m_Owned(std::move(bytes))
    {
        m_Bytes = m_Owned;
    }

private:
    std::vector<std::uint8_t> m_Owned;
};

// Little-endian whatever the host's byte order: 44 AC 00 00 in hex gives 0xAC44, 44100. The top
// byte is widened to unsigned first, because shifting a byte of 0x80 or more by 24 as an int would
// reach the sign bit.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Wording for error messages: 5400 gives "1.5 hours", 90 gives "90.0 s".
std::string Seconds(double seconds)
{
    return seconds >= 3600.0 ? fmt::format("{:.1f} hours", seconds / 3600.0) : fmt::format("{:.1f} s", seconds);
}

// What the header of the file announces, read before libsndfile sees it so
// that nothing is decoded from a file that could never play.
struct Announced {
    AudioClip::Format format;
    int channels = 0;
    int frequency = 0; // 0: the container does not say (Opus always decodes at 48 kHz)
};

// Runs twice for a file: on the header's own numbers, then on libsndfile's. A rate of 0 passes,
// because an Opus header leaves it at 0 until libsndfile has reported one.
bool CheckChannelsAndRate(const Announced& a, std::string& error)
{
    if (a.channels < 1 || a.channels > AudioClip::MAX_CHANNELS) {
        error = fmt::format("{} channels: a clip has 1 or {}", a.channels, AudioClip::MAX_CHANNELS);
        return false;
    }
    if (a.frequency != 0 && (a.frequency < AudioClip::MIN_FREQUENCY || a.frequency > AudioClip::MAX_FREQUENCY)) {
        error = fmt::format("a sample rate of {} Hz: a clip has {} to {} Hz", a.frequency, AudioClip::MIN_FREQUENCY,
                            AudioClip::MAX_FREQUENCY);
        return false;
    }
    return true;
}

bool ReadBytes(const ClipBytes& bytes, std::uint64_t at, void* out, std::size_t n, std::string& error)
{
    std::string reason;
    if (bytes.ReadAt(at, out, n, reason))
        return true;
    error = "cannot read the clip's bytes: " + reason;
    return false;
}

// RIFF WAVE: the "fmt " chunk and where the "data" chunk ends.
bool ReadWavHeader(const ClipBytes& bytes, Announced& a, std::string& error)
{
    const std::uint64_t size = bytes.Size();
    std::uint8_t head[12];
    if (size < 12 || !ReadBytes(bytes, 0, head, 12, error)) {
        error = "truncated WAV file: shorter than its header";
        return false;
    }
    bool haveFormat = false;
    std::uint16_t blockAlign = 0;
    // Offset of the current chunk's 8-byte header, just past the 12 bytes of RIFF header. It never
    // exceeds size, which keeps the unsigned size - at below from wrapping.
    std::uint64_t at = 12;
    // A WAV file has a handful of chunks before its data; a long run of
    // them is not one.
    for (int chunk = 0; chunk < 64; ++chunk) {
        std::uint8_t c[8];
        if (size - at < 8) {
            error = "truncated WAV file: it ends before its data chunk";
            return false;
        }
        if (!ReadBytes(bytes, at, c, 8, error))
            return false;
        const std::uint32_t length = Le32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            // The first 16 bytes are enough: channels at 2, sample rate at 4, bytes per frame at
            // 12. A longer format chunk is accepted, and its extra bytes are skipped with the rest
            // of the chunk.
            std::uint8_t f[16];
            if (length < 16 || size - at - 8 < 16 || !ReadBytes(bytes, at + 8, f, 16, error)) {
                error = "malformed WAV file: its format chunk is cut short";
                return false;
            }
            a.channels = Le16(f + 2);
            // Capped to the largest int, so a huge rate stays a large positive number in the range
            // check instead of turning negative.
            a.frequency = int(std::min<std::uint32_t>(Le32(f + 4), 0x7fffffff));
            blockAlign = Le16(f + 12);
            haveFormat = true;
            if (!CheckChannelsAndRate(a, error))
                return false;
        } else if (std::memcmp(c, "data", 4) == 0) {
            // The length in seconds needs both the rate and the frame size, so the format chunk
            // has to come first; a blockAlign of 0 would divide by zero below.
            if (!haveFormat || blockAlign == 0) {
                error = "malformed WAV file: no usable format chunk before its data";
                return false;
            }
            // Whole frames over the rate: 192000 bytes at 4 bytes per frame and 48000 Hz make
            // 48000 frames, 1 second. This is judged from the announced length, before the test
            // that the bytes are there, so a cut file that announces too much is reported as too
            // long.
            const double seconds = double(length / blockAlign) / a.frequency;
            if (seconds > AudioClip::MAX_SECONDS) {
                error = fmt::format("the WAV file announces {} of sound, longer than the {} a clip may last",
                                    Seconds(seconds), Seconds(AudioClip::MAX_SECONDS));
                return false;
            }
            if (length == 0) {
                error = "the WAV file holds no sound";
                return false;
            }
            if (size - at - 8 < length) {
                error = fmt::format("truncated WAV file: its data chunk announces {} bytes, {} are there", length,
                                    size - at - 8);
                return false;
            }
            return true;
        }
        // Chunks are padded to an even length and the pad byte is not counted in length: a chunk
        // of 5 bytes at offset 12 puts the next one at 12 + 8 + 5 + 1 = 26. The sum is made in 64
        // bits, so a length near 4 GB cannot wrap it back into the file.
        at += 8 + std::uint64_t(length) + (length & 1);
        if (at > size) {
            error = "truncated WAV file: a chunk ends past the end of the file";
            return false;
        }
    }
    error = "malformed WAV file: no data chunk among its first 64 chunks";
    return false;
}

// Ogg: the stream's identification header on the first page, and a last page
// that ends the stream where the file ends (a cut file has none).
bool ReadOggHeader(const ClipBytes& bytes, Announced& a, std::string& error)
{
    const std::uint64_t size = bytes.Size();
    // Room for the fixed 27-byte page header, the longest segment table (255 entries) and the 19
    // bytes of an Opus identification header. A shorter file fills only part of it, so what
    // follows tests against n.
    std::uint8_t page[27 + 255 + 19];
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, sizeof(page)));
    if (!ReadBytes(bytes, 0, page, n, error))
        return false;
    if (n < 28 || n < 27u + page[26]) {
        error = "truncated Ogg file: its first page is cut short";
        return false;
    }
    // The first packet starts after the segment table, whose entry count is byte 26: with one
    // segment it starts at byte 28. The test above has made sure that the whole table was read, so
    // left cannot wrap.
    const std::uint8_t* packet = page + 27 + page[26];
    const std::size_t left = n - std::size_t(packet - page);
    if (left >= 16 && std::memcmp(packet, "\x01vorbis", 7) == 0) {
        a.format = AudioClip::Format::Vorbis;
        a.channels = packet[11];
        a.frequency = int(std::min<std::uint32_t>(Le32(packet + 12), 0x7fffffff));
    } else if (left >= 19 && std::memcmp(packet, "OpusHead", 8) == 0) {
        a.format = AudioClip::Format::Opus;
        a.channels = packet[9];
        // Left unknown here; the length check below counts at 48000 instead, and libsndfile
        // supplies the rate in Open.
        a.frequency = 0;
    } else {
        error = "an Ogg file that holds neither Vorbis nor Opus";
        return false;
    }
    if (!CheckChannelsAndRate(a, error))
        return false;

    // The last page: found from the end (a page is at most 65,307 bytes).
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, 65307);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailSize));
    if (!ReadBytes(bytes, size - tailSize, tail.data(), tail.size(), error))
        return false;
    // Walks back from the last place where a 27-byte page header still fits, so tail[i + 26] is
    // always inside the buffer. A tail shorter than 27 bytes skips the loop and ends in the error
    // below it.
    for (std::size_t i = tail.size() >= 27 ? tail.size() - 26 : 0; i-- > 0;) {
        if (std::memcmp(tail.data() + i, "OggS", 4) == 0) {
            const std::uint8_t segments = tail[i + 26];
            if (tail.size() - i >= 27u + segments) {
                std::size_t body = 0;
                for (std::size_t s = 0; s < segments; ++s)
                    body += tail[i + 27 + s];
                // The letters "OggS" may also turn up inside sound data, so a match counts only if
                // the header, segment table and body reach exactly to the end of the file. Two
                // segments of 255 and 10 bytes need 27 + 2 + 265 = 294 bytes from i on; otherwise
                // the search goes on backwards.
                if (27 + segments + body == tail.size() - i) {
                    // Bit 0x04 of the page's flags marks the end of a stream. A file cut exactly
                    // between two pages still ends with a whole page, and this bit is what gives
                    // it away.
                    if ((tail[i + 5] & 0x04) == 0) {
                        error = "truncated Ogg file: its last page does not end the stream";
                        return false;
                    }
                    // The last page's granule position is the stream's length
                    // (at 48 kHz for Opus, whose pre-skip is not counted here).
                    std::uint64_t granule = 0;
                    for (int b = 0; b < 8; ++b)
                        granule |= std::uint64_t(tail[i + 6 + std::size_t(b)]) << (8 * b);
                    const double seconds = double(granule) / (a.frequency ? a.frequency : 48000);
                    // A granule position with all bits set means that no packet ends on the page,
                    // so it says nothing about the length and is not held against the limit.
                    if (granule != ~0ull && seconds > AudioClip::MAX_SECONDS) {
                        error = fmt::format("the {} file announces {} of sound, longer than the {} a clip may last",
                                            AudioFormatName(a.format), Seconds(seconds), Seconds(AudioClip::MAX_SECONDS));
                        return false;
                    }
                    return true;
                }
            }
        }
    }
    error = "truncated or damaged Ogg file: it does not end with a whole page";
    return false;
}

// libsndfile reads through these, from whatever holds the bytes.
struct VirtualFile {
    std::shared_ptr<const ClipBytes> bytes;
    sf_count_t position = 0;
    std::string error;
};

sf_count_t VioLength(void* user) { return sf_count_t(static_cast<VirtualFile*>(user)->bytes->Size()); }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user)
{
    auto& f = *static_cast<VirtualFile*>(user);
    const sf_count_t size = sf_count_t(f.bytes->Size());
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.position + offset : size + offset;
    // Clamped to the file, so the position is never negative and VioRead can subtract it from the
    // size: a seek to 120 in 100 bytes lands on 100, and the next read gives 0.
    f.position = std::clamp<sf_count_t>(to, 0, size);
    return f.position;
}
sf_count_t VioRead(void* out, sf_count_t count, void* user)
{
    auto& f = *static_cast<VirtualFile*>(user);
    const sf_count_t size = sf_count_t(f.bytes->Size());
    // A read across the end is shortened rather than refused, since ReadAt is all or nothing: 20
    // bytes asked at position 90 of 100 become 10.
    const sf_count_t n = std::clamp<sf_count_t>(size - f.position, 0, std::max<sf_count_t>(count, 0));
    if (n == 0)
        return 0;
    std::string reason;
    if (!f.bytes->ReadAt(std::uint64_t(f.position), out, std::size_t(n), reason)) {
        f.error = reason;
        return 0;
    }
    f.position += n;
    return n;
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<VirtualFile*>(user)->position; }

} // namespace

std::shared_ptr<const ClipBytes> ClipBytes::FromMemory(std::vector<std::uint8_t> bytes)
{
    return std::make_shared<MemoryBytes>(std::move(bytes));
}

const char* AudioFormatName(AudioClip::Format format)
{
    switch (format) {
    case AudioClip::Format::Pcm: return "PCM";
    case AudioClip::Format::Wav: return "WAV";
    case AudioClip::Format::Vorbis: return "Ogg Vorbis";
    case AudioClip::Format::Opus: return "Opus";
    }
    return "unknown";
}

// ---- decoder ----------------------------------------------------------------

namespace detail {

// Lives on the heap behind m_Io because libsndfile keeps the pointer to file for as long as the
// sound is open, so its address must not change.
struct ClipDecoder::Io {
    VirtualFile file;
    SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
};

// Gives a decoder standing at the first frame, or null with the reason in error. The decoder holds
// its own share of the bytes, so the caller may drop its own.
std::unique_ptr<ClipDecoder> ClipDecoder::Open(std::shared_ptr<const ClipBytes> bytes, std::string& error)
{
    std::uint8_t magic[4] = {};
    if (bytes->Size() < 4 || !ReadBytes(*bytes, 0, magic, 4, error)) {
        error = "not a WAV, Ogg Vorbis or Opus file (too short)";
        return nullptr;
    }
    Announced announced{};
    if (std::memcmp(magic, "RIFF", 4) == 0) {
        announced.format = AudioClip::Format::Wav;
        if (!ReadWavHeader(*bytes, announced, error))
            return nullptr;
    } else if (std::memcmp(magic, "OggS", 4) == 0) {
        if (!ReadOggHeader(*bytes, announced, error))
            return nullptr;
    } else {
        error = "not a WAV, Ogg Vorbis or Opus file";
        return nullptr;
    }

    std::unique_ptr<ClipDecoder> d(new ClipDecoder());
    d->m_Io = std::make_unique<Io>();
    d->m_Io->file.bytes = std::move(bytes);
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&d->m_Io->io, SFM_READ, &info, &d->m_Io->file);
    if (!file) {
        // A failed read of the bytes is the real cause when there is one, so it goes before
        // libsndfile's own message, which would only describe the consequence.
        error = fmt::format("damaged {} file: {}", AudioFormatName(announced.format),
                            d->m_Io->file.error.empty() ? sf_strerror(nullptr) : d->m_Io->file.error);
        return nullptr;
    }
    // Stored before the checks that follow, so that each early return closes the file through the
    // destructor.
    d->m_File = file;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int minor = info.format & SF_FORMAT_SUBMASK;
    // The hand-written parser and libsndfile must agree on the format. For WAV the container is
    // enough; for Ogg the codec inside must match too.
    const bool fits = announced.format == AudioClip::Format::Wav
                          ? major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX
                          : major == SF_FORMAT_OGG &&
                                minor == (announced.format == AudioClip::Format::Vorbis ? SF_FORMAT_VORBIS : SF_FORMAT_OPUS);
    if (!fits) {
        error = fmt::format("damaged {} file: it reads as another format", AudioFormatName(announced.format));
        return nullptr;
    }
    // From here libsndfile's numbers count, not the header's. The second check is the first real
    // one for an Opus file's rate.
    announced.channels = info.channels;
    announced.frequency = info.samplerate;
    if (!CheckChannelsAndRate(announced, error))
        return nullptr;
    const double seconds = double(info.frames) / info.samplerate;
    if (seconds > AudioClip::MAX_SECONDS) {
        error = fmt::format("the {} file announces {} of sound, longer than the {} a clip may last",
                            AudioFormatName(announced.format), Seconds(seconds), Seconds(AudioClip::MAX_SECONDS));
        return nullptr;
    }
    if (info.frames <= 0) {
        error = fmt::format("the {} file holds no sound", AudioFormatName(announced.format));
        return nullptr;
    }
    d->m_Format = announced.format;
    d->m_Channels = info.channels;
    d->m_Frequency = info.samplerate;
    d->m_Frames = info.frames;
    return d;
}

// Runs before m_Io is destroyed, so the callbacks still have their state while libsndfile closes.
ClipDecoder::~ClipDecoder()
{
    if (m_File)
        sf_close(static_cast<SNDFILE*>(m_File));
}

// Counts in frames, so out needs frames * channels floats. Returns the frames read, 0 at the end
// or if the data stops early without an error, and -1 with the reason in m_Error. The request is
// cut to what remains of m_Frames, so no more comes out than was announced.
std::int64_t ClipDecoder::Read(float* out, std::int64_t frames)
{
    frames = std::min(frames, m_Frames - m_Read);
    if (frames <= 0)
        return 0;
    auto* file = static_cast<SNDFILE*>(m_File);
    const sf_count_t n = sf_readf_float(file, out, frames);
    // Checked before n, because a read that failed part of the way may still have given some
    // frames. Those are dropped and m_Read stays as it was.
    if (!m_Io->file.error.empty()) {
        m_Error = "cannot read the clip's bytes: " + m_Io->file.error;
        return -1;
    }
    if (n <= 0 && sf_error(file) != SF_ERR_NO_ERROR) {
        m_Error = fmt::format("damaged {} file: {}", AudioFormatName(m_Format), sf_strerror(file));
        return -1;
    }
    m_Read += n;
    return n;
}

bool ClipDecoder::Rewind()
{
    // sf_seek returns the position reached, or -1, so anything but 0 is a failure. m_Read has to
    // go back to 0 as well, or Read would still count the earlier frames and stop too soon.
    if (sf_seek(static_cast<SNDFILE*>(m_File), 0, SEEK_SET) != 0) {
        m_Error = fmt::format("damaged {} file: cannot return to its start", AudioFormatName(m_Format));
        return false;
    }
    m_Read = 0;
    return true;
}

} // namespace detail

// ---- clips ------------------------------------------------------------------

namespace {

// Decodes every frame; false with error when fewer come than announced.
bool DecodeAll(detail::ClipDecoder& decoder, std::vector<float>* out, std::string& error)
{
    const int channels = decoder.Channels();
    std::vector<float> scratch;
    // Without out the frames are decoded only to prove that they can be: each block overwrites the
    // last, so memory stays at 4096 frames however long the clip is. 10000 frames go as 4096, 4096
    // and 1808.
    if (!out)
        scratch.resize(std::size_t(4096 * channels));
    else
        out->resize(std::size_t(decoder.Frames()) * std::size_t(channels));
    std::int64_t done = 0;
    while (done < decoder.Frames()) {
        float* at = out ? out->data() + done * channels : scratch.data();
        const std::int64_t want = out ? decoder.Frames() - done : std::min<std::int64_t>(4096, decoder.Frames() - done);
        const std::int64_t n = decoder.Read(at, want);
        if (n < 0) {
            error = decoder.Error();
            return false;
        }
        // No error, but no more frames either; leaving the loop keeps it from spinning forever,
        // and the count below turns the shortfall into an error.
        if (n == 0)
            break;
        done += n;
    }
    if (done < decoder.Frames()) {
        error = fmt::format("damaged {} file: it decodes to {} of the {} frames it announces",
                            AudioFormatName(decoder.Format()), done, decoder.Frames());
        return false;
    }
    // Float files can carry NaN or infinity, which would spread through any sum they are mixed
    // into, so they become silence. Finite values beyond -1 to 1 are kept as they are.
    if (out)
        for (float& s : *out)
            if (!std::isfinite(s))
                s = 0.0f;
    return true;
}

} // namespace

// Never throws a bad file back as such: the reason goes into p.error, for FromPrepared to report.
// A long clip has only passed the checks in Open at this point; its frames are not decoded here,
// so damage further in shows up when a decoder reads it.
AudioClip::Prepared AudioClip::Prepare(std::shared_ptr<const ClipBytes> bytes)
{
    Prepared p;
    // Passes a copy of the pointer, since a streamed clip still needs bytes afterwards.
    auto decoder = detail::ClipDecoder::Open(bytes, p.error);
    if (!decoder)
        return p;
    p.format = decoder->Format();
    p.channels = decoder->Channels();
    p.frequency = decoder->Frequency();
    p.frames = decoder->Frames();
    p.streamed = double(p.frames) / p.frequency > STREAM_SECONDS;
    if (p.streamed) {
        p.bytes = std::move(bytes);
        return p;
    }
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity of a clip that has failed.
    if (!DecodeAll(*decoder, &p.samples, p.error))
        std::vector<float>().swap(p.samples);
    return p;
}

std::shared_ptr<AudioClip> AudioClip::FromPrepared(std::string name, Prepared prepared, std::string* error)
{
    if (!prepared.error.empty()) {
        if (error)
            *error = prepared.error;
        return nullptr;
    }
    return std::shared_ptr<AudioClip>(new AudioClip(std::move(name), std::move(prepared)));
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::span<const std::uint8_t> bytes, std::string* error)
{
    // Copies the bytes, because a streamed clip goes on reading them after this call, when the
    // caller's span may be gone.
    return FromPrepared(std::move(name), Prepare(ClipBytes::FromMemory({bytes.begin(), bytes.end()})), error);
}

bool AudioClip::Check(std::span<const std::uint8_t> bytes, std::string* error)
{
    std::string why;
    // No copy is needed here: the decoder that reads the view ends with this function. Unlike
    // Prepare, this decodes every frame of a long clip too.
    auto decoder = detail::ClipDecoder::Open(std::make_shared<SpanBytes>(bytes), why);
    if (decoder && DecodeAll(*decoder, nullptr, why))
        return true;
    if (error)
        *error = why;
    return false;
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int channels, int frequency, std::vector<float> samples,
                                             std::string* error)
{
    Prepared p;
    Announced a{Format::Pcm, channels, frequency};
    if (frequency == 0)
        a.frequency = -1; // zero means "unknown" to the file checks, not here
    // Nothing to do in this branch, as the check has filled p.error. It must come first: it
    // refuses 0 channels, by which the next conditions divide.
    if (!CheckChannelsAndRate(a, p.error)) {
    } else if (samples.empty() || samples.size() % std::size_t(channels) != 0) {
        p.error = fmt::format("{} samples do not make whole frames of {} channels", samples.size(), channels);
    } else if (double(samples.size() / std::size_t(channels)) / frequency > STREAM_SECONDS * 6) {
        p.error = fmt::format("a clip made by code lasts at most {}", Seconds(STREAM_SECONDS * 6));
    } else {
        // Samples are interleaved, so 96000 of them in 2 channels are 48000 frames. p.bytes stays
        // null: such a clip is held as samples even when it lasts longer than STREAM_SECONDS, and
        // OpenDecoder refuses it.
        p.channels = channels;
        p.frequency = frequency;
        p.frames = std::int64_t(samples.size() / std::size_t(channels));
        for (float& s : samples)
            s = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        p.samples = std::move(samples);
    }
    return FromPrepared(std::move(name), std::move(p), error);
}

AudioClip::AudioClip(std::string name, Prepared p)
    : Resource(std::move(name)), m_Format(p.format), m_Channels(p.channels), m_Frequency(p.frequency),
      m_Frames(p.frames), m_Streamed(p.streamed), m_Samples(std::move(p.samples)), m_Bytes(std::move(p.bytes))
{
}

AudioClip::~AudioClip() = default;

// Frees the samples and this clip's share of the bytes. A decoder opened earlier has its own share
// and can read on; the format, channels, rate and length stay readable in the clip.
void AudioClip::ReleaseContent()
{
    std::vector<float>().swap(m_Samples);
    m_Bytes.reset();
}

// Each call gives a separate decoder with its own position over the shared bytes, so several can
// read one clip independently. Open runs its header checks again each time, and replaces the text
// in why if it fails.
std::unique_ptr<detail::ClipDecoder> AudioClip::OpenDecoder(std::string* error) const
{
    std::string why = "the clip is not streamed or was unloaded";
    auto decoder = m_Bytes ? detail::ClipDecoder::Open(m_Bytes, why) : nullptr;
    if (!decoder && error)
        *error = why;
    return decoder;
}

} // namespace Engine
