#pragma once
// UI_Control_ScrollFlow: a horizontal carousel where the item at the centre
// is largest and opaque and the others shrink and fade toward the sides.
// Each item has one number v (0 the left edge, 0.5 the centre, 1 the right
// edge) that three curves map to its x position, scale and opacity. Drags
// move every v; a released drag glides until an item sits at a slot; with
// five or more items the row is endless.
#include "engine/core/KeyedCurve.h"
#include "engine/core/Math.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "ui/CallBack.h"

#include <functional>
#include <vector>

namespace KWFramework {

class UI_Control_ScrollFlow;

class UI_Control_ScrollFlow_Item : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "UI_Control_ScrollFlow_Item";
    static void Declare(Engine::ComponentDeclaration<UI_Control_ScrollFlow_Item>& d);

    Engine::Handle<UI_Control_ScrollFlow> parent;
    Engine::Handle<Engine::UIRect> rect;
    Engine::ObjectRef img;
    std::vector<Engine::ObjectRef> imgList;
    std::vector<Engine::ObjectRef> txtList;
    float v = 0;
    Engine::Vector3 p{0.0f};
    Engine::Vector3 s{1.0f};
    float sv = 0;
    Engine::Color color{1, 1, 1, 1};
    int itemIndex = 0;

    void Init(UI_Control_ScrollFlow* flow);
    void Drag(float value);
    void Refresh();
    void setIndex(int index) { itemIndex = index; }
    int getIndex() const { return itemIndex; }

protected:
    // A destroyed item leaves its carousel's lists at once.
    void OnDestroy() override;
};

class UI_Control_ScrollFlow : public Engine::UIBehaviour,
                              public Engine::IBeginDragHandler,
                              public Engine::IDragHandler,
                              public Engine::IEndDragHandler {
public:
    static constexpr const char* TYPE_NAME = "UI_Control_ScrollFlow";
    static void Declare(Engine::ComponentDeclaration<UI_Control_ScrollFlow>& d);
    using Item = UI_Control_ScrollFlow_Item;

    Engine::ObjectRef Rect;
    std::vector<Item*> Items;
    float Width = 1024;
    float MaxScale = 0;
    float StartValue = 0.5f;
    float AddValue = 0.2f;
    float VMin = 0.1f, VMax = 0.9f;
    Engine::KeyedCurve PositionCurve, ScaleCurve, ApaCurve;
    float v = 0;
    std::vector<Item*> GotoFirstItems, GotoLaserItems;
    Engine::Vector2 start_point{0.0f};
    Engine::Vector2 add_vect{0.0f};
    CallBack<Item*> MoveEnd;
    CallBack<> Moveing;
    std::vector<Engine::Transform*> ItemsOld;
    std::vector<Item*> SortValues;
    int index = 0;
    bool _anim = false;
    float AddV = 0, Vk = 0, CurrentV = 0, Vtotal = 0, VT = 0;
    float _anim_speed = 1.0f;
    Item* Current = nullptr;
    // The script function: told the item that wrapped last when a glide
    // ends, and told nothing on every drag event.
    struct ScriptFunction {
        std::function<void(Item*)> withItem;
        std::function<void()> withNothing;
        explicit operator bool() const { return bool(withItem) || bool(withNothing); }
    } luaFunc;
    Item* moveItem = nullptr;

    void Refresh();
    void Clear();
    void ToNext();
    void ToBefore();
    void AnimToEnd(float k);
    void ToLaster(Item* item);
    float getCurValue() const { return v; }
    Engine::SceneObject* getMoveItemObject() const;
    void Check(float change);

    // The mapping of one v.
    float PositionOf(float value) const { return PositionCurve.Evaluate(value) * Width; }
    float ScaleOf(float value) const { return ScaleCurve.Evaluate(value) * MaxScale; }
    float OpacityOf(float value) const { return ApaCurve.Evaluate(value); }

    void OnBeginDrag(Engine::PointerEventData& e) override;
    void OnDrag(Engine::PointerEventData& e) override;
    void OnEndDrag(Engine::PointerEventData& e) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    void Live();
    void SnapAfterDrag();
    std::uint64_t m_MoveEndId = 0, m_MoveingId = 0;
};

// A sample: refreshes its carousel when it starts and logs each glide's end.
class testrefsh : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "testrefsh";
    static void Declare(Engine::ComponentDeclaration<testrefsh>& d);
    Engine::ObjectRef _ScrollFlow;

protected:
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::uint64_t m_Listener = 0;
};

} // namespace KWFramework
