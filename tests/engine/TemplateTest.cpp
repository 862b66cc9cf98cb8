/*
 * Turns JSON text into templates and checks both what Instantiate builds from them and how faulty
 * text is refused. RefHolder, ClickTarget and RichFields are small components whose declared
 * fields and methods the JSON names, so they have to be registered before a text that uses them is
 * parsed. Faults are found by Parse, which returns null and reports file, object path and field
 * both in its error text and in the log. The later tests cover the size and nesting limits, lookup
 * of resources by name, and scene files, whose loads finish during the next frame.
 */
#include "EngineFixture.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/assets/Template.h"
#include "engine/runtime/Routine.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/TextLabel.h"
#include "engine/ui/UIRect.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

using namespace Engine;
using ::testing::HasSubstr;

namespace {

const std::filesystem::path DATA = std::filesystem::path(KW_SOURCE_DIR) / "tests/engine/data";

// Holds references for the template to point at objects of its own tree.
class RefHolder : public Component {
public:
    static constexpr const char* TYPE_NAME = "TestRefHolder";
    static void Declare(ComponentDeclaration<RefHolder>& d)
    {
        d.Field("target", &RefHolder::target);
        d.Field("self", &RefHolder::self);
    }
    ObjectRef target;
    ObjectRef self;
    // Stays false if Awake runs while the reference is still empty, which a look at target
    // afterwards couldn't reveal.
    bool targetSeenInAwake = false;

protected:
    void Awake() override { targetSeenInAwake = target.Get() != nullptr; }
};

// Records what a button's persistent calls hand it.
class ClickTarget : public Component {
public:
    static constexpr const char* TYPE_NAME = "TestClickTarget";
    static void Declare(ComponentDeclaration<ClickTarget>& d)
    {
        // The parameter type matters as much as the name: a wired call with "argument", or with
        // neither key, looks for a method that takes text, and one with "object" looks for a
        // method that takes a scene object.
        d.Method("Hit", [](ClickTarget& t, const std::string& text) { t.heard.push_back(text); });
        d.Method("HitWith", [](ClickTarget& t, SceneObject* go) {
            // The parent's name is written too because a clone's child has the same name as the
            // original's: "Panel/OK" and "Panel(Clone)/OK" tell which tree the object came from.
            // The object handed in must have a parent.
            t.heard.push_back(go ? go->GetTransform().Parent()->GetSceneObject().Name() + "/" + go->Name() : "none");
        });
    }
    std::vector<std::string> heard;
};

// Fields of the richer types, for what their values may not be.
class RichFields : public Component {
public:
    static constexpr const char* TYPE_NAME = "TestRichFields";
    static void Declare(ComponentDeclaration<RichFields>& d)
    {
        d.Field("icon", &RichFields::icon);
        d.Field("ease", &RichFields::ease);
        d.Field("fade", &RichFields::fade);
        d.Field("numbers", &RichFields::numbers);
    }
    // A sprite, a curve, a gradient and a list are each read from JSON by rules of their own, so
    // each can be refused for reasons a plain number doesn't have.
    std::shared_ptr<Sprite> icon;
    KeyedCurve ease;
    Gradient fade;
    std::vector<int> numbers;
};

class TemplateTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and, in TearDown, taken down last. Resources are
        // cleared on both sides because they are shared by the whole process, and a folder or
        // asset left behind would change what the next test loads by name.
        EngineTest::SetUp();
        ComponentRegistry::Register<RefHolder>();
        ComponentRegistry::Register<ClickTarget>();
        BuiltinResources::Clear();
        BuiltinResources::AddFolder(DATA);
        scratch = std::filesystem::path(KW_BINARY_DIR) / "engine-template-test";
        // The folder is kept between runs and creating it again does no harm. Write replaces a
        // file of the same name, so old contents don't mix with new.
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override
    {
        BuiltinResources::Clear();
        EngineTest::TearDown();
    }
    std::filesystem::path Write(const std::string& file, const std::string& text)
    {
        auto path = scratch / file;
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the path is handed out.
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path scratch;
};

TEST_F(TemplateTest, InstantiatesTheWholeTreeWithDeclaredFields)
{
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    // Gives the layout known numbers to work from: with 800 by 600 the lower edge lies 300 below
    // the centre.
    canvas->AddComponent<UIRect>()->SetSizeDelta({800, 600});

    auto panel = BuiltinResources::Load<Template>("PanelLoading");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Name(), "PanelLoading");
    EXPECT_EQ(BuiltinResources::Load("PanelLoading"), panel); // loaded once, shared

