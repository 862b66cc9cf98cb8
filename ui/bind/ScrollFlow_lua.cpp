// UI_Control_ScrollFlow: the carousel.
//   local flow = go:GetComponent("UI_Control_ScrollFlow")
//   flow:SetCurve("PositionCurve", {0, 0, 1, 1})      -- time, value pairs
//   flow:Refresh()
//   flow.luaFunc = function(moved) if moved then print("wrapped", moved.gameObject.name) end end
//   flow:ToNext() ; local id = flow:AddMoveEnd(function(item) end) ; flow:RemoveMoveEnd(id)
#include "ui/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "luart/Binder.h"
#include "ui/ScrollFlow.h"

#include <stdexcept>

namespace KWFramework::bind {

// Binds the item class before the carousel, whose Items, Current and moveItem hand items to
// scripts. The curve and callback entries are lambdas because they convert script values into the
// carousel's own types before storing them.
void BindScrollFlow(LuaRT::State& state)
{
    using F = UI_Control_ScrollFlow;
    using I = UI_Control_ScrollFlow_Item;
    // Writing v only stores the number, and the item moves on screen when Refresh is called. Drag
    // does both in one call.
    LuaRT::Class<I>(state, "UI_Control_ScrollFlow_Item", "An item of a carousel with its value v.")
        .Base<Engine::Component>()
        .Field("v", "0 the left edge, 0.5 the centre, 1 the right edge.", &I::v)
        .Field("sv", "The last scale.", &I::sv)
        .Method("Init", "Joins the carousel.", &I::Init)
        .Method("Drag", "Moves v and shows it.", &I::Drag)
        .Method("Refresh", "Shows v: position, scale and opacity.", &I::Refresh)
        .Method("setIndex", "Stores a number for the script.", &I::setIndex)
        .Method("getIndex", "The number stored.", &I::getIndex);
    // v is measured in carousel widths: with Width at 500, a drag of 50 pixels moves v by 0.1.
    // Items is returned by value, so reordering the list in a script leaves the carousel's order
    // alone. The ids from AddMoveEnd and AddMoveing travel as doubles, which hold integers exactly
    // up to 2^53, and are cast back on removal. Each id belongs to the list that issued it, so a
    // MoveEnd id must not be given to RemoveMoveing.
    LuaRT::Class<F>(state, "UI_Control_ScrollFlow", "A cover-flow carousel, endless with five or more items.")
        .Base<Engine::Component>()
        .Property("Rect", "The container whose children are the items.", [](const F& f) { return f.Rect.Get(); },
                  [](F& f, Engine::SceneObject* o) { f.Rect = o; })
        .Property("Items", "The items in order of increasing v.", [](const F& f) { return f.Items; })
        .Field("Width", "x extent: a drag of Width pixels moves v by 1.", &F::Width)
        .Field("MaxScale", "Scale at a scale-curve value of 1.", &F::MaxScale)
        .Field("StartValue", "v of the first item after Refresh.", &F::StartValue)
        .Field("AddValue", "Spacing of neighbouring items in v.", &F::AddValue)
        .Field("VMin", "Left end of the visible range of v.", &F::VMin)
        .Field("VMax", "Right end of the visible range of v.", &F::VMax)
        .Field("_anim_speed", "Glide speed in v per second.", &F::_anim_speed)
        .Property("_anim", "Whether a glide is running.", [](const F& f) { return f._anim; })
        .Property("Current", "The item at or just left of the centre, or nil.", [](const F& f) { return f.Current; })
        .Property("moveItem", "The item that wrapped last, or nil.", [](const F& f) { return f.moveItem; })
        .Method("SetCurve", "Sets PositionCurve, ScaleCurve or ApaCurve from time, value pairs.",
                [](F& f, const std::string& name, std::vector<float> pairs) {
                    // Checked before anything is built, so a bad list leaves the present curves as
                    // they were. One pair is the least accepted; an odd count would leave a time
                    // without its value.
                    if (pairs.size() < 2 || pairs.size() % 2 != 0)
                        throw std::invalid_argument("a curve takes time, value pairs");
                    std::vector<Engine::CurveKey> keys;
                    // Takes two numbers a step: {0, 0, 0.5, 1, 1, 0} gives three keys, (0, 0),
                    // (0.5, 1) and (1, 0). Keys keep the order of the list, as nothing is sorted
                    // here.
                    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
                        keys.push_back({pairs[i], pairs[i + 1], 0, 0});
                    Engine::KeyedCurve curve(std::move(keys));
                    // The name must match exactly, including case. The chosen curve is replaced as
                    // a whole, and an unknown name throws without touching any of the three.
                    if (name == "PositionCurve")
                        f.PositionCurve = std::move(curve);
                    else if (name == "ScaleCurve")
                        f.ScaleCurve = std::move(curve);
                    else if (name == "ApaCurve")
                        f.ApaCurve = std::move(curve);
                    else
                        throw std::invalid_argument("no curve named '" + name + "'");
                })
        .Method("Refresh", "Builds the item list from the container's children.", &F::Refresh)
        .Method("Clear", "Removes every item.", &F::Clear)
        .Method("ToNext", "Glides one item on.", &F::ToNext)
        .Method("ToBefore", "Glides one item back.", &F::ToBefore)
        .Method("AnimToEnd", "Glides by k in v.", &F::AnimToEnd)
        .Method("ToLaster", "Moves the item to the end.", &F::ToLaster)
        .Method("getCurValue", "The v change of the last drag event.", &F::getCurValue)
        .Method("getMoveItem", "The object of the item that wrapped last, or nil.", &F::getMoveItemObject)
        .Method("AddMoveEnd", "function(item) when a refresh or glide ends; returns an id.",
                [](F& f, std::function<void(I*)> fn) { return double(f.MoveEnd.Add(std::move(fn))); })
        .Method("RemoveMoveEnd", "Removes a MoveEnd function by id.", [](F& f, double id) { return f.MoveEnd.Remove(std::uint64_t(id)); })
        .Method("AddMoveing", "function() on every drag event; returns an id.",
                [](F& f, std::function<void()> fn) { return double(f.Moveing.Add(std::move(fn))); })
        .Method("RemoveMoveing", "Removes a Moveing function by id.", [](F& f, double id) { return f.Moveing.Remove(std::uint64_t(id)); })
        .Property("luaFunc", "function(moved) when a glide ends, function() on drags (reads: whether set).",
                  [](const F& f) { return bool(f.luaFunc); },
                  [](F& f, LuaRT::Function fn) {
                      // Assigning nil has to empty both slots. Wrapping an empty function in the
                      // lambdas below would make luaFunc read as set and would call nothing.
                      if (!fn) {
                          f.luaFunc = {};
                          return;
                      }
                      // One script function serves both call forms, so each lambda keeps its own
                      // copy of fn and the two are always set together.
                      f.luaFunc.withItem = [fn](I* item) {
                          // A null item is still passed as an argument, so the script function
                          // gets one argument when a glide ends and none on a drag. A named
                          // parameter reads as nil in both cases, so the script must test it
                          // before using the item.
                          if (item)
                              fn.Call(item);
                          else
                              fn.Call(nullptr);
                      };
                      f.luaFunc.withNothing = [fn] { fn.Call(); };
                  });
    // Adds no members of its own, so scripts see only what Component offers.
    LuaRT::Class<testrefsh>(state, "testrefsh", "A sample that refreshes its carousel when it starts.").Base<Engine::Component>();
}

} // namespace KWFramework::bind
