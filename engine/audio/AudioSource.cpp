/*
 * Turns calls on sources, listeners and the audio system into state that the mixer reads; no sound
 * is mixed here. A source's voices live in a SourceVoices entry owned by the Mixer, attached at
 * first need, so m_Voices is null until then and again after Mixer::Reset. Starting a voice fills
 * that entry, and Mixer::Mix moves it on block by block, reading the source's fields as it goes.
 * Fades work the same way: they are set up here, and Mix steps them and writes the volume back.
 */
#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/detail/Mixer.h"
#include "engine/audio/detail/Streams.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Engine {

using detail::Mixer;
using detail::SourceVoices;
using detail::Voice;

namespace {

// clip must not be null. The delay becomes output frames, not clip frames: 0.5 seconds is half of
// SAMPLE_RATE whatever the clip's frequency, and a negative delay counts as none.
Voice StartVoice(const std::shared_ptr<AudioClip>& clip, bool loop, float delay)
{
    Voice v;
    v.clip = clip;
    v.active = true;
    v.delay = std::llround(double(std::max(delay, 0.0f)) * Audio::SAMPLE_RATE);
    if (clip->IsStreamed())
        v.stream = detail::ClipStream::Start(clip, loop);
    return v;
}

std::vector<AudioListener*>& Listeners()
{
    static std::vector<AudioListener*> listeners; // enabled ones, most recent last
    return listeners;
}

} // namespace

void AudioSource::Declare(ComponentDeclaration<AudioSource>& d)
{
    d.Property("clip", &AudioSource::Clip, &AudioSource::SetClip)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("loop", &AudioSource::loop)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("spatialBlend", &AudioSource::spatialBlend)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance)
        .Field("rolloffMode", &AudioSource::rolloffMode)
        .Field("group", &AudioSource::group)
        .Field("followTimeScale", &AudioSource::followTimeScale)
        .Field("mute", &AudioSource::mute);
}

AudioSource::AudioSource() = default;

AudioSource::~AudioSource()
{
    if (m_Voices)
        Mixer::Get().Detach(m_Voices);
}

// The reference outlasts later attachments, as the mixer holds each entry by its own pointer. It
// ends with Detach or Reset.
SourceVoices& AudioSource::Voices()
{
    if (!m_Voices)
        m_Voices = Mixer::Get().Attach(this);
    return *m_Voices;
}

void AudioSource::Play() { PlayDelayed(0.0f); }

void AudioSource::PlayDelayed(float delay)
{
    if (!IsActiveAndEnabled()) {
        Log::Warningf("AudioSource on '{}' cannot play while it is disabled", GetSceneObject().Name());
        return;
    }
    if (!m_Clip || m_Clip->IsUnloaded()) {
        Log::Warningf("AudioSource on '{}' has no clip to play", GetSceneObject().Name());
        return;
    }
    SourceVoices& voices = Voices();
    // End closes the old voice's stream before the voice is replaced. One-shots play on.
    voices.main.End();
    voices.main = StartVoice(m_Clip, loop, delay);
    voices.paused = false;
    // Dropping the fade leaves volume where the fade had brought it: after a finished FadeOut it
    // is still 0.
    voices.fade = {};
}

// Adds a voice beside the main one, so shots overlap. On a paused source it waits for UnPause or
// Play, because Mix skips the whole entry.
void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale)
{
    if (!clip || clip->IsUnloaded()) {
        Log::Warning("AudioSource.PlayOneShot needs a loaded clip");
        return;
    }
    if (!IsActiveAndEnabled()) {
        Log::Warningf("AudioSource on '{}' cannot play while it is disabled", GetSceneObject().Name());
        return;
    }
    Voice v = StartVoice(clip, false, 0.0f);
    v.volumeScale = volumeScale;
    Voices().oneShots.push_back(std::move(v));
}

// Holds one-shots, delays and the fade as well as the main voice, all from where they stood.
void AudioSource::Pause()
{
    if (m_Voices)
        m_Voices->paused = true;
}

void AudioSource::UnPause()
{
    if (m_Voices)
        m_Voices->paused = false;
}

// Ends the main voice only; one-shots go on, and resume if they were paused.
void AudioSource::Stop()
{
    if (!m_Voices)
        return;
    m_Voices->main.End();
    m_Voices->paused = false;
    m_Voices->fade = {};
}

