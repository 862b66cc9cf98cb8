// Declared fields of every type in templates: the packer checks the assets
// they name against the bundles, the loader finds them when the template
// loads (their bundles come along, counted), and instances and their clones
// hold every value.
#include "BundleFixture.h"

#include "engine/assets/Template.h"
#include "engine/assets/Texture.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppConst.h"
#include "tools/kwpack/AssetBundles.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>

using namespace KWFramework;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The numbers leave a gap on purpose of the checks: Second is 5 but sits at position 1 of the
// declared names, so storing a position instead of the value would fail the comparison with
// ProbeMode::Second.
enum class ProbeMode { First = 0, Second = 5 };

// A record of members of several types, alone and in a list.
struct ProbeEntry {
    // The packer's messages quote this name, as in "unknown member 'wieght' of ProbeEntry", so
    // renaming it means changing the expected errors below.
    static constexpr const char* TYPE_NAME = "ProbeEntry";
    // The strings are the keys a template writes, and each member pointer says where the value
    // goes. Enum also takes the names a template may use and the number each one stands for.
    static void Declare(Engine::RecordDeclaration<ProbeEntry>& d)
    {
        d.Field("weight", &ProbeEntry::weight)
            .Field("at", &ProbeEntry::at)
            .Field("icon", &ProbeEntry::icon)
            .Field("ease", &ProbeEntry::ease)
            .Enum("mode", &ProbeEntry::mode, {{"First", 0}, {"Second", 5}});
    }
    // The defaults of weight and ease are not zero, so an entry written as {} can show that
    // omitted members keep their initial values rather than being cleared.
    float weight = 1.0f;
    Engine::ObjectRef at;
    std::shared_ptr<Engine::Sprite> icon;
    Engine::KeyedCurve ease = Engine::KeyedCurve::Linear(0, 0, 1, 1);
    ProbeMode mode = ProbeMode::First;
};

// Holds one field per supported kind, plus lists and a record, so that a single template exercises
// them all. A new kind needs a member, a line in Declare and a value in PROBE.
class FieldProbe : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "FieldProbe";
    // These names serve twice: as the keys under "fields" in a template, and as the f.name that
    // the copy check at the end of the first test branches on.
    static void Declare(Engine::ComponentDeclaration<FieldProbe>& d)
    {
        d.Field("flag", &FieldProbe::flag);
        d.Field("count", &FieldProbe::count);
        d.Field("ratio", &FieldProbe::ratio);
        d.Field("label", &FieldProbe::label);
        d.Field("v2", &FieldProbe::v2);
        d.Field("v3", &FieldProbe::v3);
        d.Field("v4", &FieldProbe::v4);
        d.Field("tint", &FieldProbe::tint);
        d.Field("target", &FieldProbe::target);
        d.Field("icon", &FieldProbe::icon);
        d.Field("sheet", &FieldProbe::sheet);
        d.Field("look", &FieldProbe::look);
        d.Field("face", &FieldProbe::face);
        d.Field("notes", &FieldProbe::notes);
        d.Field("panel", &FieldProbe::panel);
        d.Field("ease", &FieldProbe::ease);
        d.Field("fade", &FieldProbe::fade);
        // The order of the names matters to the error test, which expects them listed as "First,
        // Second" when a template gives an unknown one.
        d.Enum("mode", &FieldProbe::mode, {{"First", 0}, {"Second", 5}});
        d.Field("numbers", &FieldProbe::numbers);
        d.Field("icons", &FieldProbe::icons);
        d.Field("targets", &FieldProbe::targets);
        d.Field("entry", &FieldProbe::entry);
        d.Field("entries", &FieldProbe::entries);
    }
    // The plain defaults differ from the values in PROBE (false against true, 0 against 7), so a
    // field that was never filled in cannot pass by chance.
    bool flag = false;
    int count = 0;
    float ratio = 0;
    std::string label;
    Engine::Vector2 v2{0.0f};
    Engine::Vector3 v3{0.0f};
    Engine::Vector4 v4{0.0f};
    Engine::Color tint;
    // Written in a template as a path from the root object: "Child" gives the child, an empty
    // string gives the root itself, and null gives no object.
    Engine::ObjectRef target;
    std::shared_ptr<Engine::Sprite> icon;
    std::shared_ptr<Engine::Texture> sheet;
    std::shared_ptr<Engine::Material> look;
    std::shared_ptr<Engine::Font> face;
    std::shared_ptr<Engine::TextAsset> notes;
    std::shared_ptr<Engine::Template> panel;
    Engine::KeyedCurve ease;
    Engine::Gradient fade;
    ProbeMode mode = ProbeMode::First;
    std::vector<int> numbers;
    std::vector<std::shared_ptr<Engine::Sprite>> icons;
    std::vector<Engine::ObjectRef> targets;
    ProbeEntry entry;
    std::vector<ProbeEntry> entries;
};