    SceneObject* root = panel->Instantiate(&canvas->GetTransform());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Layer(), 5);
    EXPECT_EQ(root->GetTransform().Parent(), &canvas->GetTransform());

    Transform* tips = root->GetTransform().Find("Bottom/Tips");
    ASSERT_NE(tips, nullptr);
    auto* label = tips->GetSceneObject().GetComponent<TextLabel>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Loading");
    EXPECT_EQ(label->fontSize, 22);
    EXPECT_EQ(label->GetColor(), Color(1.0f, 0.8f, 0.0f, 1.0f));

    // The bottom strip spans the canvas's width at its lower edge; the
    // described z survives the layout.
    Transform* bottom = root->GetTransform().Find("Bottom");
    auto* strip = bottom->GetSceneObject().GetComponent<UIRect>();
    // The rectangle is relative to the strip's own pivot: x from -400 to 400 spans the 800 units,
    // and y from 0 to 80 puts the pivot on its lower edge. The position then places that edge at y
    // = -300.
    EXPECT_EQ(strip->GetRect(), (Rect{-400, 0, 800, 80}));
    EXPECT_EQ(bottom->LocalPosition(), Vector3(0, -300, 2));

    SceneObject* progress = SceneObject::Find("Canvas/PanelLoading/Progress");
    EXPECT_EQ(progress, nullptr); // described inactive
    // The transform's path lookup also finds inactive objects, so the parts of Progress can be
    // checked although the global Find misses it.
    Transform* progressT = root->GetTransform().Find("Progress");
    ASSERT_NE(progressT, nullptr);
    auto* slider = progressT->GetSceneObject().GetComponent<Slider>();
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->MaxValue(), 10.0f);
    // A slider keeps its value inside its range, so a value set before the maximum of 10 could be
    // cut down to whatever range applied until then.
    EXPECT_FLOAT_EQ(slider->Value(), 7.0f); // range applied before the value
    EXPECT_TRUE(slider->WholeNumbers());
    auto* button = progressT->GetSceneObject().GetComponent<Button>();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(button->interactable);
    EXPECT_NEAR(progressT->LocalEulerAngles().z, 90.0f, 1e-3f);
}

TEST_F(TemplateTest, ReferencesPointIntoTheInstanceAndAreSetBeforeAwake)
{
    auto t = Template::Parse(R"({"name": "Root",
        "components": [{"type": "TestRefHolder", "fields": {"target": "A/B", "self": ""}}],
        "children": [{"name": "A", "children": [{"name": "B"}]}]})",
                             "Refs", "refs.json");
    ASSERT_NE(t, nullptr);
    // Two instances of one template show that references are resolved anew for each: the second
    // holder must point into its own tree, not into the first. An empty path stands for the root
    // itself.
    SceneObject* first = t->Instantiate();
    SceneObject* second = t->Instantiate();
    for (SceneObject* root : {first, second}) {
        auto* holder = root->GetComponent<RefHolder>();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->target.Get(), &root->GetTransform().Find("A/B")->GetSceneObject());
        EXPECT_EQ(holder->self.Get(), root);
        EXPECT_TRUE(holder->targetSeenInAwake);
    }
}

