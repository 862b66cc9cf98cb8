#pragma once
// Small components the screens and scenes carry: rows of nodes and cloned
// items, image and sprite switchers, a sprite-sheet animation, a one-call
// tween player, a trigger that calls scripts, and the canvas scaling by the
// screen's shape.
#include "engine/assets/Texture.h"
#include "engine/physics/Collider.h"
#include "engine/scene/SceneObject.h"

#include <functional>
#include <memory>
#include <vector>

namespace Engine {
class Image;
class RawImage;
}

namespace KWFramework {

// Shows the first `count` of a fixed row of nodes.
class NodeBar : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "NodeBar";
    static void Declare(Engine::ComponentDeclaration<NodeBar>& d);

    // Spacing in x; negative leaves the nodes where they are.
    int width = -1;
    int count = 0;
    std::vector<Engine::Handle<Engine::SceneObject>> items;

    void SetCount(int value);
    void Refresh();
};

// Builds a row of clones of one item under itself, named Item0, Item1, ...
class KWItemCloner : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWItemCloner";
    static void Declare(Engine::ComponentDeclaration<KWItemCloner>& d);

    int itemCount = 0;
    int width = 100;
    Engine::ObjectRef cloneItem;

    void refresh();
};

// Shows one of several pictures in the graphic of its object; a negative
// index hides the graphic. Index 0 is taken as shown from the start.
template <typename Picture, typename Graphic>
class PictureSwitcher : public Engine::Component {
public:
    bool nativeSize = false;
    // Free for scripts; nothing depends on it.
    int index = 0;
    int CurrentIndex() const { return m_Index; }

protected:
    void Switch(const std::vector<std::shared_ptr<Picture>>& pictures, int to);
    void Awake() override { m_Graphic = this->template GetComponent<Graphic>(); }

    Engine::Handle<Graphic> m_Graphic;
    int m_Index = 0;
};

class ImageSwitcher : public PictureSwitcher<Engine::Texture, Engine::RawImage> {
public:
    static constexpr const char* TYPE_NAME = "ImageSwitcher";
    static void Declare(Engine::ComponentDeclaration<ImageSwitcher>& d);
    std::vector<std::shared_ptr<Engine::Texture>> textures;
    void SwitchImage(int to) { Switch(textures, to); }
};

class SpriteSwitcher : public PictureSwitcher<Engine::Sprite, Engine::Image> {
public:
    static constexpr const char* TYPE_NAME = "SpriteSwitcher";
    static void Declare(Engine::ComponentDeclaration<SpriteSwitcher>& d);
    std::vector<std::shared_ptr<Engine::Sprite>> sprites;
    void SwitchSprite(int to) { Switch(sprites, to); }
};

// Cycles the image of its object through sprites at FPS frames a second.
class KWSpriteSheet : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWSpriteSheet";
    static void Declare(Engine::ComponentDeclaration<KWSpriteSheet>& d);

    std::vector<std::shared_ptr<Engine::Sprite>> sprites;
    float FPS = 10.0f;
    int startFrame = 0;

    // The frame shown at t seconds since the scene was loaded.
    int FrameAt(double seconds) const;

protected:
    void Start() override;
    void Update() override;

private:
    Engine::Handle<Engine::Image> m_Image;
};

// Plays the tween of its object from the beginning.
class KWGameAnimator : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWGameAnimator";
    static void Declare(Engine::ComponentDeclaration<KWGameAnimator>& d);
    void PlayTween(bool forward);
};

// Calls script functions when colliders enter or leave its object's trigger.
class KWTriggerCallback : public Engine::Component, public Engine::TriggerListener {
public:
    static constexpr const char* TYPE_NAME = "KWTriggerCallback";
    std::function<void(Engine::Component*)> onEnter;
    std::function<void(Engine::Component*)> onExit;

    void OnTriggerEnter(Engine::Component* other) override;
    void OnTriggerExit(Engine::Component* other) override;
};

// Switches its object's canvas scaler between fitting the width and the
// height by the screen's aspect ratio; the ratio last applied is shared.
class CanvasScaleControl : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "CanvasScaleControl";
    static constexpr float defaultScale = 1.7777778f;
    static inline float lastScale = -1.0f;
    static void Declare(Engine::ComponentDeclaration<CanvasScaleControl>& d);

    void RefreshScale();

protected:
    void Start() override { RefreshScale(); }
};

// Sets every canvas scaler on its object and below by orientation and
// aspect ratio.
class UICanvasScale : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "UICanvasScale";
    static void Declare(Engine::ComponentDeclaration<UICanvasScale>& d);
    bool isPortrait = false;

protected:
    void Start() override;
};

} // namespace KWFramework
