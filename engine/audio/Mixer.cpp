#include "engine/audio/detail/Mixer.h"
#include "engine/audio/detail/Streams.h"

#include "engine/core/Log.h"
#include "engine/core/Vectors.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Engine::detail {

namespace {

// Output frames mixed in one go; a long frame is mixed in several.
constexpr std::int64_t BLOCK_FRAMES = 4096;
constexpr double MAX_STEP = 16.0;

// Gain of the frame i (from 0) of a block: start + delta * (i + 1), so the
// last frame of a ramp is at the target.
struct Gains {
    float left, right, dLeft, dRight;
};

// Four floats, the width of SSE and NEON registers alike; GCC and Clang both
// keep these in one register. Loads and stores go through memcpy, as the
// clip and output positions need not be aligned.
using Float4 = float __attribute__((vector_size(16)));

Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Add4(float* p, Float4 v)
{
    Float4 o = Load4(p) + v;
    std::memcpy(p, &o, sizeof o);
}

// Steady gains, four output frames a step: the gains form one (left, right,
// left, right) vector over the interleaved output, which is added to in
// place; the compilers' own form of the one-frame loop splits the output
// into its channels and merges it back, a third of the time again.
template <int CH>
void CopySteady(float* out, const float* in, std::int64_t n, float l, float r)
{
    const Float4 g{l, r, l, r};
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        float* o = out + 2 * i;
        if constexpr (CH == 2) {
            Add4(o, Load4(in + 2 * i) * g);
            Add4(o + 4, Load4(in + 2 * i + 4) * g);
        } else {
            const Float4 v = Load4(in + i);
            Add4(o, __builtin_shufflevector(v, v, 0, 0, 1, 1) * g);
            Add4(o + 4, __builtin_shufflevector(v, v, 2, 2, 3, 3) * g);
        }
    }
    for (; i < n; ++i) {
        out[2 * i] += in[i * CH] * l;
        out[2 * i + 1] += in[i * CH + CH - 1] * r;
    }
}

template <int CH, bool RAMP>
void Copy(float* out, const float* in, std::int64_t n, Gains& g)
{
    if constexpr (!RAMP) {
        CopySteady<CH>(out, in, n, g.left, g.right);
        return;
    }
    float l = g.left, r = g.right;
    for (std::int64_t i = 0; i < n; ++i) {
        if constexpr (RAMP) {
            l += g.dLeft;
            r += g.dRight;
        }
        const float a = in[i * CH];
        const float b = CH == 2 ? in[i * CH + 1] : a;
        out[2 * i] += a * l;
        out[2 * i + 1] += b * r;
    }
    g.left = l;
    g.right = r;
}

// Linear interpolation between neighbouring frames; with wrap the frame
// after the last is the first (a seamless loop), else silence. Returns the
// frames made: fewer than n when the position passed the end without wrap.
template <int CH, bool RAMP>
std::int64_t Resample(float* out, std::int64_t n, const float* data, std::int64_t length, bool wrap, double& position,
                      double step, Gains& g)
{
    float l = g.left, r = g.right;
    double pos = position;
    std::int64_t i = 0;
    for (; i < n; ++i) {
        if (pos >= double(length)) {
            if (!wrap)
                break;
            pos = std::fmod(pos, double(length));
        }
        const std::int64_t i0 = std::int64_t(pos);
        const float f = float(pos - double(i0));
        std::int64_t i1 = i0 + 1;
        const bool past = i1 >= length;
        if (past && wrap)
            i1 = 0;
        if constexpr (RAMP) {
            l += g.dLeft;
            r += g.dRight;
        }
        const float a0 = data[i0 * CH], a1 = past && !wrap ? 0.0f : data[i1 * CH];
        const float a = a0 + (a1 - a0) * f;
        float b = a;
        if constexpr (CH == 2) {
            const float b0 = data[i0 * CH + 1], b1 = past && !wrap ? 0.0f : data[i1 * CH + 1];
            b = b0 + (b1 - b0) * f;
        }
        out[2 * i] += a * l;
        out[2 * i + 1] += b * r;
        pos += step;
    }
    position = pos;
    g.left = l;
    g.right = r;
    return i;
}