TEST_F(TemplateTest, AButtonsClickCallsTheMethodsItIsWiredToAlsoInClones)
{
    // The paths in the events start at the template's root, not at the button: "" is Panel and
    // "OK" is the button's own object, although the button sits on OK.
    auto t = Template::Parse(R"({"name": "Panel",
        "components": [{"type": "TestClickTarget"}],
        "children": [{"name": "OK", "components": [{"type": "Button", "events": {"onClick": [
            {"target": "", "component": "TestClickTarget", "method": "Hit", "argument": "buy"},
            {"target": "", "component": "TestClickTarget", "method": "HitWith", "object": "OK"},
            {"target": "OK", "component": "TestClickTarget", "method": "Hit"}]}}]}]})",
                             "Panel", "panel.json");
    ASSERT_NE(t, nullptr);
    SceneObject* panel = t->Instantiate();
    auto* button = panel->GetTransform().Find("OK")->GetSceneObject().GetComponent<Button>();
    // A target that lacks the component passes Parse and only shows when the call is made. Click
    // still returns true, and the failing call doesn't undo or stop the others.
    ASSERT_TRUE(button->Click());
    // The third call's object has no TestClickTarget: logged, the others ran.
    EXPECT_EQ(panel->GetComponent<ClickTarget>()->heard, (std::vector<std::string>{"buy", "Panel/OK"}));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "'OK' has no TestClickTarget for Hit"));

    // A clone's button calls the clone, with the clone's own object.
    SceneObject* copy = SceneObject::Clone(*panel);
    // Emptied so that a clone's button still wired to the original would leave a trace here. The
    // click after it then starts from an empty list too, and two entries mean exactly one more
    // click.
    panel->GetComponent<ClickTarget>()->heard.clear();
    ASSERT_TRUE(copy->GetTransform().Find("OK")->GetSceneObject().GetComponent<Button>()->Click());
    EXPECT_EQ(copy->GetComponent<ClickTarget>()->heard, (std::vector<std::string>{"buy", "Panel(Clone)/OK"}));
    EXPECT_TRUE(panel->GetComponent<ClickTarget>()->heard.empty());
    // Removing the listeners code added leaves the wired calls.
    button->onClick.RemoveAllListeners();
    ASSERT_TRUE(button->Click());
    EXPECT_EQ(panel->GetComponent<ClickTarget>()->heard, (std::vector<std::string>{"buy", "Panel/OK"}));
}

TEST_F(TemplateTest, BadInputNamesTheFileAndThePlace)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Each text has one fault, and the expected part names the place as precisely as the reader
    // can: "A/B" is the path of the object, "call 0" the index in the event's list. In the case of
    // "Hit" with an "object", the method exists, but the key asks for one that takes an object, so
    // even an empty path is refused.
    const Case cases[] = {
        {R"({"name": "A",)", "not valid JSON"},
        {R"([1, 2])", "expected a scene object"},
        {R"({"components": []})", "needs a non-empty \"name\""},
        {R"({"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]})",
         "A/B: unknown component type 'Nope'"},
        {R"({"name": "A", "components": [{"type": "Slider", "fields": {"valu": 1}}]})",
         "A: component Slider: unknown field 'valu'"},
        {R"({"name": "A", "components": [{"type": "TextLabel", "fields": {"text": 5}}]})",
         "A: component TextLabel: field 'text': expected string, got number"},
        {R"({"name": "A", "components": [{"type": "UIRect", "fields": {"pivot": [1]}}]})",
         "A: component UIRect: field 'pivot': expected an array of 2 numbers"},
        {R"({"name": "A", "colour": 1})", "A: unknown key 'colour'"},
        {R"({"name": "A", "components": [{"type": "TestRefHolder", "fields": {"target": "Missing"}}]})",
         "A: component TestRefHolder: field 'target': no object at path 'Missing'"},
        {R"({"name": "A", "components": [{"type": "Button", "events": {"onPress": []}}]})",
         "A: component Button: unknown event 'onPress'"},
        {R"({"name": "A", "components": [{"type": "Button", "events": {"onClick": [
            {"target": "", "component": "TestClickTarget", "method": "Miss"}]}}]})",
         "A: component Button: event 'onClick' call 0: TestClickTarget has no method 'Miss' taking a text"},
        {R"({"name": "A", "components": [{"type": "Button", "events": {"onClick": [
            {"target": "", "component": "TestClickTarget", "method": "Hit", "object": ""}]}}]})",
         "TestClickTarget has no method 'Hit' taking an object"},
        {R"({"name": "A", "components": [{"type": "Button", "events": {"onClick": [
            {"target": "", "method": "Hit"}]}}]})",
         "a call needs \"target\", \"component\" and \"method\""},
        {R"({"name": "A", "components": [{"type": "Button", "events": {"onClick": [
            {"target": "Gone", "component": "TestClickTarget", "method": "Hit"}]}}]})",
         "A: component Button: event 'onClick': no object at path 'Gone'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, a message logged by an earlier case with similar wording could satisfy the
        // check at the end of the loop.
        log->Clear();
        std::string error;
        EXPECT_EQ(Template::Parse(c.text, "Bad", "ui/bad.template.json", &error), nullptr);
        // The error starts with the source given as third argument, not with the template's name
        // "Bad", so it leads to the file that has to be mended.
        EXPECT_THAT(error, HasSubstr("Template ui/bad.template.json: "));
        EXPECT_THAT(error, HasSubstr(c.expected));
        EXPECT_TRUE(log->Contains(LogLevel::Error, c.expected));
    }
    // Nothing was built from any of them.
    EXPECT_EQ(SceneManager::ActiveScene().RootCount(), 0u);
}

