// Clip sampling (each interpolation), the clip's binary form, and the legacy
// Animation component: wrap modes, cross-fades, queues, layers, float fields,
// events once per pass, missing paths and the place of animation in the
// frame.
#include "EngineFixture.h"

#include "engine/anim/Animation.h"
#include "engine/anim/AnimationClip.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Engine;

namespace {

// Builds a clip holding a single Position curve whose keys move along x. The default path "Bone"
// is looked up from the object carrying the Animation component, so it matches the child the
// fixture creates. The x list needs one entry per key time, and the wrap mode is set on the clip
// itself, not on a playing state.
std::shared_ptr<AnimationClip> MoveX(const std::string& name, std::vector<float> times, std::vector<float> xs,
                                     AnimationWrapMode wrap, std::string path = "Bone",
                                     Interpolation interpolation = Interpolation::Linear)
{
    auto clip = std::make_shared<AnimationClip>(name);
    std::vector<float> values;
    // A Position key is three floats, so each x is widened with y = z = 0: xs {0, 1} becomes {0,
    // 0, 0, 1, 0, 0}.
    for (float x : xs)
        values.insert(values.end(), {x, 0.0f, 0.0f});
    clip->AddCurve(std::move(path), CurveTarget::Position, interpolation, times, values);
    clip->wrapMode = wrap;
    return clip;
}

// Counts the events it receives, with their arguments.
class EventLog : public Component {
public:
    // Clips address a component by this text, so it must agree with the type name given to
    // AddFloatCurve.
    static constexpr const char* TYPE_NAME = "AnimationTestEventLog";
    static void Declare(ComponentDeclaration<EventLog>& d)
    {
        // A float curve can write only what is declared here by name; the curve's field text
        // "level" is matched to this entry.
        d.Field("level", &EventLog::level);
        // An event's function name selects this method, and its text parameter arrives as the
        // argument. Pushing to the end keeps the firing order, which the event test compares
        // exactly.
        d.Method("OnFrameEvent", [](EventLog& e, const std::string& text) { e.seen.push_back(text); });
    }
    float level = 0.0f;
    std::vector<std::string> seen;
};

// What the bone's x is when Update and LateUpdate run.
class Watcher : public Component {
public:
    // Must be set before the first frame, since both callbacks dereference it without a check.
    Transform* bone = nullptr;
    std::vector<float> inUpdate, inLate;

protected:
    // Each callback appends one value per frame, so entry i of inUpdate and entry i of inLate
    // belong to the same frame and can be compared directly.
    void Update() override { inUpdate.push_back(bone->LocalPosition().x); }
    void LateUpdate() override { inLate.push_back(bone->LocalPosition().x); }
};

// Sets up the smallest hierarchy a clip can drive: an Animation on "Body" and a child "Bone" that
// clip paths reach by name. The members are plain pointers that the fixture does not delete.
class AnimationTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before any scene object is created.
        EngineTest::SetUp();
        root = SceneObject::Create("Body");
        bone = SceneObject::Create("Bone");
        // The parent link is what lets the path "Bone" resolve from root; without it, every MoveX
        // clip here would find no target.
        bone->GetTransform().SetParent(&root->GetTransform(), false);
        anim = root->AddComponent<Animation>();
    }
    // Reads the local position, the value a Position curve writes, so the parent's placement does
    // not enter the expectations.
    float X() const { return bone->GetTransform().LocalPosition().x; }

    SceneObject* root = nullptr;
    SceneObject* bone = nullptr;
    Animation* anim = nullptr;
};

