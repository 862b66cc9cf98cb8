#pragma once
// KWScrollRect: the scroll view of the game's screens. It moves a content
// rectangle inside a viewport on drags and the wheel, with inertia, an
// elastic or clamped edge, an optional snap of the item nearest the middle
// to the centre, stepping to the next or previous item and a value-changed
// event; and it shows a list of any length with a fixed pool of item
// objects, moved and rebound as the content scrolls. The scripts own the
// data: they set totalCount, call RefreshList and fill each item in
// changeCallback (item object, 1-based index).
//
// Geometry: the pool set-up puts the pivots of the viewport and the content
// at their top-left corners; in the content's space an item's x grows right
// from the left edge and its y is negative, growing down from the top edge.
#include "engine/core/Math.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIEvent.h"

#include <array>
#include <functional>
#include <vector>

namespace KWFramework {

// An axis-aligned box: centre and size.
struct UIBounds {
    Engine::Vector3 center{0.0f};
    Engine::Vector3 size{0.0f};
    Engine::Vector3 Min() const { return center - size * 0.5f; }
    Engine::Vector3 Max() const { return center + size * 0.5f; }
    friend bool operator==(const UIBounds&, const UIBounds&) = default;
};

class KWScrollRect : public Engine::UIBehaviour,
                     public Engine::ICanvasElement,
                     public Engine::ILayoutElement,
                     public Engine::ILayoutGroup,
                     public Engine::IInitializePotentialDragHandler,
                     public Engine::IBeginDragHandler,
                     public Engine::IDragHandler,
                     public Engine::IEndDragHandler,
                     public Engine::IScrollHandler {
public:
    static constexpr const char* TYPE_NAME = "KWScrollRect";
    static void Declare(Engine::ComponentDeclaration<KWScrollRect>& d);

    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    using ItemCallback = std::function<void(Engine::SceneObject*, int)>;

    // Settings.
    Engine::ObjectRef m_Content;
    bool m_Horizontal = false;
    bool m_Vertical = true;
    int m_MovementType = int(MovementType::Elastic);
    float m_Elasticity = 0.1f;
    bool m_Inertia = true;
    float m_DecelerationRate = 0.135f;
    float m_ScrollSensitivity = 1.0f;
    Engine::ObjectRef m_Viewport;
    Engine::UIEvent<Engine::Vector2> m_OnValueChanged{"KWScrollRect.onValueChanged"};

    // List settings and callbacks.
    std::function<void(int)> onCenter;
    bool DebugMode = false;
    ItemCallback createCallback;
    ItemCallback changeCallback;
    Engine::ObjectRef itemTemplate;
    Engine::Vector2 itemSpace{0.0f};
    int totalCount = 1;
    int itemNumber = 1;
    bool centerOnChild = false;
    Engine::Vector2 padding{0.0f};

    // Properties.
    Engine::UIRect* Content() const;
    void SetContent(Engine::UIRect* content);
    Engine::UIRect* Viewport() const;
    void SetViewport(Engine::UIRect* viewport);
    Engine::Vector2 Velocity() const { return m_Velocity; }
    void SetVelocity(Engine::Vector2 v) { m_Velocity = v; }
    Engine::Vector2 NormalizedPosition();
    void SetNormalizedPosition(Engine::Vector2 value);
    float HorizontalNormalizedPosition();
    float VerticalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedPosition(value, 0); }
    void SetVerticalNormalizedPosition(float value) { SetNormalizedPosition(value, 1); }
    void StopMovement() { m_Velocity = Engine::Vector2(0.0f); }
    bool IsActive() const override;
    bool Dragging() const { return m_Dragging; }

    // Stepping: a destination one item forward or back; its 1-based index.
    int Next();
    int Previous();

    // The item pool.
    void RefreshList() { RefreshList(-1); }
    void RefreshList(int topIdx);
    void handleScrollRectValueChange(Engine::Vector2 position);
    bool IsInit() const { return isInit; }
    int CurTopIndex() const { return curTopIndex; }
    int ItemCount() const { return itemCount; }
    Engine::Rect ItemRect() const { return itemRect; }
    // The pool item in a slot; null past the end or if it was destroyed.
    Engine::SceneObject* ItemAt(int slot) const;

    // Geometry, in the content's space.
    Engine::Vector3 getLocalPositionByIndex(int index) const;
    int getIndexByLocalPosition(float x, float y) const;
    float CenterX() const;
    float CenterY() const;
    static float RubberDelta(float overStretching, float viewSize);
    const UIBounds& ContentBounds() const { return m_ContentBounds; }
    const UIBounds& ViewBounds() const { return m_ViewBounds; }
    // The 0-based index last reported to onCenter; -1 before.
    int CurCenterIndex() const { return m_curCenterIndex; }
    Engine::Vector2 Destination() const { return m_destPos; }

    // Events and steps of the UI system.
    void OnInitializePotentialDrag(Engine::PointerEventData& e) override;
    void OnBeginDrag(Engine::PointerEventData& e) override;
    void OnDrag(Engine::PointerEventData& e) override;
    void OnEndDrag(Engine::PointerEventData& e) override;
    void OnScroll(Engine::PointerEventData& e) override;
    void Rebuild(Engine::CanvasUpdate step) override;
    bool IsElementDestroyed() const override { return IsDestroyed(); }
    Engine::Transform* ElementTransform() const override { return IsDestroyed() ? nullptr : &GetTransform(); }
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return -1; }
    float PreferredWidth() const override { return -1; }
    float FlexibleWidth() const override { return m_FlexibleWidth; }
    float MinHeight() const override { return -1; }
    float PreferredHeight() const override { return -1; }
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return -1; }
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnRectTransformDimensionsChange() override;

private:
    Engine::UIRect* ViewRect() const;
    void UpdateBounds();
    UIBounds GetBounds() const;
    Engine::Vector2 CalculateOffset(Engine::Vector2 delta);
    void SetContentAnchoredPosition(Engine::Vector2 position);
    void SetNormalizedPosition(float value, int axis);
    void EnsureLayoutHasRebuilt();
    void UpdatePrevData();
    void SetDirty();
    void notifyCenter();
    void CenterToChild(Engine::Vector2& offset);
    int IndexUnderCentre() const;

    void init();
    void resetContent();
    float TopItemCenterPosX() const;
    float TopItemCenterPosY() const;
    void headToTail(int lines);
    void tailToHead(int lines);
    void Place(Engine::SceneObject& item, int index) const;
    void Bind(Engine::SceneObject* item, int index);

    Engine::Vector2 m_PointerStartLocalCursor{0.0f};
    Engine::Vector2 m_ContentStartPosition{0.0f};
    UIBounds m_ContentBounds, m_ViewBounds;
    Engine::Vector2 m_Velocity{0.0f};
    bool m_Dragging = false;
    Engine::Vector2 m_PrevPosition{0.0f};
    UIBounds m_PrevContentBounds, m_PrevViewBounds;
    bool m_HasRebuiltLayout = false;
    Engine::DrivenRectTransformTracker m_Tracker;
    float m_FlexibleWidth = -1;
    Engine::Vector2 m_destPos{0.0f};
    int m_curCenterIndex = -1;

    Engine::Rect itemRect;
    int itemCount = 0;
    std::vector<Engine::Handle<Engine::SceneObject>> itemArray;
    int curTopIndex = 0;
    bool isInit = false;
};

} // namespace KWFramework