TEST_F(TemplateTest, BadListsCurvesGradientsAndAssetNamesAreRefusedNamingTheField)
{
    // Registered here because only this test uses it. Otherwise the cases would fail with an
    // unknown component type before a field is looked at.
    ComponentRegistry::Register<RichFields>();
    std::string million = "[0";
    // The first 0 is already in the text, so 999,999 more make the million items that the expected
    // message counts.
    for (int i = 1; i < 1000000; ++i)
        million += ",0";
    million += "]";
    // Some values sit just past a limit: 4294967296 is 2 to the power of 32 and doesn't fit an
    // int, and 1e300 is a fine double but becomes infinite as a float. Key times must strictly
    // increase, so two keys at time 0 are refused just like keys in falling order.
    const std::pair<std::string, const char*> cases[] = {
        {R"("numbers": )" + million, "field 'numbers': a list holds at most 65536 items, not 1000000"},
        {R"("numbers": [1, [2]])", "field 'numbers': item 1: expected int, got array"},
        {R"("numbers": [4294967296])", "field 'numbers': item 0: the integer is out of range"},
        {R"("ease": {"keys": [[1, 0], [0, 1]]})", "field 'ease': key 1: keys must be in increasing time order"},
        {R"("ease": {"keys": [[0, 0], [0, 1]]})", "key 1: keys must be in increasing time order"},
        {R"("ease": {"keys": [[0, 1e300]]})", "field 'ease': key 0: value must be a finite number"},
        {R"("ease": {"keys": [[0, 0, 1e300, 0]]})", "key 0: inTangent must be a finite number"},
        {R"("ease": {"keys": [[0]]})", "a key is [time, value] or [time, value, inTangent, outTangent]"},
        {R"("ease": {"keys": [], "postWrapMode": "Bounce"})", "a wrap mode is \"Clamp\", \"Loop\" or \"PingPong\""},
        {R"("ease": [0, 1])", "field 'ease': expected a curve"},
        {R"("fade": {"keys": [[0.5, "#ffffff"], [0.2, "#000000"]]})", "field 'fade': key 1: keys must be in increasing time order"},
        {R"("fade": {"keys": [[0, "red"]]})", "field 'fade': key 0: expected a colour"},
        {R"("icon": "ui/../secret/sheet:star")", "field 'icon': the sprite reference 'ui/../secret/sheet:star' must not hold"},
        {R"("icon": "/etc/passwd")", "the sprite reference '/etc/passwd' must be a relative name"},
        {R"("icon": "C:\\art\\sheet")", "must be a relative name"},
        {R"("icon": "ui//sheet")", "must not hold empty, '.' or '..' parts"},
        {R"("icon": "ui/sheet:")", "names no sprite after ':'"},
        {R"("icon": "")", "is empty (null names no asset)"},
        {R"("icon": 5)", "field 'icon': expected sprite, got number"},
    };
    for (const auto& [fields, expected] : cases) {
        // Traces the expected message and not the text, which in the first case is about two
        // million characters long.
        SCOPED_TRACE(expected);
        std::string error;
        // The case supplies only the inside of "fields"; the object and component around it are
        // the same each time, which is why one prefix fits the check below.
        const std::string text = R"({"name": "A", "components": [{"type": "TestRichFields", "fields": {)" + fields + "}}]}";
        EXPECT_EQ(Template::Parse(text, "Bad", "ui/bad.template.json", &error), nullptr);
        EXPECT_THAT(error, HasSubstr("Template ui/bad.template.json: A: component TestRichFields: "));
        EXPECT_THAT(error, HasSubstr(expected));
    }
}

TEST_F(TemplateTest, CurvesWrapAsTheirModesSay)
{
    // Both tangents are 1 on a line from (0, 0) to (2, 2), so inside the keys the curve returns
    // the time itself and wrapped times are easy to follow.
    KeyedCurve c{{0, 0, 1, 1}, {2, 2, 1, 1}};
    EXPECT_EQ(c.Evaluate(3), 2) << "clamped by default";
    c.SetPostWrapMode(CurveWrapMode::Loop);
    c.SetPreWrapMode(CurveWrapMode::PingPong);
    // Loop takes off the length of 2: 2.5 becomes 0.5.
    EXPECT_FLOAT_EQ(c.Evaluate(2.5f), c.Evaluate(0.5f));
    EXPECT_FLOAT_EQ(c.Evaluate(-0.5f), c.Evaluate(0.5f));
    // PingPong repeats after there and back, 2 * 2 = 4, so -3.5 + 4 = 0.5. At -0.5 the time is
    // simply mirrored at 0.
    EXPECT_FLOAT_EQ(c.Evaluate(-3.5f), c.Evaluate(0.5f)) << "back from 0 to -2, then forth to -4";
    // The keys are given with the later one first, yet the results are those of keys in time
    // order: half of each channel when blended, and in Fixed mode the colour of the next key, the
    // one at 1.
    Gradient g({{1, Color(1, 1, 1, 1)}, {0, Color(0, 0, 0, 0)}});
    EXPECT_EQ(g.Evaluate(0.5f), Color(0.5f, 0.5f, 0.5f, 0.5f));
    g.SetMode(GradientMode::Fixed);
    EXPECT_EQ(g.Evaluate(0.5f), Color(1, 1, 1, 1));
}

// A chain of scene objects n deep, each named name.
std::string Nested(int n, const std::string& name)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += R"({"name": ")" + name + R"(", "children": [)";
    for (int i = 0; i < n; ++i)
        text += "]}";
    return text;
}

TEST_F(TemplateTest, FilesBeyondTheNestingOrSizeLimitAreRefusedNamingTheFile)
{
    // 20,000 levels overflowed the stack of the recursive readers; a file
    // nested past the limit is refused before any of them runs.
    const std::pair<std::string, const char*> cases[] = {
        {Nested(20000, "n"), "nested deeper than 256 levels"},
        {std::string(Template::TEMPLATE_JSON.maxBytes + 1, ' '), "larger than 67108864 bytes"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(expected);
        std::string error;
        EXPECT_EQ(Template::Parse(text, "Deep", "ui/deep.template.json", &error), nullptr);
        EXPECT_THAT(error, HasSubstr(std::string("Template ui/deep.template.json: ") + expected));
    }
    // Within the limit the tree is read and built whole.
    auto t = Template::Parse(Nested(120, "n"), "Deep", "memory");
    ASSERT_NE(t, nullptr);
    SceneObject* root = t->Instantiate();
    ASSERT_NE(root, nullptr);
    std::string below = "n";
    // The path starts below the root, so 120 objects leave 119 names: one to begin with and 118
    // from the loop. It ends at the deepest object.
    for (int i = 1; i < 119; ++i)
        below += "/n";
    EXPECT_NE(root->GetTransform().Find(below), nullptr);
}

TEST_F(TemplateTest, LongNamesDeepDownCostNoPathPerLevel)
{
    // 120 levels of 64 KiB names: per-level path texts would take the square
    // of that (about 450 MB); the file itself is under 8 MB.
    const std::string name(64 * 1024, 'x');
    std::string text = Nested(120, name);
    // An error at the bottom still names the whole path.
    text.replace(text.rfind("[]"), 2, R"([{"name": "z", "bad": 1}])");
    std::string error;
    EXPECT_EQ(Template::Parse(text, "Long", "memory", &error), nullptr);
    EXPECT_THAT(error, HasSubstr("unknown key 'bad'"));
    // The length proves that the path is complete: 120 names, each with a slash behind it, then
    // the single letter "z", between the fixed start and end of the message.
    EXPECT_EQ(error.size(), std::string("Template memory: ").size() + 120 * (name.size() + 1) + 1 +
                                std::string(": unknown key 'bad'").size());
}

TEST_F(TemplateTest, ResourcesByName)
{
    Write("Broken.template.json", R"({"name": "Broken", "components": [{"type": "Nope"}]})");
    Write("Notes.txt", "some text");
    BuiltinResources::AddFolder(scratch);

    EXPECT_EQ(BuiltinResources::Load("Missing"), nullptr);
    // A name that isn't found is an ordinary answer, null with nothing logged. Only a resource
    // that exists but can't be read, like Broken below, is an error.
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
    // From the data folder this path leads back to the same folder, where the plain name does
    // load. It is refused for its form: a name may not step out with "..".
    EXPECT_EQ(BuiltinResources::Load("../data/PanelLoading"), nullptr);
    EXPECT_EQ(BuiltinResources::Load<TextAsset>("PanelLoading"), nullptr); // a template, not text

    auto notes = BuiltinResources::Load<TextAsset>("Notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->Text(), "some text");

    // The fault shows when the resource is loaded, not when its folder is added, so one bad file
    // doesn't keep Notes in the same folder from loading.
    EXPECT_EQ(BuiltinResources::Load("Broken"), nullptr);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Broken.template.json: Broken: unknown component type 'Nope'"));

    // Added in memory wins over the folders.
    auto replacement = Template::Parse(R"({"name": "Other"})", "PanelLoading", "memory");
    BuiltinResources::Add("PanelLoading", replacement);
    EXPECT_EQ(BuiltinResources::Load("PanelLoading"), replacement);
}

TEST_F(TemplateTest, SceneFilesLoadTheirObjectsAsTheScenesRoots)
{
    auto good = Write("menu.scene.json", R"({"objects": [{"name": "Camera"}, {"name": "Menu", "tag": "Canvas",
        "components": [{"type": "Canvas"}]}]})");
    // The layer has to be a number. The text "five" makes the whole file fail, and the expected
    // message names both the object X and the key.
    auto bad = Write("broken.scene.json", R"({"objects": [{"name": "X", "layer": "five"}]})");
    SceneManager::RegisterSceneFile("Menu", good.string());
    SceneManager::RegisterSceneFile("Broken", bad.string());

    auto menu = SceneManager::LoadSceneAsync("Menu");
    // Both loads are queued and finish in the same frame. The failure of the second is kept in its
    // own operation and leaves the scene loaded by the first open.
    auto broken = SceneManager::LoadSceneAsync("Broken", LoadSceneMode::Additive);
    Frames(1);
    ASSERT_NE(menu->LoadedScene(), nullptr);
    EXPECT_EQ(menu->LoadedScene()->RootCount(), 2u);
    EXPECT_EQ(SceneObject::FindWithTag("Canvas")->GetScene(), menu->LoadedScene());
    EXPECT_THAT(broken->Error(), HasSubstr("broken.scene.json: X: layer: expected int, got string"));
}

} // namespace