// An asset is named by bundle folder, then asset, then an optional sprite: "art/atlas:moon" is
// sprite moon of texture atlas in bundle art. "Other" has no folder and is found in the template's
// own bundle, ui/probe. The null items and the empty entry {} are there to test missing values, so
// keep them when editing.
constexpr const char* PROBE = R"({"name": "Probe", "components": [{"type": "FieldProbe", "fields": {
    "flag": true, "count": 7, "ratio": 0.25, "label": "hi", "v2": [1, 2], "v3": [1, 2, 3], "v4": [1, 2, 3, 4],
    "tint": "#ff8000", "target": "Child", "icon": "art/atlas:moon", "sheet": "art/atlas", "look": "art/plain",
    "face": "art/sans", "notes": "art/notes", "panel": "Other",
    "ease": {"keys": [[0, 0, 0, 2], [1, 1, 2, 0]], "postWrapMode": "PingPong"},
    "fade": {"keys": [[0, "#000000"], [1, "#ffffff80"]], "mode": "Fixed"},
    "mode": "Second", "numbers": [3, 1, 2], "icons": ["art/atlas:star", "art/atlas:moon", null],
    "targets": ["Child", "", null], "entry": {"weight": 2, "at": "Child"},
    "entries": [{"icon": "art/atlas:star", "at": "", "mode": "Second", "ease": {"keys": [[0, 1], [2, 0]]}}, {}]}}],
  "children": [{"name": "Child"}]})";

class TemplateFieldsTest : public BundleTest {
protected:
    // The base fixture is set up first. Registration has to come before any packing or loading,
    // because templates refer to the component by its type name. It is repeated for each test,
    // since SetUp runs before each one.
    void SetUp() override
    {
        BundleTest::SetUp();
        Engine::ComponentRegistry::Register<FieldProbe>();
    }
    fs::path Project() const { return root / "bundles"; }
    void Put(const std::string& rel, const std::string& text) { WriteFile(Project() / rel, text); }
    // Writes two bundle folders: art, with one asset of each kind the probe names, and ui/probe,
    // which holds just the Other template until a test adds Probe. The two sprites are 4 by 4 at
    // opposite corners of an 8 by 8 image, so their rectangles cannot be mistaken for one another.
    void PutArt()
    {
        const auto png = Png(8, 8);
        // Built from an iterator range so that zero bytes inside the PNG are kept; a C string
        // would end at the first one.
        Put("art/atlas.png", std::string(png.begin(), png.end()));
        Put("art/atlas.sprites.json", R"([{"name": "star", "x": 0, "y": 0, "width": 4, "height": 4},
            {"name": "moon", "x": 4, "y": 4, "width": 4, "height": 4}])");
        Put("art/plain.material.json", R"({"shader": "Unlit/Color"})");
        Put("art/notes.txt", "notes");
        // The font is read from the host, so the tests depend on this path. If it cannot be
        // opened, the iterators yield nothing and an empty sans.ttf is written.
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        Put("art/sans.ttf", std::string(std::istreambuf_iterator<char>(in), {}));
        Put("ui/probe/Other.template.json", R"({"name": "Other"})");
    }
    // Turns a folder such as "art" into the name the built bundle goes by, which is what
    // dependency lists, load calls and counts use.
    static std::string Stored(const std::string& name) { return AppConst::GetABName(name) + AppConst::ResExtName; }
    // Passes null through, so a failed instantiation ends at the caller's ASSERT_TRUE instead of a
    // crash.
    static FieldProbe* ProbeOf(Engine::SceneObject* o) { return o ? o->GetComponent<FieldProbe>() : nullptr; }
};

} // namespace

