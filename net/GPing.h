#pragma once
// Mean time from ping to answer over the last ten answers. Time is real time
// since start in seconds, unaffected by time scaling; the host may point the
// source at its own clock (the client uses the engine's real time).
#include <cstdint>
#include <functional>

namespace OrrinFramework {

class GPing {
public:
    using TimeSource = std::function<float()>;

    GPing() = default;

    void Ping();
    void Pong();
    // A ping is outstanding and more than ten seconds old.
    bool IsTimeout() const;
    // Mean in milliseconds, truncated; 0 without samples.
    int32_t GetValue() const;
    void Clear();

    // Process-wide; an empty source restores the default steady clock.
    static void SetTimeSource(TimeSource source);
    static float Now();

private:
    int32_t m_CurIndex = 0;
    float m_CachedTime[10] = {};
    int32_t m_Size = 0;
    float m_LastTime = 0;
};

} // namespace OrrinFramework
