// Curves: the point list, the spline through the control points and its end
// segments, length and direction; the follower's easing, look and roll.
#include "../engine/EngineFixture.h"

#include "cutscene/Curve.h"
#include "engine/assets/Template.h"
#include "engine/core/Rotation.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/spline.hpp>

#include <gtest/gtest.h>

#include <limits>

using namespace KWFramework;
using Engine::SceneObject;
using Engine::Vector3;

namespace {

// Compares axis by axis, so a failure names the axis that is off. The default tolerance suits
// positions of a few units; callers pass a tighter or looser one where the arithmetic calls for
// it.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Builds its curves by hand and asks for the point list directly, so the tests in this fixture can
// query a curve without running a frame first.
class CurveTest : public EngineTest {
protected:
    // A curve object at `origin` with children at the given local positions.
    Curve* MakeCurve(std::vector<Vector3> at, Vector3 origin = Vector3(0.0f), std::vector<std::string> names = {})
    {
        auto* root = SceneObject::Create("path");
        root->GetTransform().SetPosition(origin);
        // Each child is parented without keeping its world place and then given a local position,
        // so `origin` shifts the whole path. When `names` is shorter than `at`, the remaining
        // children are called "p".
        for (std::size_t i = 0; i < at.size(); ++i) {
            auto* p = SceneObject::Create(i < names.size() ? names[i] : "p");
            p->GetTransform().SetParent(&root->GetTransform(), false);
            p->GetTransform().SetLocalPosition(at[i]);
        }
        auto* c = root->AddComponent<Curve>();
        // The children must be in place before this call, because the list is built from them.
        c->UpdatePoints();
        return c;
    }
};

TEST_F(CurveTest, ThreeChildrenPassThroughEveryPointAndAreRenamed)
{
    const Vector3 a(0, 0, 0), b(4, 2, 0), c(8, 0, 3);
    // The root is moved off the origin so that world and local answers differ by (10, 0, 0).
    // "Point9" already looks like a point name, yet it has to become "Point3" like the others.
    Curve* curve = MakeCurve({a, b, c}, Vector3(10, 0, 0), {"start", "mid", "Point9"});
    // Three children give five entries, because the first and the last are each listed twice. That
    // gives the first and last segments the outer control points they need.
    ASSERT_EQ(curve->pointsLength, 5);
    const char* names[] = {"Point1", "Point1", "Point2", "Point3", "Point3"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(curve->points[std::size_t(i)]->GetSceneObject().Name(), names[i]) << i;
    const Vector3 o(10, 0, 0);
    ExpectNear(curve->GetPosition(0.0f), a + o);
    ExpectNear(curve->GetPosition(0.5f), b + o);
    ExpectNear(curve->GetPosition(1.0f), c + o);
    ExpectNear(curve->GetPosition(-3.0f), a + o); // clamped
    ExpectNear(curve->GetPosition(0.5f, false), b);
    // Between the points, and on the end segments whose outer control point
    // repeats the end: the same spline as GLM's over the same four points.
    for (float pos : {0.1f, 0.25f, 0.4f, 0.6f, 0.9f}) {
        SCOPED_TRACE(pos);
        const Vector3 p[] = {a, a, b, c, c};
        // Five entries make two segments, so 0.6 becomes u = 1.2: segment 1 at t = 0.2, over the
        // control points a, b, c, c.
        const float u = pos * 2.0f;
        const int k = std::min(int(u), 1);
        ExpectNear(curve->GetPosition(pos, false), glm::catmullRom(p[k], p[k + 1], p[k + 2], p[k + 3], u - float(k)));
        ExpectNear(Curve::Interpolate(p, pos), curve->GetPosition(pos, false));
    }
    // Interpolate does not double the ends itself. Three bare points hold no run of four control
    // points, so the answer is the zero vector rather than b, and an empty list gives the same.
    EXPECT_EQ(Curve::Interpolate(std::vector<Vector3>{a, b, c}, 0.5f), Vector3(0.0f));
    EXPECT_EQ(Curve::Interpolate({}, 1.0f), Vector3(0.0f));
}

TEST(CurveSpline, MeetsEachControlPointExactlyAndTakesNaNAsTheStart)
{
    // Coordinates whose sums round: a spline that only nearly reaches the
    // end of a segment leaves a follower short of its last point.
    const Vector3 c0(0.1f, -7.3f, 1e3f), c1(3.7f, 0.3f, -2.9f), c2(-1.1f, 5.9f, 0.7f), c3(9.3f, 2.2f, 13.1f);
    // Six entries with doubled ends make three segments, which puts the inner control points at
    // one third and two thirds.
    const std::vector<Vector3> p = {c0, c0, c1, c2, c3, c3};
    const struct {
        float pos;
        Vector3 at;
    } cases[] = {{0.0f, c0}, {1.0f / 3.0f, c1}, {2.0f / 3.0f, c2}, {1.0f, c3}, {-1.0f, c0}, {7.0f, c3},
                 {std::numeric_limits<float>::quiet_NaN(), c0}};
    // The comparison is exact, without a tolerance. Positions outside 0 to 1 are held at the ends.
    // NaN needs care of its own: it fails every ordered comparison, so an ordinary clamp lets it
    // through, and converting it to an integer segment index is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(Curve::Interpolate(p, c.pos), c.at) << c.pos;
    // Inside a segment it is GLM's spline over the same four points.
    const float t = 0.3f;
    // The position (2 + 0.3) / 3 falls in the last segment at t = 0.3, whose control points are
    // entries 2 to 5: c1, c2, c3 and the repeated c3.
    const Vector3 expected = glm::catmullRom(c1, c2, c3, c3, t);
    ExpectNear(Curve::Interpolate(p, (2.0f + t) / 3.0f), expected, 1e-5f);
}

TEST_F(CurveTest, NoChildrenGainsPointZeroAtTheOrigin)
{
    // UpdatePoints creates the missing child itself. It sits at the curve's own place, so every
    // position answers (1, 2, 3) in world space and the length is 0.
    Curve* curve = MakeCurve({}, Vector3(1, 2, 3));
    ASSERT_EQ(curve->GetTransform().ChildCount(), 1u);
    auto& point = curve->GetTransform().GetChild(0)->GetSceneObject();
    // The list is that one point twice, so it is neither a middle entry nor
    // renamed.
    EXPECT_EQ(point.Name(), "Point0");
    EXPECT_NE(point.GetComponent<CurvePoint>(), nullptr);
    EXPECT_EQ(curve->pointsLength, 2);
    for (float pos : {0.0f, 0.3f, 1.0f})
        ExpectNear(curve->GetPosition(pos), Vector3(1, 2, 3));
    EXPECT_EQ(curve->GetLength(true), 0.0f);
}

TEST_F(CurveTest, PointListRebuildsOnlyWhenAskedOrChanged)
{
    Curve* curve = MakeCurve({{0, 0, 0}, {1, 0, 0}});
    auto* extra = SceneObject::Create("late");
    extra->GetTransform().SetParent(&curve->GetTransform(), false);
    extra->GetTransform().SetLocalPosition({2, 0, 0});
    curve->UpdatePoints();
    // The list had four entries for two children. The changed child count is enough to rebuild it,
    // without setting refreshPoints.
    EXPECT_EQ(curve->pointsLength, 5);
    EXPECT_EQ(extra->Name(), "Point3");
    // Same count: kept until asked.
    extra->GetTransform().SetSiblingIndex(0);
    curve->UpdatePoints();
    // The reordered child is now first among the siblings, but entry 1 still refers to the old
    // first child, which has become sibling 1.
    EXPECT_EQ(curve->points[1].Get(), curve->GetTransform().GetChild(1));
    curve->refreshPoints = true;
    curve->UpdatePoints();
    // The request is used up by the rebuild, so later calls go back to comparing counts. The
    // rebuild also renames by the new order, turning "Point3" into "Point1".
    EXPECT_FALSE(curve->refreshPoints);
    EXPECT_EQ(curve->points[1].Get(), &extra->GetTransform());
    EXPECT_EQ(extra->Name(), "Point1");
}

TEST_F(CurveTest, LengthDirectionAndDestroyedPoints)
{
    Curve* curve = MakeCurve({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}});
    // The length is the sum of the straight distances between points, 3 + 4 = 7. The spline bends
    // around the corner and would measure longer.
    EXPECT_NEAR(curve->GetLength(true), 7.0f, 1e-5f);
    curve->GetTransform().SetLocalScale({2, 2, 2});
    // The flag chooses world or local measure: a scale of 2 doubles the first to 14 and leaves the
    // second at 7. The scale changed after the list was built, so the points are read afresh.
    EXPECT_NEAR(curve->GetLength(true), 14.0f, 1e-4f);
    EXPECT_NEAR(curve->GetLength(false), 7.0f, 1e-4f);
    curve->GetTransform().SetLocalScale({1, 1, 1});
    // The directions are those of the first leg (+x) and the last (+y). The wide tolerance leaves
    // room for the spline's slight bend close to its ends.
    ExpectNear(curve->GetForwardNormal(0.0f, 0.01f, true), {1, 0, 0}, 1e-2f);
    ExpectNear(curve->GetForwardNormal(0.999f, 0.01f, true), {0, 1, 0}, 1e-2f);

    // The list is not rebuilt here, so it still refers to the destroyed middle point. Length and
    // position then fall back to zero, and since zero can also be a genuine answer, the logged
    // error is what tells the two apart.
    Engine::DestroyImmediate(&curve->GetTransform().GetChild(1)->GetSceneObject());
    EXPECT_EQ(curve->GetLength(true), 0.0f);
    EXPECT_EQ(curve->GetPosition(0.5f), Vector3(0.0f));
    EXPECT_TRUE(log->Contains(Engine::LogLevel::Error, "destroyed"));
}

// A follower on a straight path along x from 0 to 20 that takes 2 seconds. The tests call its
// update methods themselves, which lets them choose the time exactly.
class FollowCurveTest : public CurveTest {
protected:
    void SetUp() override
    {
        CurveTest::SetUp();
        curve = MakeCurve({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
        actor = SceneObject::Create("actor");
        follow = actor->AddComponent<FollowCurve>();
        follow->curve = curve;
        follow->time = 2.0f;
    }
    Vector3 Forward() const { return actor->GetTransform().Rotation() * Vector3(0, 0, 1); }
    Curve* curve = nullptr;
    SceneObject* actor = nullptr;
    FollowCurve* follow = nullptr;
};

TEST_F(FollowCurveTest, EasingHoldsAtTheEndBeyondTheTime)
{
    // Both keys have flat tangents, so the easing is symmetric and gives half of 0.8 at its
    // middle. One second of two therefore lands at 0.4.
    follow->animCurve = Engine::KeyedCurve{{0, 0, 0, 0}, {1, 0.8f, 0, 0}}; // ends at 0.8
    follow->UpdateCurve(1.0f);
    EXPECT_NEAR(follow->position, 0.4f, 1e-5f);
    follow->UpdateCurve(50.0f);
    EXPECT_NEAR(follow->position, 0.8f, 1e-5f);
    // The path's doubled ends are written out here. Position 0.8 is not simply x = 16: the
    // repeated end point bends the pace, and the spline gives 16.72.
    const Vector3 list[] = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0, 0}};
    ExpectNear(actor->GetTransform().Position(), Curve::Interpolate(list, 0.8f));
}

TEST_F(FollowCurveTest, LooksAlongThePathWithRollButNotAtTheEnd)
{
    follow->lookAtDirection = true;
    follow->roll = 30.0f;
    follow->UpdateCurve(0.5f);
    // Roll turns about the viewing direction, so it leaves the forward vector alone and shows up
    // only in the z angle.
    ExpectNear(Forward(), {1, 0, 0}, 1e-3f);
    EXPECT_NEAR(actor->GetTransform().LocalEulerAngles().z, 30.0f, 1e-3f);

    // At the end: placed, but neither turned nor rolled back.
    actor->GetTransform().SetRotation(Engine::Euler(0, 0, 5));
    // The 5 degrees set beforehand differ from both no roll and the configured 30, so a rotation
    // written at the end would show.
    follow->UpdateCurve(2.0f);
    ExpectNear(actor->GetTransform().Position(), {20, 0, 0});
    EXPECT_NEAR(actor->GetTransform().LocalEulerAngles().z, 5.0f, 1e-3f);
    ExpectNear(Forward(), {0, 0, 1}, 1e-4f);
}

TEST_F(FollowCurveTest, TargetWinsAndSoftLookTurnsPartway)
{
    auto* target = SceneObject::Create("target");
    target->GetTransform().SetPosition({0, 0, 10});
    follow->lookAtDirection = true;
    // The path leads along +x and the target lies along +z, so the forward vector shows which of
    // the two was followed.
    follow->lookAtTarget = &target->GetTransform();
    follow->UpdateCurve(0.0f);
    ExpectNear(Forward(), {0, 0, 1}, 1e-4f);

    follow->softLook = true;
    follow->lookStrength = 2.0f;
    target->GetTransform().SetPosition({10, 0, 0}); // now to the right
    actor->GetTransform().SetPosition({0, 0, 0});
    // UpdateLook takes its step from the engine clock, so the frame length has to be set first.
    // Half of the 90 degrees from +z to +x is 45, hence the two equal components.
    Engine::FrameLoop::Step(0.25); // lookStrength x dt = 0.5: halfway
    follow->UpdateLook();
    ExpectNear(Forward(), Vector3(std::sqrt(0.5f), 0, std::sqrt(0.5f)), 1e-4f);
}

TEST_F(FollowCurveTest, PresetsAndTheirRange)
{
    auto* other = MakeCurve({{0, 5, 0}, {0, 6, 0}});
    follow->curveConfigs.resize(2);
    follow->curveConfigs[1].curve = other;
    follow->curveConfigs[1].time = 4.0f;
    // A position other than 0 makes it visible that a rejected index leaves the playback
    // untouched, while a valid one rewinds it.
    follow->position = 0.7f;
    follow->Play(-1);
    follow->Play(2);
    EXPECT_TRUE(log->Contains(Engine::LogLevel::Warning, "Play Curve Index Out Of Range:-1"));
    EXPECT_TRUE(log->Contains(Engine::LogLevel::Warning, "Play Curve Index Out Of Range:2"));
    EXPECT_EQ(follow->curve.Get(), curve);
    EXPECT_EQ(follow->position, 0.7f);
    follow->Play(1);
    EXPECT_EQ(follow->curve.Get(), other);
    EXPECT_EQ(follow->time, 4.0f);
    EXPECT_EQ(follow->position, 0.0f);
    // Playing a preset copies its curve even when that is null, so the earlier curve does not
    // linger.
    follow->Play(0); // the first, empty preset
    EXPECT_EQ(follow->curve.Get(), nullptr);
    follow->UpdateCurve(1.0f); // no curve: stays where it is
    EXPECT_EQ(actor->GetTransform().Position(), Vector3(0.0f));
}

TEST_F(CurveTest, PresetsComeFromATemplateAndFollowItsClones)
{
    // The template names its components by type, so both types are registered before it is parsed.
    Engine::ComponentRegistry::Register<Curve>();
    Engine::ComponentRegistry::Register<FollowCurve>();
    auto scene = Engine::Template::Parse(R"({"name": "Stage", "children": [
        {"name": "Low", "components": [{"type": "Curve"}],
         "children": [{"name": "a"}, {"name": "b", "position": [0, 2, 0]}]},
        {"name": "High", "position": [5, 0, 0], "components": [{"type": "Curve"}],
         "children": [{"name": "a"}, {"name": "b", "position": [0, 0, 4]}]},
        {"name": "Actor", "components": [{"type": "FollowCurve", "fields": {"curveConfigs": [
            {"curve": "Low"},
            {"curve": "High", "time": 2, "softLook": true, "lookStrength": 3, "lookAtTarget": "Low/b",
             "animCurve": {"keys": [[0, 0], [1, 0.5]]}}]}}]}]})",
                                         "Stage", "test");
    ASSERT_TRUE(scene);
    SceneObject* stage = scene->Instantiate();
    Frames(1); // the curves build their point lists
    // A clone of curves that have started takes their point lists along.
    SceneObject* copy = SceneObject::Clone(*stage);
    Frames(1);
    // Every lookup starts at the root being checked, so the clone passes only if its references
    // lead to its own objects and not to those of the original stage.
    for (SceneObject* root : {stage, copy}) {
        const auto find = [&](const char* path) { return &root->GetTransform().Find(path)->GetSceneObject(); };
        auto* follow = find("Actor")->GetComponent<FollowCurve>();
        ASSERT_EQ(follow->curveConfigs.size(), 2u);
        EXPECT_EQ(follow->curveConfigs[0].curve.Get(), find("Low")->GetComponent<Curve>());
        EXPECT_EQ(follow->curveConfigs[0].time, 1.0f) << "members the file leaves out keep their defaults";
        follow->Play(1);
        EXPECT_EQ(follow->curve.Get(), find("High")->GetComponent<Curve>());
        // The template said "Low/b", but the first frame renamed that child. The reference holds
        // on to the object, so the new name does not break it.
        EXPECT_EQ(follow->lookAtTarget.Get(), &find("Low/Point2")->GetTransform()) << "the curve renamed its points";
        EXPECT_TRUE(follow->softLook);
        EXPECT_EQ(follow->lookStrength, 3.0f);
        // Two seconds is the preset's full time, where its easing ends at 0.5. Half way between
        // (5, 0, 0) and (5, 0, 4) is (5, 0, 2).
        follow->UpdateCurve(2.0f); // the easing ends half way along the path
        ExpectNear(find("Actor")->GetTransform().Position(), {5, 0, 2});
    }
}

} // namespace
