// Keyed curves and colour gradients as values: a field of either type reads
// back as a copy, so a script changes one and assigns it again.
//   local c = KeyedCurve.New({{0, 0, 0, 2}, {1, 1, 2, 0}})   -- time, value, in, out
//   c.postWrapMode = CurveWrapMode.Loop
//   flow.ScaleCurve = c
//   local g = ColorGradient.New({0, 1}, {Color.red, Color.blue})
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/core/Gradient.h"
#include "engine/core/KeyedCurve.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace LuaRT::bind {

namespace {

using Engine::CurveKey;
using Engine::KeyedCurve;

// Gives scripts keyed curves and colour gradients: the helpers turn script input into engine
// values, and BindCurves registers the enums and classes that call them. Lists of numbers pass
// through KeyOf into CurveKey values, which NewCurve hands to the KeyedCurve constructor. Scripts
// number keys from 1 and the engine from 0, so KeyIndex converts on the way in, and AddKey and
// MoveKey add 1 on the way out. A wrong key shape, key index or list length throws before a curve
// or gradient is built or changed.
CurveKey KeyOf(const std::vector<float>& k, std::size_t index)
{
    // This test has to come first, because k[0] and k[1] are read without a bounds check below.
    // {0.5, 1} and {0.5, 1, 2, 0} pass; three numbers are refused, since a single tangent does not
    // say which side it belongs to.
    if (k.size() != 2 && k.size() != 4)
        throw std::invalid_argument("KeyedCurve.New: key " + std::to_string(index + 1) +
                                    " must be {time, value} or {time, value, inTangent, outTangent}");
    // A two-number key gets flat tangents: {0.5, 1} becomes time 0.5, value 1, in 0, out 0.
    CurveKey key{k[0], k[1], k.size() == 4 ? k[2] : 0.0f, k.size() == 4 ? k[3] : 0.0f};
    // NaN compares false with any number, so a key whose time is NaN would have no place in an
    // order by time.
    if (!std::isfinite(key.time) || !std::isfinite(key.value))
        throw std::invalid_argument("KeyedCurve.New: key " + std::to_string(index + 1) + " has a time or value that is not a finite number");
    return key;
}

KeyedCurve NewCurve(std::optional<std::vector<std::vector<float>>> keys)
{
    // No argument and an empty list both end in a curve without keys. The keys go on in the order
    // the script gave, and the first bad one throws out of the loop before a curve exists.
    std::vector<CurveKey> list;
    if (keys)
        for (std::size_t i = 0; i < keys->size(); ++i)
            list.push_back(KeyOf((*keys)[i], i));
    return KeyedCurve(std::move(list));
}

std::size_t KeyIndex(const KeyedCurve& c, int i)
{
    // With three keys, 1 gives 0 and 3 gives 2, while 0 and 4 throw. The test for i < 1 is needed
    // besides the other: 0 would pass the upper bound and then wrap to a huge index in the
    // subtraction. On an empty curve no index passes.
    if (i < 1 || std::size_t(i) > c.Length())
        throw std::out_of_range("key index " + std::to_string(i) + " out of range (1 to " + std::to_string(c.Length()) + ")");
    return std::size_t(i - 1);
}

} // namespace

