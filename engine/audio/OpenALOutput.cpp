// The outputs on OpenAL Soft. The mix arrives as stereo float frames and is
// queued on one source playing them straight to the output channels (direct
// channels, no spatial processing, no limiter), so the device plays the mix
// as it was made. The loopback device renders exactly the frames just queued
// and hands them back: what a speaker would have played, written to a WAV
// file frame by frame.
#include "engine/audio/Audio.h"

#include "engine/core/Log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <fmt/format.h>
#include <sndfile.h>

#include <string>
#include <vector>

namespace Engine {

namespace {

// Opened once, by OpenDevice or OpenLoopback, before the first Submit. m_Wav tells the two modes
// apart afterwards: it is set only when writing to a file.
class OpenALOutput final : public AudioOutput {
public:
    // Also cleans up after an open that failed halfway, so each handle is checked. The order
    // matters: OpenAL does not delete buffers still queued on a source, nor close a device that
    // still has a context.
    ~OpenALOutput() override
    {
        if (m_Context) {
            alcMakeContextCurrent(m_Context);
            if (m_Source) {
                alSourceStop(m_Source);
                // Setting buffer 0 empties the queue of the stopped source, which frees its
                // buffers for deletion.
                alSourcei(m_Source, AL_BUFFER, 0);
                alDeleteSources(1, &m_Source);
            }
            if (!m_Buffers.empty())
                alDeleteBuffers(ALsizei(m_Buffers.size()), m_Buffers.data());
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(m_Context);
        }
        if (m_Device)
            alcCloseDevice(m_Device);
        if (m_Wav)
            sf_close(m_Wav);
    }

    const char* Name() const override { return m_Wav ? "file" : "device"; }

    bool OpenDevice(std::string& error)
    {
        // A null name asks for the system's default device.
        m_Device = alcOpenDevice(nullptr);
        if (!m_Device) {
            error = "no audio device";
            return false;
        }
        const ALCint attributes[] = {ALC_FREQUENCY, Audio::SAMPLE_RATE, 0};
        return MakeContext(attributes, error);
    }

    bool OpenLoopback(const std::string& path, std::string& error)
    {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
            error = "OpenAL has no loopback device (ALC_SOFT_loopback)";
            return false;
        }
        // These are extension functions, so they are looked up at run time instead of linked.
        m_OpenLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        m_Render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!m_OpenLoopback || !m_Render || !(m_Device = m_OpenLoopback(nullptr))) {
            error = "cannot open OpenAL's loopback device";
            return false;
        }
        // The format must agree with what Submit reads back: interleaved stereo floats at
        // SAMPLE_RATE. HRTF and the limiter are turned off because either would alter the samples.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, Audio::SAMPLE_RATE, ALC_HRTF_SOFT, ALC_FALSE,
                                     ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
        if (!MakeContext(attributes, error))
            return false;
        SF_INFO info{};
        info.samplerate = Audio::SAMPLE_RATE;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        // Opened last, since opening for writing empties an existing file: a failure of the device
        // or context leaves that file as it was.
        m_Wav = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!m_Wav) {
            error = fmt::format("cannot write '{}': {}", path, sf_strerror(nullptr));
            return false;
        }
        // The header is kept true as frames are written, so a run that ends
        // early still leaves a file that opens.
        sf_command(m_Wav, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
        return true;
    }

