#include "net/GPing.h"

#include <chrono>

namespace OrrinFramework {

namespace {

// Taken during static initialisation, so a ping sent once the program runs
// is never at time 0, which means "no ping outstanding".
const auto g_Start = std::chrono::steady_clock::now();

GPing::TimeSource& Source()
{
    static GPing::TimeSource source;
    return source;
}

} // namespace

void GPing::SetTimeSource(TimeSource source)
{
    Source() = std::move(source);
}

float GPing::Now()
{
    if (auto& source = Source())
        return source();
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - g_Start).count();
}

void GPing::Ping()
{
    m_LastTime = Now();
}

void GPing::Pong()
{
    float sample = Now() - m_LastTime;
    m_LastTime = 0;
    m_CachedTime[m_CurIndex] = sample;
    m_CurIndex = (m_CurIndex + 1) % 10;
    if (m_Size < 10)
        ++m_Size;
}

bool GPing::IsTimeout() const
{
    if (m_LastTime == 0)
        return false;
    return Now() - m_LastTime > 10.0f;
}

int32_t GPing::GetValue() const
{
    if (m_Size == 0)
        return 0;
    float sum = 0;
    for (int32_t i = 0; i < m_Size; ++i)
        sum += m_CachedTime[i];
    return int32_t(sum * 1000.0f / float(m_Size));
}

void GPing::Clear()
{
    m_Size = 0;
    m_CurIndex = 0;
}

} // namespace OrrinFramework