template <bool RAMP>
void CopyAny(int channels, float* out, const float* in, std::int64_t n, Gains& g)
{
    channels == 2 ? Copy<2, RAMP>(out, in, n, g) : Copy<1, RAMP>(out, in, n, g);
}

void CopyGains(int channels, float* out, const float* in, std::int64_t n, Gains& g)
{
    g.dLeft == 0.0f && g.dRight == 0.0f ? CopyAny<false>(channels, out, in, n, g) : CopyAny<true>(channels, out, in, n, g);
}

std::int64_t ResampleGains(int channels, float* out, std::int64_t n, const float* data, std::int64_t length, bool wrap,
                           double& position, double step, Gains& g)
{
    const bool ramp = g.dLeft != 0.0f || g.dRight != 0.0f;
    if (channels == 2)
        return ramp ? Resample<2, true>(out, n, data, length, wrap, position, step, g)
                    : Resample<2, false>(out, n, data, length, wrap, position, step, g);
    return ramp ? Resample<1, true>(out, n, data, length, wrap, position, step, g)
                : Resample<1, false>(out, n, data, length, wrap, position, step, g);
}

bool Integral(double v) { return v == std::floor(v); }

// A decoded clip: up to n frames; false once the voice reached its end.
bool MixDecoded(Voice& v, bool loop, double step, float* out, std::int64_t n, Gains& g)
{
    const AudioClip& clip = *v.clip;
    const float* data = clip.Data().data();
    const std::int64_t length = clip.Samples();
    const int ch = clip.Channels();
    std::int64_t done = 0;
    while (done < n) {
        if (step == 1.0 && Integral(v.position)) {
            const auto at = std::int64_t(v.position);
            const std::int64_t m = std::min(n - done, length - at);
            CopyGains(ch, out + 2 * done, data + at * ch, m, g);
            v.position += double(m);
            done += m;
        } else {
            done += ResampleGains(ch, out + 2 * done, n - done, data, length, loop, v.position, step, g);
        }
        if (v.position >= double(length)) {
            if (!loop)
                return false;
            v.position = std::fmod(v.position, double(length));
        }
    }
    return true;
}

// A streamed clip: its window is filled from the stream up to the last
// frame this block reads, then mixed like a decoded clip's frames.
bool MixStreamed(Voice& v, bool loop, double step, float* out, std::int64_t n, Gains& g)
{
    const int ch = v.clip->Channels();
    const auto first = std::int64_t(v.position);
    const bool copy = step == 1.0 && Integral(v.position);
    const std::int64_t last = copy ? first + n - 1 : std::int64_t(v.position + step * double(n - 1)) + 1;
    // Drop what lies before the first frame read.
    const std::int64_t drop = std::clamp<std::int64_t>(first - v.windowStart, 0, std::int64_t(v.window.size()) / ch);
    v.window.erase(v.window.begin(), v.window.begin() + drop * ch);
    v.windowStart += drop;
    const std::int64_t have = v.windowStart + std::int64_t(v.window.size()) / ch;
    if (last >= have && !v.streamEnded) {
        const std::int64_t want = last + 1 - have;
        const std::size_t at = v.window.size();
        v.window.resize(at + std::size_t(want * ch));
        const std::int64_t got = v.stream->Take(v.window.data() + at, want);
        v.window.resize(at + std::size_t(got * ch));
        if (got < want) {
            v.streamEnded = true;
            if (std::string error = v.stream->Error(); !error.empty())
                Log::Errorf("Audio clip '{}' stops: {}", v.clip->Name(), error);
        }
    }
    const std::int64_t length = std::int64_t(v.window.size()) / ch;
    double rel = v.position - double(v.windowStart);
    std::int64_t made;
    if (copy) {
        made = std::clamp<std::int64_t>(length - std::int64_t(rel), 0, n);
        CopyGains(ch, out, v.window.data() + std::int64_t(rel) * ch, made, g);
        rel += double(made);
    } else {
        made = ResampleGains(ch, out, n, v.window.data(), length, false, rel, step, g);
    }
    v.position = double(v.windowStart) + rel;
    // A clip that does not loop ends with its last frame, not a block later
    // when the stream comes up empty.
    return !(made < n && v.streamEnded) && (loop || v.position < double(v.clip->Samples()));
}