// Fades the volume field itself: from 0.8 to 0.2 over 2 seconds it reads 0.5 after one. A target
// that is not finite counts as 0.
void AudioSource::FadeTo(float target, float seconds)
{
    auto& fade = Voices().fade;
    target = std::clamp(std::isfinite(target) ? target : 0.0f, 0.0f, 1.0f);
    // Written as a negation so that NaN also takes the immediate path.
    if (!(seconds > 0.0f)) {
        volume = target;
        fade = {};
        return;
    }
    fade = {volume, target, 0.0, double(seconds), true, false};
}

void AudioSource::FadeOut(float seconds)
{
    FadeTo(0.0f, seconds);
    // FadeTo has attached the voices, so m_Voices is set here. An inactive fade means the volume
    // was set at once, and the stop must follow at once too.
    if (m_Voices->fade.active)
        m_Voices->fade.stopAtEnd = true;
    else
        Stop();
}

// A voice still waiting out its delay counts as playing; one-shots do not count.
bool AudioSource::IsPlaying() const { return m_Voices && m_Voices->main.active && !m_Voices->paused; }

bool AudioSource::IsPaused() const { return m_Voices && m_Voices->main.active && m_Voices->paused; }

float AudioSource::Time() const
{
    if (!m_Voices || !m_Voices->main.active)
        return 0.0f;
    const AudioClip& clip = *m_Voices->main.clip;
    // The position of a looping stream grows past the clip's end, hence the remainder: frame
    // 970200 of an 882000 frame clip at 44100 gives 88200 frames, or 2 seconds.
    return float(std::fmod(m_Voices->main.position, double(clip.Samples())) / clip.Frequency());
}

void AudioSource::OnEnable()
{
    if (playOnAwake && m_Clip)
        Play();
}

void AudioSource::OnDisable()
{
    if (!m_Voices)
        return;
    Stop();
    // Stop leaves one-shots alone, so they are ended here, which closes their streams.
    for (auto& v : m_Voices->oneShots)
        v.End();
    m_Voices->oneShots.clear();
}

void AudioSource::OnDestroy()
{
    if (m_Voices)
        Mixer::Get().Detach(m_Voices);
    // Keeps the destructor from detaching again: the next Mix erases a detached entry, and the
    // pointer would dangle.
    m_Voices = nullptr;
}

// ---- listener ---------------------------------------------------------------

AudioListener::~AudioListener() { std::erase(Listeners(), this); }

AudioListener* AudioListener::Current() { return Listeners().empty() ? nullptr : Listeners().back(); }

void AudioListener::OnEnable()
{
    // Enabling moves a listener to the back, without a duplicate, and so makes it the current one.
    std::erase(Listeners(), this);
    Listeners().push_back(this);
}

void AudioListener::OnDisable() { std::erase(Listeners(), this); }

// ---- the system -------------------------------------------------------------

float Audio::MasterVolume() { return Mixer::Get().masterVolume; }

void Audio::SetMasterVolume(float volume)
{
    Mixer::Get().masterVolume = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
    // A fade left running would overwrite the new volume in the next Mix.
    Mixer::Get().masterFade = {};
}

// Asking for an unknown group creates it at volume 1.
float Audio::GroupVolume(std::string_view group) { return Mixer::Get().FindGroup(group).volume; }

void Audio::SetGroupVolume(std::string_view group, float volume)
{
    auto& g = Mixer::Get().FindGroup(group);
    g.volume = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
    g.fade = {};
}

void Audio::FadeGroup(std::string_view group, float target, float seconds)
{
    auto& g = Mixer::Get().FindGroup(group);
    target = std::clamp(std::isfinite(target) ? target : 0.0f, 0.0f, 1.0f);
    if (!(seconds > 0.0f)) {
        g.volume = target;
        g.fade = {};
        return;
    }
    g.fade = {g.volume, target, 0.0, double(seconds), true, false};
}

void Audio::SetOutput(std::unique_ptr<AudioOutput> output) { Mixer::Get().output = std::move(output); }

void Audio::CloseOutput() { Mixer::Get().output.reset(); }

const char* Audio::OutputName() { return Mixer::Get().output ? Mixer::Get().output->Name() : "null"; }

std::int64_t Audio::MixedFrames() { return Mixer::Get().mixedFrames; }

int Audio::PlayingVoiceCount() { return Mixer::Get().PlayingVoices(); }

} // namespace Engine

namespace Engine::detail {

// Called by the component registry before its first lookup by name.
void RegisterAudioComponents()
{
    ComponentRegistry::Register<AudioSource>();
    ComponentRegistry::Register<AudioListener>();
}

} // namespace Engine::detail