TEST_F(TemplateFieldsTest, EveryFieldTypePacksLoadsInstantiatesAndClones)
{
    PutArt();
    Put("ui/probe/Probe.template.json", PROBE);
    const auto packed = KWPack::BuildAssetBundles(Project(), Content());
    // Fatal, because the next check indexes the second bundle. The two are art and ui/probe, in
    // that order.
    ASSERT_EQ(packed.bundles.size(), 2u);
    EXPECT_EQ(packed.bundles[1].dependencies, std::vector<std::string>{Stored("art")})
        << "a bundle the template names becomes a dependency";

    auto op = Manager::Initialize(MANIFEST);
    RunUntilDone(*op);
    std::shared_ptr<Engine::Template> probe;
    // The callback may run in a later frame and writes to the local probe by reference. An asset
    // that is not a template casts to null and is caught by the assertion after the loop.
    Manager::LoadAsyncPrefab(Stored("ui/probe"), "Probe", [&](std::shared_ptr<Engine::Object> a) {
        probe = std::dynamic_pointer_cast<Engine::Template>(a);
    });
    // Waits at most ten frames, so a load that never completes fails the test rather than hanging
    // it.
    for (int i = 0; i < 10 && !probe; ++i)
        Frames(1);
    ASSERT_TRUE(probe);
    // Catches problems that were logged as errors while the template still loaded.
    for (const auto& e : log->Entries())
        EXPECT_NE(e.level, Engine::LogLevel::Error) << e.text;
    // Many fields name assets in art, yet the count is one for the whole template, not one per
    // field.
    EXPECT_EQ(Count(Stored("art")), 1) << "the named bundle loaded with the template, counted once";

    Engine::SceneObject* a = probe->Instantiate();
    FieldProbe* p = ProbeOf(a);
    ASSERT_TRUE(p);
    // The lookup is guarded so that a missing child is reported by the assertion below instead of
    // dereferencing null.
    Engine::SceneObject* child = a->GetTransform().Find("Child") ? &a->GetTransform().Find("Child")->GetSceneObject() : nullptr;
    ASSERT_TRUE(child);
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->count, 7);
    EXPECT_EQ(p->ratio, 0.25f);
    EXPECT_EQ(p->label, "hi");
    EXPECT_EQ(p->v4, Engine::Vector4(1, 2, 3, 4));
    // "#ff8000" splits into ff = 255, 80 = 128 and 00 = 0, giving 1, 128/255 and 0. With no alpha
    // digits, alpha is 1.
    EXPECT_EQ(p->tint, Engine::Color(1, 128 / 255.0f, 0, 1));
    EXPECT_EQ(p->target.Get(), child);
    ASSERT_TRUE(p->icon);
    EXPECT_EQ(p->icon->Name(), "moon");
    EXPECT_EQ(p->icon->GetRect(), (Engine::Rect{4, 4, 4, 4}));
    ASSERT_TRUE(p->sheet);
    EXPECT_EQ(p->sheet->Width(), 8);
    EXPECT_EQ(p->icon->GetTexture(), p->sheet) << "the sprite is cut from the texture the template names";
    ASSERT_TRUE(p->look);
    EXPECT_EQ(p->look->GetShader()->Name(), "Unlit/Color");
    ASSERT_TRUE(p->face);
    EXPECT_TRUE(p->face->HasGlyph('K'));
    ASSERT_TRUE(p->notes);
    EXPECT_EQ(p->notes->Text(), "notes");
    ASSERT_TRUE(p->panel);
    EXPECT_EQ(p->panel->Name(), "Other");
    ASSERT_EQ(p->ease.Length(), 2u);
    EXPECT_EQ(p->ease[0], (Engine::CurveKey{0, 0, 0, 2}));
    EXPECT_EQ(p->ease.PostWrapMode(), Engine::CurveWrapMode::PingPong);
    // The last key is at time 1, so ping-pong folds 1.75 back to 2 - 1.75 = 0.25.
    EXPECT_FLOAT_EQ(p->ease.Evaluate(1.75f), p->ease.Evaluate(0.25f)) << "ping-pong past the end";
    EXPECT_EQ(p->fade.Mode(), Engine::GradientMode::Fixed);
    EXPECT_EQ(p->fade.Evaluate(1), Engine::Color(1, 1, 1, 128 / 255.0f));
    EXPECT_EQ(p->mode, ProbeMode::Second);
    EXPECT_EQ(p->numbers, (std::vector<int>{3, 1, 2}));
    ASSERT_EQ(p->icons.size(), 3u);
    EXPECT_EQ(p->icons[0]->Name(), "star");
    // Compares pointers: two fields naming the same sprite share one object.
    EXPECT_EQ(p->icons[1], p->icon);
    // A null item keeps its place in the list, which is why the size is still 3.
    EXPECT_FALSE(p->icons[2]);
    ASSERT_EQ(p->targets.size(), 3u);
    EXPECT_EQ(p->targets[0].Get(), child);
    EXPECT_EQ(p->targets[1].Get(), a);
    EXPECT_FALSE(p->targets[2].Get());
    EXPECT_EQ(p->entry.weight, 2.0f);
    EXPECT_EQ(p->entry.at.Get(), child);
    EXPECT_FALSE(p->entry.icon) << "a member the file leaves out keeps its default";
    ASSERT_EQ(p->entries.size(), 2u);
    EXPECT_EQ(p->entries[0].at.Get(), a);
    EXPECT_EQ(p->entries[0].icon, p->icons[0]);
    EXPECT_EQ(p->entries[0].mode, ProbeMode::Second);
    // The file gives these keys as two numbers, time and value; the second, [2, 0], makes the
    // curve 0 at time 2.
    EXPECT_EQ(p->entries[0].ease.Evaluate(2), 0.0f);
    EXPECT_EQ(p->entries[1].weight, 1.0f);
    // The default curve runs straight from (0, 0) to (1, 1), so halfway along it is 0.5.
    EXPECT_EQ(p->entries[1].ease.Evaluate(0.5f), 0.5f);
    // Leaving a reference out is not the same as writing an empty string: here there is no object,
    // while entries[0] wrote "" and got the root.
    EXPECT_FALSE(p->entries[1].at.Get());

    // A second instance and a clone hold the same values; references into
    // the tree point into each copy.
    const auto& fields = p->Type().Fields();
    // Both copies are created before the loop body first runs, one from the template and one from
    // the live object a.
    for (Engine::SceneObject* other : {probe->Instantiate(), Engine::SceneObject::Clone(*a)}) {
        FieldProbe* q = ProbeOf(other);
        ASSERT_TRUE(q);
        Engine::SceneObject* otherChild = &other->GetTransform().Find("Child")->GetSceneObject();
        // Walks the declared fields, so a newly declared one is compared without touching this
        // loop. A field that holds object references needs its own branch, because its targets
        // differ from copy to copy and plain equality with p would fail.
        for (const Engine::FieldInfo& f : fields) {
            if (f.name == "target") {
                EXPECT_EQ(q->target.Get(), otherChild);
            } else if (f.name == "targets") {
                EXPECT_EQ(q->targets[0].Get(), otherChild);
                EXPECT_EQ(q->targets[1].Get(), other);
                EXPECT_FALSE(q->targets[2].Get());
            } else if (f.name == "entry") {
                EXPECT_EQ(q->entry.at.Get(), otherChild);
                EXPECT_EQ(q->entry.weight, 2.0f);
            } else if (f.name == "entries") {
                ASSERT_EQ(q->entries.size(), 2u);
                EXPECT_EQ(q->entries[0].at.Get(), other);
                // Assets are shared between copies, unlike objects of the tree, so the same sprite
                // pointer is expected.
                EXPECT_EQ(q->entries[0].icon, p->icons[0]);
                EXPECT_EQ(q->entries[0].ease, p->entries[0].ease);
                EXPECT_EQ(q->entries[0].mode, ProbeMode::Second);
                EXPECT_FALSE(q->entries[1].at.Get());
            } else {
                // The comparison is wrapped into a bool, so a failure prints no values; the field
                // name in the message tells which one differed.
                EXPECT_TRUE(f.get(*q) == f.get(*p)) << f.name;
            }
        }
    }
}