    // Takes back the buffers already played, queues this block in one of them or a new one, and
    // restarts the source if needed. In file mode it then renders the same number of frames.
    void Submit(const float* frames, std::int64_t count) override
    {
        // AL calls act on the current context, and the destructor of an output replaced by this
        // one leaves none current.
        alcMakeContextCurrent(m_Context);
        ALint processed = 0;
        alGetSourcei(m_Source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(m_Source, 1, &b);
            m_Free.push_back(b);
        }
        ALint queued = 0;
        alGetSourcei(m_Source, AL_BUFFERS_QUEUED, &queued);
        // A device that plays slower than frames come (a run faster than real
        // time) would queue without end: beyond a quarter second, frames drop.
        if (!m_Wav && queued >= MAX_QUEUED)
            return;
        ALuint buffer;
        // Reusing played buffers keeps their number near the longest queue reached, instead of one
        // for each block.
        if (!m_Free.empty()) {
            buffer = m_Free.back();
            m_Free.pop_back();
        } else {
            alGenBuffers(1, &buffer);
            m_Buffers.push_back(buffer);
        }
        // OpenAL copies the frames, so the caller may refill its block on return. The size is in
        // bytes: 4096 frames make 4096 * 2 * 4 = 32768.
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, frames, ALsizei(count * 2 * sizeof(float)), Audio::SAMPLE_RATE);
        alSourceQueueBuffers(m_Source, 1, &buffer);
        ALint state = 0;
        alGetSourcei(m_Source, AL_SOURCE_STATE, &state);
        // A source stops by itself when its queue runs dry, as after a long frame, and queuing
        // more does not restart it.
        if (state != AL_PLAYING)
            alSourcePlay(m_Source);
        // Only the first error is logged, as a lasting one would come back with every block.
        if (const ALenum e = alGetError(); e != AL_NO_ERROR && !m_Reported) {
            m_Reported = true;
            Log::Errorf("Audio output: OpenAL error {:#x}", e);
        }
        if (m_Wav) {
            m_Rendered.resize(std::size_t(count * 2));
            // Rendering is what moves the loopback device on. It takes as many frames as were
            // queued, so the queue does not grow and needs no limit in this mode.
            m_Render(m_Device, m_Rendered.data(), ALCsizei(count));
            sf_writef_float(m_Wav, m_Rendered.data(), count);
        }
    }

private:
    // Counted in blocks: at 60 submissions a second, 16 of them last about 0.27 seconds.
    static constexpr ALint MAX_QUEUED = 16;

    bool MakeContext(const ALCint* attributes, std::string& error)
    {
        m_Context = alcCreateContext(m_Device, attributes);
        // Must come before the checks and calls below, which need a current context. On failure
        // the destructor releases what was made.
        if (!m_Context || !alcMakeContextCurrent(m_Context)) {
            error = "cannot start an OpenAL context";
            return false;
        }
        if (!alIsExtensionPresent("AL_EXT_FLOAT32") || !alIsExtensionPresent("AL_SOFT_direct_channels")) {
            error = "OpenAL lacks float buffers or direct channels (AL_EXT_FLOAT32, AL_SOFT_direct_channels)";
            return false;
        }
        alGenSources(1, &m_Source);
        alSourcei(m_Source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        // Placed at the listener with no rolloff, the source is not attenuated by distance.
        alSourcei(m_Source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_Source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(m_Source, AL_ROLLOFF_FACTOR, 0.0f);
        // The comma expression sets the error and yields false.
        return alGetError() == AL_NO_ERROR || (error = "cannot make an OpenAL source", false);
    }

    ALCdevice* m_Device = nullptr;
    ALCcontext* m_Context = nullptr;
    ALuint m_Source = 0;
    // m_Buffers lists every buffer generated, for deletion; m_Free holds those of them not queued
    // now.
    std::vector<ALuint> m_Buffers, m_Free;
    LPALCLOOPBACKOPENDEVICESOFT m_OpenLoopback = nullptr;
    LPALCRENDERSAMPLESSOFT m_Render = nullptr;
    SNDFILE* m_Wav = nullptr;
    std::vector<float> m_Rendered;
    bool m_Reported = false;
};

} // namespace

// The new output replaces the current one only once it has opened; on failure the current one
// stays. Both exist for a moment on success.
bool Audio::OpenDevice(std::string* error)
{
    auto output = std::make_unique<OpenALOutput>();
    std::string why;
    if (!output->OpenDevice(why)) {
        if (error)
            *error = why;
        return false;
    }
    SetOutput(std::move(output));
    return true;
}

bool Audio::OpenFileOutput(const std::string& path, std::string* error)
{
    auto output = std::make_unique<OpenALOutput>();
    std::string why;
    if (!output->OpenLoopback(path, why)) {
        if (error)
            *error = why;
        return false;
    }
    SetOutput(std::move(output));
    return true;
}

} // namespace Engine