TEST(AnimationSampling, EachInterpolationAtChosenTimes)
{
    // Keys at 0, 1, 3 with x = 0, 2, 0. Spline keys carry (in, value, out)
    // tangents: out-tangent 4 at the first key, in-tangent 0 at the second.
    const std::vector<float> times = {0, 1, 3};
    // Linear at 0.25 is a quarter of the way from 0 to 2, giving 0.5; at 2.0 it is halfway through
    // the segment from 1 to 3, giving 1. Times before the first key or after the last hold that
    // end key's value. Step changes exactly on the key: 0.99 still gives 0, while 1.0 gives 2.
    const std::vector<float> linear = {0, 2, 0};
    const std::vector<float> spline = {0, 0, 4, 0, 2, 0, 0, 0, 0};
    struct Case {
        Interpolation mode;
        float t;
        float expected;
    } cases[] = {
        {Interpolation::Linear, -1.0f, 0.0f}, {Interpolation::Linear, 0.25f, 0.5f}, {Interpolation::Linear, 2.0f, 1.0f},
        {Interpolation::Linear, 9.0f, 0.0f},  {Interpolation::Step, 0.99f, 0.0f},   {Interpolation::Step, 1.0f, 2.0f},
        {Interpolation::Step, 2.9f, 2.0f},    {Interpolation::Step, 3.5f, 0.0f},
        // Hermite at s = 0.5 over dt = 1: h00*0 + h10*1*4 + h01*2 + h11*1*0 = 0.125*4 + 0.5*2
        {Interpolation::CubicSpline, 0.5f, 1.5f},
        // Second segment, dt = 2, both tangents 0: smoothstep from 2 to 0 at s = 0.5
        {Interpolation::CubicSpline, 2.0f, 1.0f},
        {Interpolation::CubicSpline, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A start value outside every expected result makes a call that writes nothing fail the
        // comparison.
        float out = -99;
        // The 1 is the width of one key's value, so three keys need three floats in linear and
        // nine in spline. Passing the wrong array would misread the tangents as values.
        SampleKeys(times, c.mode == Interpolation::CubicSpline ? spline : linear, 1, c.mode, false, c.t, &out);
        EXPECT_NEAR(out, c.expected, 1e-6f) << "mode " << int(c.mode) << " at " << c.t;
    }
}

TEST(AnimationSampling, RotationsSlerpAndSplinesNormalise)
{
    AnimationClip clip("turn");
    const Quaternion quarter = glm::angleAxis(glm::radians(90.0f), Vector3(0, 1, 0));
    const std::vector<float> times = {0, 1};
    // Key values are stored x, y, z, w, so 0, 0, 0, 1 is the identity. The Quaternion constructor
    // used further down takes w first, which is why its identity is written 1, 0, 0, 0.
    clip.AddCurve("", CurveTarget::Rotation, Interpolation::Linear, times,
                  std::vector<float>{0, 0, 0, 1, quarter.x, quarter.y, quarter.z, quarter.w});
    // Slerp turns at a constant rate, so half the time between no turn and 90 degrees is a turn of
    // 45 degrees.
    const Quaternion half = SampleRotation(clip, clip.curves[0], 0.5f);
    EXPECT_NEAR(glm::degrees(glm::angle(half)), 45.0f, 1e-3f);
    EXPECT_NEAR(glm::length(half), 1.0f, 1e-6f);

    // A spline with zero tangents between the same keys passes through an
    // unnormalised sum that the sampler makes a unit rotation again.
    std::vector<float> spline;
    // Each spline key is twelve floats: a four-float in-tangent, the quaternion, then a four-float
    // out-tangent.
    for (const Quaternion& q : {Quaternion(1, 0, 0, 0), quarter})
        spline.insert(spline.end(), {0, 0, 0, 0, q.x, q.y, q.z, q.w, 0, 0, 0, 0});
    clip.AddCurve("", CurveTarget::Rotation, Interpolation::CubicSpline, times, spline);
    // Index 1 is the spline curve, because curves keep the order in which they were added. With
    // zero tangents the two keys weigh 0.5 each at the midpoint; their plain sum has length
    // cos(22.5°), about 0.924, so the unit length checked next depends on the sampler normalising.
    const Quaternion mid = SampleRotation(clip, clip.curves[1], 0.5f);
    EXPECT_NEAR(glm::length(mid), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::degrees(glm::angle(mid)), 45.0f, 0.5f);
}

// The hint is only a place to start searching and must not change the answer, even when it is
// stale or lies past the seven keys.
TEST(AnimationSampling, AnyHintFindsTheSameKey)
{
    const std::vector<float> times = {0.0f, 0.1f, 0.2f, 0.5f, 0.9f, 1.0f, 2.0f};
    // The range starts before the first key and runs past the last, so both clamped ends are
    // covered along with every segment.
    for (float t = -0.5f; t < 2.5f; t += 0.037f) {
        // The search without a hint serves as the reference; the checks after the loop then test
        // that reference against the key times themselves.
        const std::uint32_t expected = FindKey(times, t);
        for (std::uint32_t hint = 0; hint < 12; ++hint)
            ASSERT_EQ(FindKey(times, t, hint), expected) << "t " << t << " hint " << hint;
        // A time before the first key yields key 0, which lies after t, so this bound holds only
        // from zero on.
        if (t >= 0)
            EXPECT_LE(times[expected], t);
        // The last key has no successor to compare with. For any other, the next key must lie
        // strictly later, so a time exactly on a key selects that key and not the one before.
        if (expected + 1 < times.size())
            EXPECT_GT(times[expected + 1], std::max(t, 0.0f));
    }
}

TEST(AnimationClipForm, RoundTripsAndRefusesBadBytes)
{
    auto clip = MoveX("walk", {0, 0.5f, 1}, {0, 1, 0}, AnimationWrapMode::Loop);
    clip->frameRate = 24;
    clip->AddFloatCurve("Bone", "AnimationTestEventLog", "level", Interpolation::Step, std::vector<float>{0, 1},
                        std::vector<float>{3, 4});
    // The values run time, function name, text, float and int.
    clip->AddEvent({0.5f, "OnFrameEvent", "step", 1.5f, 7});
    const auto bytes = clip->Serialize();
    std::string error;
    auto back = AnimationClip::Parse(bytes, "hero_walk", &error);
    ASSERT_TRUE(back) << error;
    // The name given to Parse becomes Name(), while the name member keeps the text stored in the
    // bytes. Mixing them up would lose one of the two.
    EXPECT_EQ(back->Name(), "hero_walk");
    EXPECT_EQ(back->name, "walk");
    EXPECT_EQ(back->length, 1.0f);
    EXPECT_EQ(back->frameRate, 24.0f);
    EXPECT_EQ(back->wrapMode, AnimationWrapMode::Loop);
    EXPECT_EQ(back->keyTimes, clip->keyTimes);
    EXPECT_EQ(back->keyValues, clip->keyValues);
    ASSERT_EQ(back->curves.size(), 2u);
    EXPECT_EQ(back->curves[1].field, "level");
    ASSERT_EQ(back->events.size(), 1u);
    EXPECT_EQ(back->events[0].stringParameter, "step");
    EXPECT_EQ(back->events[0].intParameter, 7);

    // Offsets into the bytes: the header is 44 bytes and the name 6, then the first curve
    // (path "Bone": 2 + 4, target, interpolation, two empty texts, three
    // counts: 24 bytes), then the second (50 bytes with its two texts) and
    // the key times.
    const std::size_t firstCurve = 50, curveKeyCount = firstCurve + 6 + 2 + 4 + 4;
    // The 50 bytes of the second curve are 6 for the path, 2 for target and interpolation, 23 and
    // 7 for the component and field texts with their lengths, and 12 for the counts. Key times
    // therefore start at 124. Renaming the clip, the component or the field moves these offsets.
    const std::size_t times = firstCurve + 24 + 50;
    // Overwrites bytes in a copy without changing its length, so each case damages one thing and
    // leaves the rest of a good clip intact. The patch has to fit inside the bytes.
    auto with = [&](std::size_t at, std::vector<std::uint8_t> put) {
        auto b = bytes;
        std::copy(put.begin(), put.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    // The little-endian bytes of 0x7fc00000, a quiet NaN.
    const std::uint8_t nan[] = {0, 0, 0xc0, 0x7f};
    // Numbers are little-endian, so {200} replaces just the low byte of a key count. The bytes 0,
    // 0, 0x80, 0xbf are -1.0f, which puts the second key time before the first, at 0; the NaN goes
    // into the third.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"truncated", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 3), "truncated"},
        {"trailing", [&] { auto b = bytes; b.push_back(0); return b; }(), "after the end"},
        {"magic", with(0, {'X'}), "not an animation clip"},
        {"huge counts", with(28, {0xff, 0xff, 0xff, 0x7f}), "limits"},
        {"keys past the clip's", with(curveKeyCount, {200}), "outside the clip"},
        {"times that go back", with(times + 4, {0, 0, 0x80, 0xbf}), "do not increase"},
        {"not a number", with(times + 8, {nan[0], nan[1], nan[2], nan[3]}), "finite"},
        {"unknown target", with(firstCurve + 6, {9}), "unknown target"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(AnimationClip::Parse(c.bytes, "walk", &why)) << c.what;
        // The reason is checked as well as the refusal, so a case cannot pass because an unrelated
        // check rejected the bytes first.
        EXPECT_THAT(why, ::testing::HasSubstr(c.error)) << c.what;
    }
}

TEST(AnimationClipForm, AddCurveRefusesBadKeysAndKeepsTheClip)
{
    AnimationClip clip("c");
    // Six floats are the right amount for two linear Position keys, so the first refusal can come
    // only from the order of the times.
    const std::vector<float> two = {0, 1}, backwards = {1, 0};
    EXPECT_THROW(clip.AddCurve("", CurveTarget::Position, Interpolation::Linear, backwards, std::vector<float>(6)),
                 std::invalid_argument);
    // Two rotation keys need 8 floats, four for each.
    EXPECT_THROW(clip.AddCurve("", CurveTarget::Rotation, Interpolation::Linear, two, std::vector<float>(6)),
                 std::invalid_argument);
    // Two spline keys of a three-float target need 2 * 3 * 3 = 18 floats, because the tangents
    // count too.
    EXPECT_THROW(clip.AddCurve("", CurveTarget::Scale, Interpolation::CubicSpline, two, std::vector<float>(6)),
                 std::invalid_argument);
    // A refused curve must leave nothing behind: no curve entry, no stray key times and no change
    // to the length.
    EXPECT_TRUE(clip.curves.empty());
    EXPECT_TRUE(clip.keyTimes.empty());
    EXPECT_EQ(clip.length, 0.0f);
}

TEST_F(AnimationTest, WrapModesAtTheEndOfTheClip)
{
    struct Case {
        AnimationWrapMode mode;
        float x;      // after 1.25 s of a 1 s clip moving x from 0 to 1
        bool playing; // still
    } cases[] = {
        {AnimationWrapMode::Once, 1.0f, false},
        {AnimationWrapMode::Loop, 0.25f, true},
        {AnimationWrapMode::PingPong, 0.75f, true},
        {AnimationWrapMode::ClampForever, 1.0f, true},
    };
    for (const Case& c : cases) {
        // Each round adds a clip under the same name, and the state then plays the newest one with
        // its own wrap mode.
        anim->AddClip(MoveX("move", {0, 1}, {0, 1}, c.mode));
        ASSERT_TRUE(anim->Play("move"));
        anim->Step(0.25f);
        EXPECT_NEAR(X(), 0.25f, 1e-6f);
        // The total is now 1.25 s. Loop wraps to 0.25, PingPong has turned and come back 0.25 to
        // 0.75, and the other two hold the end value; they differ only in whether the state still
        // counts as playing.
        anim->Step(1.0f);
        EXPECT_NEAR(X(), c.x, 1e-5f) << int(c.mode);
        EXPECT_EQ(anim->IsPlaying("move"), c.playing) << int(c.mode);
        // Stopping lets the next round's Play begin at time zero again.
        anim->Stop();
    }
    // Speed scales the clip's time; the component's mode serves clips with none.
    anim->AddClip(MoveX("slow", {0, 1}, {0, 1}, AnimationWrapMode::Default));
    anim->wrapMode = AnimationWrapMode::Loop;
    anim->Play("slow");
    // 2.5 s at half speed is 1.25 s of clip time, which Loop samples at 0.25.
    anim->GetState("slow")->speed = 0.5f;
    anim->Step(2.5f);
    EXPECT_NEAR(X(), 0.25f, 1e-5f);
    // Time() keeps counting over the passes; wrapping applies to the sampled position, not to this
    // value.
    EXPECT_NEAR(anim->GetState("slow")->Time(), 1.25f, 1e-6f);
}

TEST_F(AnimationTest, CrossFadeMovesTheWeightsLinearlyAndStopsTheOld)
{
    // Both clips hold a constant x, so any change in X() comes from the weights and not from clip
    // time.
    anim->AddClip(MoveX("a", {0, 1}, {2, 2}, AnimationWrapMode::Loop));
    anim->AddClip(MoveX("b", {0, 1}, {6, 6}, AnimationWrapMode::Loop));
    anim->Play("a");
    anim->Step(0.1f);
    EXPECT_NEAR(X(), 2.0f, 1e-6f);
    anim->CrossFade("b", 0.5f);
    AnimationState* a = anim->GetState("a");
    AnimationState* b = anim->GetState("b");
    // A 0.5 s fade in steps of 0.1 s moves the weight by 0.2 each step. After the first, x is 2 *
    // 0.8 + 6 * 0.2 = 2.8.
    const float expectedB[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    for (float wb : expectedB) {
        anim->Step(0.1f);
        EXPECT_NEAR(b->weight, wb, 1e-5f);
        // On the last step the old state is switched off, so its weight is no longer checked.
        if (wb < 1.0f) {
            EXPECT_NEAR(a->weight, 1.0f - wb, 1e-5f);
            EXPECT_NEAR(X(), 2.0f * (1 - wb) + 6.0f * wb, 1e-4f);
        }
    }
    EXPECT_FALSE(a->enabled);
    EXPECT_TRUE(b->enabled);
    EXPECT_NEAR(X(), 6.0f, 1e-5f);
}

TEST_F(AnimationTest, BlendFromRestAndHigherLayersTakeWeightFirst)
{
    bone->GetTransform().SetLocalPosition({1, 0, 0}); // the rest pose
    anim->AddClip(MoveX("base", {0, 1}, {3, 3}, AnimationWrapMode::Loop));
    anim->AddClip(MoveX("over", {0, 1}, {9, 9}, AnimationWrapMode::Loop));
    // Half a clip over the rest pose.
    anim->Blend("base", 0.5f, 0.0f);
    // Weight 0.5 leaves half unclaimed, and the rest pose fills it: 0.5 * 3 + 0.5 * 1 = 2.
    anim->Step(0.1f);
    EXPECT_NEAR(X(), 0.5f * 3 + 0.5f * 1, 1e-5f);
    // A layer above at weight 0.75 leaves a quarter to the layer below.
    anim->GetState("base")->weight = 1.0f;
    anim->GetState("over")->layer = 1;
    anim->Blend("over", 0.75f, 0.0f);
    anim->Step(0.1f);
    // 6.75 + 0.75 = 7.5. The base layer at weight 1 uses up the whole remaining quarter, so the
    // rest pose at x = 1 no longer contributes.
    EXPECT_NEAR(X(), 0.75f * 9 + 0.25f * 3, 1e-5f);
}

TEST_F(AnimationTest, QueuedCopyStartsWhenTheOthersFinishAndGoesWhenDone)
{
    anim->AddClip(MoveX("hit", {0, 0.5f}, {0, 1}, AnimationWrapMode::Once));
    anim->AddClip(MoveX("idle", {0, 0.5f}, {5, 5}, AnimationWrapMode::Once));
    anim->Play("hit");
    // Queuing makes a separate state under its own name instead of touching the "idle" state. The
    // clip count below stays at 2, since the copy is a state and not another clip.
    AnimationState* queued = anim->PlayQueued("idle");
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->name, "idle - Queued Clone");
    EXPECT_EQ(anim->GetClipCount(), 2);
    anim->Step(0.3f);
    EXPECT_FALSE(queued->enabled);
    EXPECT_TRUE(anim->IsPlaying("hit"));
    anim->Step(0.3f); // hit ends in this frame: the copy takes over
    EXPECT_FALSE(anim->IsPlaying("hit"));
    // The copy answers to its clip's name here, although its state is listed as "idle - Queued
    // Clone".
    EXPECT_TRUE(anim->IsPlaying("idle"));
    anim->Step(0.3f);
    EXPECT_NEAR(X(), 5.0f, 1e-6f);
    anim->Step(0.3f); // the copy ends and goes
    // The finished copy has been removed, so the queued pointer must not be used from here on.
    EXPECT_EQ(anim->GetState("idle - Queued Clone"), nullptr);
    EXPECT_EQ(anim->States().size(), 2u);
}

TEST_F(AnimationTest, FloatCurvesSetDeclaredFieldsAndMissingPathsWarnOnce)
{
    // The receiver sits on the bone because the float curve's path is "Bone".
    auto* receiver = bone->AddComponent<EventLog>();
    auto clip = MoveX("mixed", {0, 1}, {0, 1}, AnimationWrapMode::Loop);
    clip->AddFloatCurve("Bone", EventLog::TYPE_NAME, "level", Interpolation::Linear, std::vector<float>{0, 1},
                        std::vector<float>{10, 20});
    clip->AddCurve("Bone/Tail", CurveTarget::Position, Interpolation::Linear, std::vector<float>{0},
                   std::vector<float>{1, 1, 1});
    anim->AddClip(clip);
    anim->Play("mixed");
    // Two steps give the missing path two chances to warn, while the count below expects one
    // warning.
    anim->Step(0.5f);
    anim->Step(0.25f);
    // At 0.75 the field is 10 + 0.75 * (20 - 10) = 17.5. The curve whose path is missing does not
    // hold back the others.
    EXPECT_NEAR(receiver->level, 17.5f, 1e-5f);
    EXPECT_NEAR(X(), 0.75f, 1e-6f);
    EXPECT_EQ(log->Count(LogLevel::Warning), 1);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "clip 'mixed' animates 'Bone/Tail', which is not below it"));
}

TEST_F(AnimationTest, EventsFireOncePerPassAlsoWhenAFrameSkipsOrWraps)
{
    // Events are answered on the object carrying the Animation, so the receiver goes on root
    // rather than on the bone.
    auto* receiver = root->AddComponent<EventLog>();
    // In the ping-pong case 1.9 s pass in all: forward over all three events, then back from 1 to
    // 0.1. That meets "end" and "mid" again but stops short of "start".
    struct Case {
        const char* what;
        AnimationWrapMode mode;
        std::vector<float> frames;
        std::vector<std::string> expected;
    } cases[] = {
        {"small frames", AnimationWrapMode::Loop, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, {"start", "mid", "end", "start"}},
        // One frame over two and a half passes: each pass's events, in order.
        {"one long frame", AnimationWrapMode::Loop, {2.6f},
         {"start", "mid", "end", "start", "mid", "end", "start", "mid"}},
        // Back and forth: the turn's event once for each pass that meets it.
        {"ping-pong", AnimationWrapMode::PingPong, {1.2f, 0.7f}, {"start", "mid", "end", "end", "mid"}},
        // A clip that stops at its end still fires the end's event, once.
        {"once", AnimationWrapMode::Once, {0.7f, 0.7f, 0.7f}, {"start", "mid", "end"}},
    };
    for (const Case& c : cases) {
        auto clip = MoveX("steps", {0, 1}, {0, 1}, c.mode);
        // Events are added out of time order on purpose; the expected lists require them to fire
        // by time.
        clip->AddEvent({1.0f, "OnFrameEvent", "end"});
        clip->AddEvent({0.0f, "OnFrameEvent", "start"});
        clip->AddEvent({0.5f, "OnFrameEvent", "mid"});
        anim->AddClip(clip);
        receiver->seen.clear();
        anim->Play("steps");
        for (float dt : c.frames)
            anim->Step(dt);
        EXPECT_EQ(receiver->seen, c.expected) << c.what;
        anim->Stop();
    }
    // Setting the time jumps over the events between; Sample fires none.
    receiver->seen.clear();
    anim->Play("steps");
    // The last clip added is the Once case. Jumping to 0.6 passes "start" and "mid" silently, and
    // the later step to 0.7 still stops short of "end".
    anim->GetState("steps")->SetTime(0.6f);
    anim->Sample();
    EXPECT_TRUE(receiver->seen.empty());
    anim->Step(0.1f);
    EXPECT_TRUE(receiver->seen.empty());
}

TEST_F(AnimationTest, AnEventNoComponentAnswersIsLoggedOnce)
{
    auto clip = MoveX("c", {0, 1}, {0, 1}, AnimationWrapMode::Loop);
    clip->AddEvent({0.5f, "Nobody", ""});
    anim->AddClip(clip);
    anim->Play("c");
    // Eight steps of 0.3 s reach 2.4 s, so the event at 0.5 is met twice, at 0.5 and 1.5, but
    // logged once.
    for (int i = 0; i < 8; ++i)
        anim->Step(0.3f);
    EXPECT_EQ(log->Count(LogLevel::Warning), 1);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "AnimationEvent 'Nobody' of clip 'c' on Body has no receiver"));
}

TEST_F(AnimationTest, PlaysAutomaticallyAfterUpdateAndBeforeLateUpdate)
{
    // Setting the component's own clip is enough to start it; this test makes no call to Play.
    anim->clip = MoveX("auto", {0, 1}, {0, 1}, AnimationWrapMode::Loop);
    anim->AddClip(anim->clip);
    auto* watcher = root->AddComponent<Watcher>();
    watcher->bone = &bone->GetTransform();
    // Update sees the pose left by the frame before and LateUpdate the one just applied, so the
    // two lists are the same series shifted by one frame.
    Frames(3, 0.25);
    EXPECT_THAT(watcher->inUpdate, ::testing::ElementsAre(0.0f, 0.25f, 0.5f));
    EXPECT_THAT(watcher->inLate, ::testing::ElementsAre(0.25f, 0.5f, 0.75f));
    // A disabled component stops advancing.
    anim->SetEnabled(false);
    // Two more frames would have moved x on from 0.75 if the disabled component were still
    // stepping.
    Frames(2, 0.25);
    EXPECT_FLOAT_EQ(X(), 0.75f);
}

} // namespace