struct Hearing {
    Vector3 position{0.0f};
    Vector3 right{1.0f, 0.0f, 0.0f};
};

// Distance attenuation and the balance between the ears for a source.
void SpatialGains(const AudioSource& s, const Hearing& h, float& left, float& right)
{
    const float blend = std::clamp(s.spatialBlend, 0.0f, 1.0f);
    left = right = 1.0f;
    if (blend <= 0.0f)
        return;
    const Vector3 offset = s.GetTransform().Position() - h.position;
    const float distance = Magnitude(offset);
    const float minD = std::max(s.minDistance, 1e-3f);
    const float maxD = std::max(s.maxDistance, minD);
    float attenuation;
    if (AudioRolloffMode(s.rolloffMode) == AudioRolloffMode::Linear)
        attenuation = maxD > minD ? std::clamp((maxD - distance) / (maxD - minD), 0.0f, 1.0f) : (distance <= minD ? 1.0f : 0.0f);
    else
        attenuation = minD / std::clamp(distance, minD, maxD);
    const float pan = distance > VECTOR_EPSILON ? std::clamp(Dot(offset / distance, h.right), -1.0f, 1.0f) : 0.0f;
    // The nearer ear stays at full level, the farther one falls to nothing
    // as the source moves to the side.
    const float angle = (pan + 1.0f) * float(std::numbers::pi / 4.0);
    const float l3 = attenuation * std::min(1.0f, std::numbers::sqrt2_v<float> * std::cos(angle));
    const float r3 = attenuation * std::min(1.0f, std::numbers::sqrt2_v<float> * std::sin(angle));
    left = 1.0f - blend + blend * std::max(l3, 0.0f);
    right = 1.0f - blend + blend * std::max(r3, 0.0f);
}

// Mixes what of the voice falls into this block; false once it has ended.
bool MixVoice(Voice& v, bool loop, double step, float targetLeft, float targetRight, float* out, std::int64_t n)
{
    if (!v.active)
        return false;
    if (v.clip->IsUnloaded()) {
        v.End();
        return false;
    }
    std::int64_t skip = std::min(v.delay, n);
    v.delay -= skip;
    if (skip == n)
        return true;
    const std::int64_t frames = n - skip;
    if (!v.started) {
        // A voice starts at its level: no ramp up from silence.
        v.gainLeft = targetLeft;
        v.gainRight = targetRight;
        v.started = true;
    }
    Gains g{v.gainLeft, v.gainRight, (targetLeft - v.gainLeft) / float(frames), (targetRight - v.gainRight) / float(frames)};
    bool going = true;
    if (step > 0.0) {
        if (v.stream) {
            v.stream->SetLoop(loop);
            going = MixStreamed(v, loop, step, out + 2 * skip, frames, g);
        } else {
            going = MixDecoded(v, loop, step, out + 2 * skip, frames, g);
        }
    }
    v.gainLeft = targetLeft;
    v.gainRight = targetRight;
    if (!going)
        v.End();
    return going;
}

} // namespace

void Voice::End()
{
    if (stream)
        stream->Close();
    *this = Voice{};
}

float Fade::Step(double seconds)
{
    elapsed += seconds;
    if (elapsed >= duration) {
        active = false;
        return to;
    }
    return from + (to - from) * float(elapsed / duration);
}

Mixer& Mixer::Get()
{
    static auto* mixer = new Mixer(); // sources may be destroyed after the statics
    return *mixer;
}

SourceVoices* Mixer::Attach(AudioSource* source)
{
    m_Sources.push_back(std::make_unique<SourceVoices>());
    m_Sources.back()->source = source;
    return m_Sources.back().get();
}

