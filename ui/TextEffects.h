#pragma once
// Text effects: a typewriter reveal that keeps colour-tagged spans whole, a
// speech bubble that wraps its message and fits its background around it,
// and a vertical colour gradient over a graphic's mesh.
#include "engine/core/Math.h"
#include "engine/runtime/Routine.h"
#include "engine/scene/Component.h"
#include "engine/ui/Graphic.h"

#include <string>
#include <vector>

namespace KWFramework {

class TypeWriterEffect : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "TypeWriterEffect";
    static void Declare(Engine::ComponentDeclaration<TypeWriterEffect>& d);

    // Despite its name, the delay in seconds between two reveal steps.
    float charsPerSecond = 0.05f;
    std::vector<std::string> words;
    bool isActive = false;
    float timer = 0;
    Engine::Handle<Engine::TextLabel> myText;
    int currentPos = 0;

    void SetText(const std::string& text);
    bool IsActive() const { return isActive; }
    void ShowAll();
    // The units of a text: single characters, or a span from "<" to the next
    // "</color>" inclusive. A "<" with no "</color>" after it is a character.
    static std::vector<std::string> Units(const std::string& text);

protected:
    void Awake() override;
    void Update() override;

private:
    void Show(std::size_t count);
    void Finish();
};

class MomentBox : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "MomentBox";
    static void Declare(Engine::ComponentDeclaration<MomentBox>& d);

    Engine::ObjectRef imgBox;
    Engine::ObjectRef text;
    std::string content;
    float imgSizeX = 0, imgSizeY = 0;
    float bgSize = 0;
    int maxCount = 0;
    Engine::Handle<Engine::UIRect> rectTransform;

    void SetContent(const std::string& value);
    // Lines of maxCount characters joined by line feeds.
    std::string BuildStr(const std::string& value) const;
    // Fits the background and the box to the text, one frame later.
    Engine::Routine ResetSize();

protected:
    void Start() override;
};

class Gradient : public Engine::BaseMeshEffect {
public:
    static constexpr const char* TYPE_NAME = "Gradient";
    static void Declare(Engine::ComponentDeclaration<Gradient>& d);

    Engine::Color32 bottomColor{0, 0, 0, 255};
    Engine::Color32 topColor{0, 0, 0, 255};

    void ModifyMesh(Engine::VertexHelper& vh) override;
};

} // namespace KWFramework
