// Templates and scene files: parsed, checked and, when accepted, built. A
// component of the harness's own declares a field of every type (asset
// references, lists, curves, gradients, an enum, records and lists of
// them); its references resolve to assets made on the spot, or to none, as a
// template's load would.
#include "engine/assets/Template.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

#include <cstdint>
#include <string_view>

namespace {

// Used by FuzzFields both as a single field and as list elements, so a template can reach
// references, a curve and an enum one level down. The initial values of time and mode are what a
// record holds when nothing sets them.
struct FuzzRecord {
    static constexpr const char* TYPE_NAME = "FuzzRecord";
    static void Declare(Engine::RecordDeclaration<FuzzRecord>& d)
    {
        d.Field("at", &FuzzRecord::at)
            .Field("sprite", &FuzzRecord::sprite)
            .Field("curve", &FuzzRecord::curve)
            .Field("time", &FuzzRecord::time)
            .Enum("mode", &FuzzRecord::mode, {{"A", 0}, {"B", 1}});
    }
    Engine::ObjectRef at;
    std::shared_ptr<Engine::Sprite> sprite;
    Engine::KeyedCurve curve;
    float time = 1.0f;
    int mode = 0;
};

class FuzzFields : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "FuzzFields";
    static void Declare(Engine::ComponentDeclaration<FuzzFields>& d)
    {
        d.Field("target", &FuzzFields::target);
        d.Field("sprite", &FuzzFields::sprite);
        d.Field("texture", &FuzzFields::texture);
        d.Field("text", &FuzzFields::text);
        // The declared name is a C++ keyword, so the member behind it has to be called something
        // else.
        d.Field("template", &FuzzFields::prefab);
        d.Field("curve", &FuzzFields::curve);
        d.Field("gradient", &FuzzFields::gradient);
        // The enum is kept as a plain int: A stores 0 and B stores 1.
        d.Enum("mode", &FuzzFields::mode, {{"A", 0}, {"B", 1}});
        d.Field("numbers", &FuzzFields::numbers);
        d.Field("names", &FuzzFields::names);
        d.Field("points", &FuzzFields::points);
        d.Field("colours", &FuzzFields::colours);
        d.Field("objects", &FuzzFields::objects);
        d.Field("sprites", &FuzzFields::sprites);
        d.Field("curves", &FuzzFields::curves);
        d.Field("record", &FuzzFields::record);
        d.Field("records", &FuzzFields::records);
    }
    Engine::ObjectRef target;
    std::shared_ptr<Engine::Sprite> sprite;
    std::shared_ptr<Engine::Texture> texture;
    std::shared_ptr<Engine::TextAsset> text;
    std::shared_ptr<Engine::Template> prefab;
    Engine::KeyedCurve curve;
    Engine::Gradient gradient;
    int mode = 0;
    std::vector<float> numbers;
    std::vector<std::string> names;
    std::vector<Engine::Vector3> points;
    std::vector<Engine::Color> colours;
    std::vector<Engine::ObjectRef> objects;
    std::vector<std::shared_ptr<Engine::Sprite>> sprites;
    std::vector<Engine::KeyedCurve> curves;
    FuzzRecord record;
    std::vector<FuzzRecord> records;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The fuzzer calls this function many times in one process, and a static initialiser runs
    // once, so the component is registered a single time. It has to come before Parse, so that a
    // template naming FuzzFields finds the type known.
    static const bool ready = [] {
        Engine::Log::SetConsoleEnabled(false);
        Engine::ComponentRegistry::Register<FuzzFields>();
        return true;
    }();
    (void)ready;
    // Shared by every run and by each sprite made below. It is 4 by 4, so the 2 by 2 sprite
    // rectangle lies inside it.
    static const auto texture = std::make_shared<Engine::Texture>("sheet", 4, 4);
    auto t = Engine::Template::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", "fuzz");
    if (t) {
        // Every other reference finds an asset of the kind named; the rest
        // stay empty, as references a load could not find.
        std::size_t n = 0;
        // The counter is captured by reference and starts at 0 for each input, so the same bytes
        // resolve the same way when a run is repeated. Of four references, the first and third
        // reach the switch, while the second and fourth fail with an error text.
        t->ResolveAssets([&](const Engine::AssetReference& r, std::string& error) -> std::shared_ptr<Engine::Object> {
            if (n++ % 2) {
                error = "not found";
                return nullptr;
            }
            // A kind without a case yields null with the error text left untouched, which differs
            // from the failure above, where the text is set. Both ways of coming back empty are
            // therefore exercised.
            switch (r.kind) {
            case Engine::AssetRefKind::Sprite:
                return std::make_shared<Engine::Sprite>(r.sprite, texture, Engine::Rect{0, 0, 2, 2}, Engine::Vector2(0.5f));
            case Engine::AssetRefKind::Texture: return texture;
            case Engine::AssetRefKind::Text: return std::make_shared<Engine::TextAsset>(r.asset, r.text);
            default: return nullptr;
            }
        });
        // Instantiate may return null even for a template that parsed. Cloning the built tree
        // copies the fields of each type, filled and empty references alike.
        if (Engine::SceneObject* root = t->Instantiate())
            Engine::SceneObject::Clone(*root);
    }
    // Reached whether or not the template parsed. Neither the root nor its clone is released by
    // this function itself.
    Engine::FrameLoop::Reset();
    return 0;
}