void Mixer::Detach(SourceVoices* voices)
{
    voices->source = nullptr;
    voices->main.End();
    for (auto& v : voices->oneShots)
        v.End();
    voices->oneShots.clear();
}

Group& Mixer::FindGroup(std::string_view name)
{
    for (auto& g : m_Groups)
        if (g.name == name)
            return g;
    m_Groups.push_back(Group{std::string(name), 1.0f, Fade{}});
    return m_Groups.back();
}

int Mixer::PlayingVoices() const
{
    int n = 0;
    for (const auto& s : m_Sources) {
        if (!s->source || s->paused)
            continue;
        n += s->main.active ? 1 : 0;
        for (const auto& v : s->oneShots)
            n += v.active ? 1 : 0;
    }
    return n;
}

void Mixer::Mix(float* out, std::int64_t count)
{
    std::fill(out, out + 2 * count, 0.0f);
    const double seconds = double(count) / Audio::SAMPLE_RATE;
    for (auto& g : m_Groups)
        if (g.fade.active)
            g.volume = g.fade.Step(seconds);
    if (masterFade.active)
        masterVolume = masterFade.Step(seconds);

    Hearing hearing;
    if (AudioListener* listener = AudioListener::Current()) {
        const Transform& t = listener->GetTransform();
        hearing.position = t.Position();
        hearing.right = Normalize(t.TransformDirection(VECTOR3_RIGHT));
    }
    const float master = std::clamp(masterVolume, 0.0f, 1.0f);
    for (auto& entry : m_Sources) {
        SourceVoices& s = *entry;
        AudioSource* source = s.source;
        if (!source || s.paused)
            continue;
        if (s.fade.active) {
            source->volume = s.fade.Step(seconds);
            if (!s.fade.active && s.fade.stopAtEnd)
                s.main.End();
        }
        if (!s.main.active && s.oneShots.empty())
            continue;
        float left, right;
        SpatialGains(*source, hearing, left, right);
        const float level = source->mute ? 0.0f
                                         : std::clamp(source->volume, 0.0f, 1.0f) *
                                               std::clamp(FindGroup(source->group).volume, 0.0f, 1.0f) * master;
        double speed = std::clamp(double(source->pitch), 0.0, MAX_STEP);
        if (source->followTimeScale)
            speed *= Time::TimeScale();
        if (s.main.active) {
            const double step = std::min(MAX_STEP, speed * s.main.clip->Frequency() / Audio::SAMPLE_RATE);
            MixVoice(s.main, source->loop, step, left * level, right * level, out, count);
        }
        for (auto& v : s.oneShots) {
            const double step = std::min(MAX_STEP, speed * v.clip->Frequency() / Audio::SAMPLE_RATE);
            const float l = std::clamp(v.volumeScale, 0.0f, 1.0f) * level;
            MixVoice(v, false, step, left * l, right * l, out, count);
        }
        std::erase_if(s.oneShots, [](const Voice& v) { return !v.active; });
    }
    std::erase_if(m_Sources, [](const std::unique_ptr<SourceVoices>& s) { return !s->source; });
}

void Mixer::MixFrame()
{
    const auto due = std::llround(Time::UnscaledTimeSinceStart() * Audio::SAMPLE_RATE);
    std::int64_t count = due - mixedFrames;
    if (count <= 0)
        return;
    m_Block.resize(std::size_t(2 * std::min(count, BLOCK_FRAMES)));
    while (count > 0) {
        const std::int64_t n = std::min(count, BLOCK_FRAMES);
        Mix(m_Block.data(), n);
        if (output)
            output->Submit(m_Block.data(), n);
        mixedFrames += n;
        count -= n;
    }
}

void Mixer::Reset()
{
    for (auto& s : m_Sources) {
        if (s->source)
            s->source->m_Voices = nullptr;
        Detach(s.get());
    }
    m_Sources.clear();
    m_Groups.clear();
    masterVolume = 1.0f;
    masterFade = Fade{};
    mixedFrames = 0;
}

} // namespace Engine::detail