TEST_F(TemplateFieldsTest, ABadReferenceIsAPackingErrorNamingTheFileObjectAndField)
{
    // The first string is pasted between the braces of "fields", and the second must appear in the
    // resulting message. Item numbers count from 0: in ["art/atlas:star", 3] the bad value is item
    // 1.
    struct Case {
        const char* fields;
        const char* error;
    } cases[] = {
        {R"("icon": "art/atlas:sun")", "texture 'atlas' of bundle 'art' has no sprite 'sun'"},
        {R"("icon": "art/notes")", "'notes' of bundle 'art' is a text, not a sprite"},
        {R"("look": "art/atlas")", "'atlas' of bundle 'art' is a texture, not a material"},
        {R"("face": "art/missing")", "bundle 'art' has no asset 'missing'"},
        {R"("sheet": "nowhere/atlas")", "names the bundle 'nowhere', which is not a bundle folder"},
        {R"("sheet": "../art/atlas")", "must not hold empty, '.' or '..' parts"},
        {R"("sheet": "/art/atlas")", "must be a relative name"},
        {R"("icons": ["art/atlas:star", 3])", "field 'icons': item 1: expected sprite, got number"},
        {R"("mode": "Third")", "'Third' is not one of First, Second"},
        {R"("entries": [{}, {"icon": "art/atlas:sun"}])",
         "field 'entries': item 1: member 'icon': 'art/atlas:sun': texture 'atlas' of bundle 'art' has no sprite 'sun'"},
        {R"("entries": [{"wieght": 2}])", "field 'entries': item 0: unknown member 'wieght' of ProbeEntry"},
        {R"("entry": {"at": "Nowhere"})", "field 'entry': member 'at': no object at path 'Nowhere' below the root"},
        {R"("entry": {"mode": 5, "weight": "heavy"})", "field 'entry': member 'weight': expected a number, got string"},
        {R"("entries": [[1]])", "field 'entries': item 0: expected a ProbeEntry (an object of its members), got array"},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty project, so nothing written for the previous one can
        // affect the result.
        fs::remove_all(Project());
        PutArt();
        // The component sits on a child, so the reported path has to be "Probe/Row" and not just
        // the root's name.
        Put("ui/probe/Probe.template.json", std::string(R"({"name": "Probe", "children": [{"name": "Row",
            "components": [{"type": "FieldProbe", "fields": {)") + c.fields + "}}]}]}");
        try {
            KWPack::BuildAssetBundles(Project(), root / "out");
            // Without this a case that packs without throwing would pass unnoticed. It is not
            // fatal, so the remaining cases still run.
            ADD_FAILURE() << c.fields << " was packed";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("ui/probe/Probe.template.json")) << c.fields;
            EXPECT_THAT(e.what(), HasSubstr("Probe/Row: component FieldProbe: field '")) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.error)) << c.fields;
        }
        // A rejected project must leave no output folder at all. The folder is shared by all
        // cases, so one that wrongly packs also makes this check fail for those after it.
        EXPECT_FALSE(fs::exists(root / "out")) << c.fields;
    }
}

TEST_F(TemplateFieldsTest, NamingABundleThatDependsOnTheTemplatesOwnIsADependencyCycle)
{
    PutArt();
    // This declares art -> ui/probe, and the template below adds ui/probe -> art by naming a
    // texture. The first test packs the same kind of reference without this file, so it is the
    // pair that closes the loop.
    Put("art/bundle.json", R"({"dependencies": ["ui/probe"]})");
    Put("ui/probe/Probe.template.json",
        R"({"name": "Probe", "components": [{"type": "FieldProbe", "fields": {"sheet": "art/atlas"}}]})");
    try {
        KWPack::BuildAssetBundles(Project(), root / "out");
        ADD_FAILURE() << "packed";
    } catch (const std::runtime_error& e) {
        // The message must blame the field that closes the loop and spell out the whole chain,
        // starting and ending at the bundle it names.
        EXPECT_THAT(e.what(), HasSubstr("Probe.template.json: Probe: component FieldProbe: field 'sheet': "
                                        "'art/atlas' names the bundle 'art', which would make a dependency cycle: "
                                        "art -> ui/probe -> art"));
    }
}
