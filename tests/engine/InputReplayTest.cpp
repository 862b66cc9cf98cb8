// Input files: parsing with line-numbered errors, and the replay by frame.
#include "EngineFixture.h"
#include "engine/input/Input.h"
#include "engine/input/InputReplay.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"

#include <gmock/gmock.h>

using namespace Engine;

namespace {

// Checks input files in two stages: Parse must reject malformed text with an exact message, and an
// attached replay must feed its events to Input and Application as FrameLoop steps. Frames count
// from 1 because the base fixture resets the loop before each test. Input state is global, so it
// is reset on both sides of a test, and the frame source is cleared first in teardown, which also
// covers a test that a fatal assertion ended before its Detach.
class InputReplayTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Input::Reset();
    }
    void TearDown() override
    {
        Input::SetFrameSource(nullptr);
        Input::Reset();
        EngineTest::TearDown();
    }
};

TEST_F(InputReplayTest, MalformedLinesAreReportedWithTheirLineNumber)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 down 1 2\nx down 1 2\n", "f.input:2: the frame must be a whole number of at least 1, not 'x'"},
        {"0 down 1 2\n", "f.input:1: the frame must be a whole number of at least 1, not '0'"},
        {"5 move 1 2\n# note\n3 move 1 2\n", "f.input:3: frame 3 comes after frame 5; frames must not go back"},
        {"1 down 1\n", "f.input:1: 'down' takes X Y [left|right|middle]"},
        {"1 down 1 2 thumb\n", "f.input:1: unknown mouse button 'thumb' (left, right or middle)"},
        {"1 move 1 nan\n", "f.input:1: Y must be a number, not 'nan'"},
        {"1 jump 1 2\n", "f.input:1: unknown event 'jump' (down, move, up, scroll, touch, axis, button, gyro, focus)"},
        {"1 focus maybe\n", "f.input:1: focus is 'on' or 'off', not 'maybe'"},
        {"1 focus\n", "f.input:1: 'focus' takes on|off"},
        {"1 axis Horizontal 2\n", "f.input:1: the axis value must lie between -1 and 1"},
        {"1 touch -1 down 1 2\n", "f.input:1: the touch id must be a whole number of at least 0, not '-1'"},
        {"1 gyro 0 0 0 0\n", "f.input:1: the attitude quaternion must not be zero"},
        {"1\n", "f.input:1: expected a frame number and an event"},
        {"1 move 1e39 2\n", "f.input:1: X is out of range, not '1e39' (a number lies within about -3.4e38 and 3.4e38)"},
        {"1 touch 99999999999 down 1 2\n", "f.input:1: the touch id is out of range, not '99999999999' (at most 2147483647)"},
        // Lines may end in CR alone, as old Mac editors write them.
        {"1 move 1 2\r2 move 3 4\r1 move 5 6\r", "f.input:3: frame 1 comes after frame 2; frames must not go back"},
    };
    for (const Case& c : cases) {
        try {
            InputReplay::Parse(c.text, "f.input");
            // Reached only if Parse accepts the text, which is itself the failure.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const InputFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // Apart from its length the line is valid, so the limit covers comments as well: 12 characters
    // come before the MAX_LINE_BYTES of filler.
    const std::string longLine = "1 move 1 2 #" + std::string(InputReplay::MAX_LINE_BYTES, 'x');
    EXPECT_THROW(InputReplay::Parse(longLine, "f.input"), InputFileError);
    EXPECT_THROW(InputReplay::Load("/nonexistent/f.input"), InputFileError);
}

TEST_F(InputReplayTest, EventsReachTheInputServiceInTheirFrame)
{
    // Mixes line ends on purpose: the first line ends in CR LF, the others in LF, and the last has
    // none. The comment is no event, which leaves the eight counted below.
    InputReplay replay = InputReplay::Parse("# a tap, a wheel step, an axis and a turn\r\n"
                                            "2 down 10 20\n"
                                            "3 up 12 20\n"
                                            "3 scroll 0 -1\n"
                                            "4 touch 7 down 5 5\n"
                                            "4 touch 7 up 6 5\n"
                                            "5 axis Horizontal -0.5\n"
                                            "5 button Submit down\n"
                                            "6 gyro 0 0 0.7071068 0.7071068",
                                            "t");
    EXPECT_EQ(replay.Events().size(), 8u);
    EXPECT_EQ(replay.LastFrame(), 6u);
    replay.Attach();
    // Frame 1 has no events, so no mouse has been seen yet.
    FrameLoop::Step();
    EXPECT_FALSE(Input::MousePresent());
    FrameLoop::Step(); // frame 2
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::MousePosition(), Vector3(10, 20, 0));
    FrameLoop::Step(); // frame 3
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, -1));
    FrameLoop::Step(); // frame 4: a touch that begins and ends in one frame
    // Fatal on failure, because the lines below dereference the touch. Both its start and its end
    // must stay visible within this one frame.
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_TRUE(Input::GetTouch(0)->began);
    EXPECT_EQ(Input::GetTouch(0)->phase, TouchPhase::Ended);
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, 0));
    FrameLoop::Step(); // frame 5
    EXPECT_EQ(Input::TouchCount(), 0);
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), -0.5f);
    // The raw axis gives only the direction, so -0.5 reads as -1.
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), -1.0f);
    EXPECT_TRUE(Input::GetButtonDown("Submit"));
    // No event names Submit in this frame: the button stays held, but its "down" lasted for frame
    // 5 only.
    FrameLoop::Step(); // frame 6
    EXPECT_TRUE(Input::GetButton("Submit"));
    EXPECT_FALSE(Input::GetButtonDown("Submit"));
    EXPECT_TRUE(Input::GyroEnabled());
    EXPECT_NEAR(Input::GyroAttitude().z, 0.7071068f, 1e-5f);
    // The attitude is a quarter turn about z. Made within one frame of 1/60 s, that is 1.5708 *
    // 60, about 94.2 radians per second.
    EXPECT_NEAR(Input::GyroRotationRate().z, 3.14159f / 2 * 60, 1.0f);
    replay.Detach();
}

TEST_F(InputReplayTest, FocusEventsReportTheApplicationsFocusInTheirFrame)
{
    InputReplay replay = InputReplay::Parse("2 focus off\n4 focus on\n", "t");
    replay.Attach();
    FrameLoop::Step();
    EXPECT_TRUE(Application::IsFocused());
    // The change shows after the very step that replays it, so the replay must report focus before
    // that frame hands out focus changes.
    FrameLoop::Step(); // frame 2
    EXPECT_FALSE(Application::IsFocused());
    FrameLoop::Step();
    EXPECT_FALSE(Application::IsFocused());
    FrameLoop::Step(); // frame 4
    EXPECT_TRUE(Application::IsFocused());
    replay.Detach();
    // The fixture's teardown does not reset Application, so this test does it itself.
    Application::Reset();
}

} // namespace
