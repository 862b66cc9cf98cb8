/*
 * Tests round-trip measurement with GPing, where Ping and Pong each read the current time and
 * GetValue gives a mean in milliseconds. The fixture replaces the clock shared by all instances
 * with its own variable, so samples are exact and no test has to wait.
 */
#include "net/GPing.h"

#include <gtest/gtest.h>

using OrrinFramework::GPing;

namespace {

class GPingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock captures this fixture, so TearDown has to restore the default before the
        // fixture is gone.
        GPing::SetTimeSource([this] { return now; });
    }
    void TearDown() override { GPing::SetTimeSource(nullptr); }

    void PingPong(float at, float rtt)
    {
        now = at;
        ping.Ping();
        now = at + rtt;
        ping.Pong();
    }

    float now = 1.0f;
    GPing ping;
};

} // namespace

TEST_F(GPingTest, MeanOfTheLastTenSamplesInMilliseconds)
{
    EXPECT_EQ(ping.GetValue(), 0);
    PingPong(5.0f, 0.25f);
    EXPECT_EQ(ping.GetValue(), 250);

    // Two slow samples, then ten of 0.5 s push both out.
    PingPong(6.0f, 2.0f);
    // The mean of 250 and 2000 ms.
    EXPECT_EQ(ping.GetValue(), 1125);
    for (int i = 0; i < 10; ++i)
        PingPong(10.0f + i, 0.5f);
    EXPECT_EQ(ping.GetValue(), 500);

    ping.Clear();
    EXPECT_EQ(ping.GetValue(), 0);
}

TEST_F(GPingTest, TimeoutAfterTenSecondsWithoutAnswer)
{
    EXPECT_FALSE(ping.IsTimeout());
    PingPong(3.0f, 0.1f);
    EXPECT_FALSE(ping.IsTimeout());

    now = 20.0f;
    ping.Ping();
    // 9.5 seconds after the ping, still within the limit; 30.5 makes it 10.5.
    now = 29.5f;
    EXPECT_FALSE(ping.IsTimeout());
    now = 30.5f;
    EXPECT_TRUE(ping.IsTimeout());
    // Clear keeps the outstanding ping.
    ping.Clear();
    EXPECT_TRUE(ping.IsTimeout());
}

TEST(GPingClock, DefaultClockIsRealTimeSinceStart)
{
    GPing ping;
    ping.Ping();
    EXPECT_GT(GPing::Now(), 0.0f);
    EXPECT_FALSE(ping.IsTimeout());
    ping.Pong();
    EXPECT_LT(ping.GetValue(), 10000);
}