void BindCurves(State& state)
{
    using namespace Engine;
    Enum(state, "CurveWrapMode", "What a keyed curve does before its first and after its last key.")
        .Value("Clamp", "Holds the first or the last value.", CurveWrapMode::Clamp)
        .Value("Loop", "Repeats the keyed span.", CurveWrapMode::Loop)
        .Value("PingPong", "Runs the keyed span back and forth.", CurveWrapMode::PingPong);
    Class<KeyedCurve>(state, "KeyedCurve",
                      "A curve through keys (time, value, in and out tangents as slopes per unit of time), Hermite "
                      "between keys; a field of this type reads back as a copy.")
        .Static("New", "A curve through keys {time, value} or {time, value, inTangent, outTangent}, in any order (none: empty).", &NewCurve)
        .Static("Linear", "A straight line from (t0, v0) to (t1, v1).", &KeyedCurve::Linear)
        .Static("EaseInOut", "From (t0, v0) to (t1, v1) with flat ends.", &KeyedCurve::EaseInOut)
        .Method("Evaluate", "The value at time, with the wrap modes outside the keys.", &KeyedCurve::Evaluate)
        .Method("AddKey", "Adds a key (tangents default to 0) and returns its index from 1, or 0 when a key sits at that time already.",
                [](KeyedCurve& c, float time, float value, std::optional<float> in, std::optional<float> out) {
                    if (!std::isfinite(time) || !std::isfinite(value))
                        throw std::invalid_argument("KeyedCurve.AddKey: time and value must be finite numbers");
                    // The engine's answer counts from 0, so its -1 for a time already taken
                    // becomes the 0 that scripts test for, and a key that lands in first place
                    // returns 1.
                    return c.AddKey(CurveKey{time, value, in.value_or(0.0f), out.value_or(0.0f)}) + 1;
                })
        .Method("MoveKey", "Replaces key i (from 1) with time, value, inTangent, outTangent; returns its new index, or 0 when another key sits at that time.",
                [](KeyedCurve& c, int i, float time, float value, std::optional<float> in, std::optional<float> out) {
                    // KeyIndex throws on a bad i before the curve is touched. The key is replaced
                    // as a whole, so tangents left out become 0 and do not keep their old values.
                    // Scripts should go on with the returned index, as a new time can change the
                    // key's place.
                    return c.MoveKey(KeyIndex(c, i), CurveKey{time, value, in.value_or(0.0f), out.value_or(0.0f)}) + 1;
                })
        .Method("RemoveKey", "Removes key i (from 1).", [](KeyedCurve& c, int i) { c.RemoveKey(KeyIndex(c, i)); })
        .Method("GetKey", "Key i (from 1): time, value, inTangent, outTangent.", [](const KeyedCurve& c, int i) {
            const CurveKey& k = c[KeyIndex(c, i)];
            // make_tuple copies the four numbers out of the reference, so what the script holds
            // does not follow later changes to the curve.
            return std::make_tuple(k.time, k.value, k.inTangent, k.outTangent);
        })
        .Property("length", "The number of keys.", [](const KeyedCurve& c) { return int(c.Length()); })
        .Property("preWrapMode", "CurveWrapMode before the first key.", &KeyedCurve::PreWrapMode, &KeyedCurve::SetPreWrapMode)
        .Property("postWrapMode", "CurveWrapMode after the last key.", &KeyedCurve::PostWrapMode, &KeyedCurve::SetPostWrapMode);

    // With red at 0 and blue at 1, time 0.5 gives an even mix under Blend and plain blue under
    // Fixed.
    Enum(state, "GradientMode", "How a colour gradient goes from key to key.")
        .Value("Blend", "Blends linearly between neighbouring keys.", GradientMode::Blend)
        .Value("Fixed", "Takes the colour of the next key.", GradientMode::Fixed);
    Class<Gradient>(state, "ColorGradient", "Colour keys over 0 to 1; a field of this type reads back as a copy.")
        .Static("New", "A gradient with a key at each of times (any order) of the colour at the same place of colors; mode: GradientMode (Blend).",
                [](std::optional<std::vector<float>> times, std::optional<std::vector<Color>> colors,
                   std::optional<GradientMode> mode) {
                    const std::size_t n = times ? times->size() : 0;
                    // A missing list counts as length 0, so New() gives a gradient without keys
                    // and New({0, 1}) throws. Past this test colors is known to hold a value
                    // whenever the loop runs, which is what makes (*colors)[i] valid.
                    if (n != (colors ? colors->size() : 0))
                        throw std::invalid_argument("ColorGradient.New: as many colours as times are needed");
                    std::vector<GradientKey> list;
                    for (std::size_t i = 0; i < n; ++i)
                        list.push_back(GradientKey{(*times)[i], (*colors)[i]});
                    return Gradient(std::move(list), mode.value_or(GradientMode::Blend));
                })
        .Method("Evaluate", "The colour at time.", &Gradient::Evaluate)
        .Method("GetKey", "Key i (from 1): time, colour.", [](const Gradient& g, int i) {
            // The same rule as KeyIndex, written out again because that helper takes a KeyedCurve.
            if (i < 1 || std::size_t(i) > g.Keys().size())
                throw std::out_of_range("key index " + std::to_string(i) + " out of range");
            const GradientKey& k = g.Keys()[std::size_t(i - 1)];
            return std::make_tuple(k.time, k.color);
        })
        .Property("length", "The number of keys.", [](const Gradient& g) { return int(g.Keys().size()); })
        .Property("mode", "GradientMode.", &Gradient::Mode, &Gradient::SetMode);
}

} // namespace LuaRT::bind
