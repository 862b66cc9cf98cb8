/*
 * Turns JSON text into a checked tree of scene objects and builds live objects from that tree as
 * often as asked. Parse reads nodes, components, fields and event calls recursively, gathers asset
 * references to the side and then checks object paths against the finished tree; the first fault
 * ends it with a logged error and a null result. Instantiate reads the stored tree without
 * changing it: Build creates objects and sets plain values, then a second pass fills in references
 * and calls, which may point at objects built later. ResolveAssets or SetResolvedAsset must fill
 * the asset slots before Instantiate, which copies whatever they hold. The tree keeps raw pointers
 * to component types, fields and events, so those must outlive the template.
 */
#include "engine/assets/Template.h"

#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Rotation.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Engine {

namespace detail {

// An object reference inside a field's value, as a path below the instance
// root: the field itself, or item `item` of its list, or member `member` of
// its record (or of that item's record); -1 where it is not.
struct TemplateRef {
    // Instantiate steps into the list first and the record second, so both indexes may be set:
    // item 2 with member 1 leads to items[2].members[1]. With both at -1 the whole field value is
    // replaced.
    int item = -1;
    int member = -1;
    // Not empty once parsed: ParseValue stores "." for an empty text, and a null makes no
    // TemplateRef at all.
    std::string path;
};

// A field's value as parsed, read again for each instance. Object references inside it are still
// empty; refs says where to write them. A field with any refs is set in the second pass of
// Instantiate, the others directly in Build.
struct TemplateField {
    const FieldInfo* field;
    FieldValue value;
    std::vector<TemplateRef> refs; // the references that name an object
    bool HasObjectRefs() const { return !refs.empty(); }
};

// A persistent call as the file gives it: paths below the instance root.
struct TemplateCall {
    const EventInfo* event;
    // Carries the component type, the method, the text argument and the flag for an object
    // argument. Instantiate fills target and object in a copy, so this one stays unchanged for the
    // next instance.
    PersistentCall call; // without its references
    // At least ".", because ParseCall refuses a call without a target and RefPath turns an empty
    // text into ".".
    std::string targetPath;
    std::string objectPath; // "" for none (a text argument, or null)
};

struct TemplateComponent {
    // Found by name while parsing, and known to be creatable without arguments, which is how Build
    // adds it.
    const ComponentType* type;
    bool enabled = true;
    std::vector<TemplateField> fields; // in the type's declaration order
    std::vector<TemplateCall> calls;   // in file order
};

// One scene object of the file with everything below it. The initial values here are what a key
// left out of the file means; the name alone has no default and is required.
struct TemplateNode {
    std::string name;
    std::string tag = UNTAGGED;
    int layer = 0;
    bool active = true;
    Vector3 position{0.0f};
    Vector3 rotation{0.0f}; // Euler degrees
    // Given as a quaternion instead (imported models: no Euler round trip).
    bool hasQuaternion = false;
    // The constructor takes w first, so this is the identity. The file writes x, y, z, w, and
    // ParseNode reorders them.
    Quaternion quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 scale{1.0f};
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

} // namespace detail

namespace {

using nlohmann::json;
using detail::TemplateCall;
using detail::TemplateComponent;
using detail::TemplateField;
using detail::TemplateNode;
using detail::TemplateRef;

// Parsing reports the first fault as an exception carrying the place in the
// file; Parse turns it into the error text.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Leaves through an exception, so callers need no return after it and parsing stops at the first
// fault. An empty place gives the bare message, as for faults of the whole document.
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    throw ParseError(where.empty() ? what : where + ": " + what);
}

std::string JsonKind(const json& j) { return j.type_name(); }

// The names from the root down to a node, kept as a chain of pointers: the
// path text is built only for an error. Building it on every level would
// cost the square of the depth times the name length (a small file of long
// names took gigabytes).
struct NodePath {
    // Points at the caller's NodePath, which lives on the stack of the enclosing ParseNode or
    // CheckReferences. A chain is therefore valid only while those calls run and must not be
    // stored.
    const NodePath* parent;
    const std::string* name;

    std::string Text() const
    {
        // Collected from the leaf upwards and then joined in reverse: Icon, Row, Panel becomes
        // "Panel/Row/Icon". The topmost link has a null name and adds nothing.
        std::vector<const std::string*> names;
        for (const NodePath* p = this; p; p = p->parent)
            if (p->name)
                names.push_back(p->name);
        std::string text;
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            if (!text.empty())
                text += '/';
            text += **it;
        }
        return text;
    }
};

// The place in the file, made into text only for an error.
using Where = std::function<std::string()>;

// Takes integers as well as fractions, so 3 reads as 3.0f. It does not check that the result is
// finite; values that need this go through FiniteNumber.
float Number(const json& j, const Where& where)
{
    if (!j.is_number())
        Fail(where(), "expected a number, got " + JsonKind(j));
    return j.get<float>();
}

// The length must match exactly: a shorter array is not padded and a longer one is not cut. This
// is what makes j[i] valid for each i below N.
template <int N>
glm::vec<N, float> Vector(const json& j, const Where& where)
{
    if (!j.is_array() || j.size() != N)
        Fail(where(), "expected an array of " + std::to_string(N) + " numbers");
    glm::vec<N, float> v;
    for (int i = 0; i < N; ++i)
        v[i] = Number(j[i], where);
    return v;
}

// Gives 0 to 15 for a digit in either case and -1 for any other character, which ParseColor tests
// before it uses the result.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Array channels are taken as written, without a range check, while hex channels are scaled to
// 0..1. Alpha is 1 when it is left out.
Color ParseColor(const json& j, const Where& where)
{
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
        Color c{Number(j[0], where), Number(j[1], where), Number(j[2], where), 1.0f};
        if (j.size() == 4)
            c.a = Number(j[3], where);
        return c;
    }
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        // With a length of 7 or 9 the digits after '#' come in whole pairs, so s[i + 1] below
        // stays inside the text.
        if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
            float channels[4] = {0, 0, 0, 1};
            bool ok = true;
            // Each pair of digits fills one channel: "#ff8000" gives 255/255 = 1, 128/255 = about
            // 0.502 and 0, and alpha keeps its 1. A bad digit clears ok, and the channels are then
            // dropped in favour of the error at the end.
            for (std::size_t i = 1, k = 0; i < s.size(); i += 2, ++k) {
                const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
                ok = ok && hi >= 0 && lo >= 0;
                channels[k] = float(hi * 16 + lo) / 255.0f;
            }
            if (ok)
                return {channels[0], channels[1], channels[2], channels[3]};
        }
    }
    Fail(where(), "expected a colour: [r, g, b], [r, g, b, a] or \"#rrggbb[aa]\"");
}

bool Finite(float v) { return std::isfinite(v); }

// For curve and gradient values. A JSON number such as 1e39 is well formed but beyond the range of
// a float, so being a number is not enough.
float FiniteNumber(const json& j, const Where& where, const char* what)
{
    const float v = Number(j, where);
    if (!Finite(v))
        Fail(where(), std::string(what) + " must be a finite number");
    return v;
}

// Matches against WrapModeName, so the file uses the engine's own spelling. A new mode is accepted
// here only once it joins this list. A value that is not a text falls through to the same error.
CurveWrapMode ParseWrapMode(const json& j, const Where& where)
{
    if (j.is_string())
        for (CurveWrapMode m : {CurveWrapMode::Clamp, CurveWrapMode::Loop, CurveWrapMode::PingPong})
            if (j.get<std::string>() == WrapModeName(m))
                return m;
    Fail(where(), "a wrap mode is \"Clamp\", \"Loop\" or \"PingPong\"");
}

// Every key is optional: an empty object gives a curve without keys that clamps at both ends.
// Unknown keys are errors, so a misspelt one does not go unnoticed.
KeyedCurve ParseCurve(const json& j, const Where& where)
{
    if (!j.is_object())
        Fail(where(), "expected a curve {\"keys\": [[time, value, inTangent, outTangent], ...]}, got " + JsonKind(j));
    std::vector<CurveKey> keys;
    CurveWrapMode pre = CurveWrapMode::Clamp, post = CurveWrapMode::Clamp;
    for (auto& [key, value] : j.items()) {
        if (key == "keys") {
            if (!value.is_array())
                Fail(where(), "\"keys\" must be an array of keys");
            if (value.size() > Template::MAX_LIST_ITEMS)
                Fail(where(), "a curve holds at most " + std::to_string(Template::MAX_LIST_ITEMS) + " keys, not " +
                                  std::to_string(value.size()));
            for (std::size_t i = 0; i < value.size(); ++i) {
                const json& k = value[i];
                // Adds the key's index to the place in error messages. It captures i by reference
                // and is called only within this turn of the loop.
                const auto at = [&] { return where() + ": key " + std::to_string(i); };
                if (!k.is_array() || (k.size() != 2 && k.size() != 4))
                    Fail(at(), "a key is [time, value] or [time, value, inTangent, outTangent]");
                CurveKey c;
                c.time = FiniteNumber(k[0], at, "time");
                c.value = FiniteNumber(k[1], at, "value");
                // A key of two numbers leaves both tangents at what CurveKey starts with; giving
                // just one tangent is refused by the size check above.
                if (k.size() == 4) {
                    c.inTangent = FiniteNumber(k[2], at, "inTangent");
                    c.outTangent = FiniteNumber(k[3], at, "outTangent");
                }
                // Times must rise strictly, so a key with the same time as the one before it fails
                // as well. Keys are not sorted here; the order in the file counts.
                if (!keys.empty() && !(c.time > keys.back().time))
                    Fail(at(), "keys must be in increasing time order (" + std::to_string(c.time) + " after " +
                                   std::to_string(keys.back().time) + ")");
                keys.push_back(c);
            }
        } else if (key == "preWrapMode") {
            pre = ParseWrapMode(value, where);
        } else if (key == "postWrapMode") {
            post = ParseWrapMode(value, where);
        } else {
            Fail(where(), "unknown key '" + key + "' in a curve");
        }
    }
    KeyedCurve curve(std::move(keys));
    curve.SetPreWrapMode(pre);
    curve.SetPostWrapMode(post);
    return curve;
}

// Works as ParseCurve does, with a colour in place of value and tangents. Without "mode" the
// gradient blends, and without "keys" it has none.
Gradient ParseGradient(const json& j, const Where& where)
{
    if (!j.is_object())
        Fail(where(), "expected a gradient {\"keys\": [[time, colour], ...]}, got " + JsonKind(j));
    std::vector<GradientKey> keys;
    GradientMode mode = GradientMode::Blend;
    for (auto& [key, value] : j.items()) {
        if (key == "keys") {
            if (!value.is_array())
                Fail(where(), "\"keys\" must be an array of keys");
            if (value.size() > Template::MAX_LIST_ITEMS)
                Fail(where(), "a gradient holds at most " + std::to_string(Template::MAX_LIST_ITEMS) + " keys");
            for (std::size_t i = 0; i < value.size(); ++i) {
                const json& k = value[i];
                const auto at = [&] { return where() + ": key " + std::to_string(i); };
                if (!k.is_array() || k.size() != 2)
                    Fail(at(), "a key is [time, colour]");
                GradientKey g{FiniteNumber(k[0], at, "time"), ParseColor(k[1], at)};
                if (!keys.empty() && !(g.time > keys.back().time))
                    Fail(at(), "keys must be in increasing time order");
                keys.push_back(g);
            }
        } else if (key == "mode") {
            // Comparing a json value with a text is simply false when it holds another type, so a
            // number or null ends in the error without a type check of its own.
            if (value == "Blend")
                mode = GradientMode::Blend;
            else if (value == "Fixed")
                mode = GradientMode::Fixed;
            else
                Fail(where(), "a gradient's mode is \"Blend\" or \"Fixed\"");
        } else {
            Fail(where(), "unknown key '" + key + "' in a gradient");
        }
    }
    return Gradient(std::move(keys), mode);
}

// "ui/icons/sheet:star" -> bundle "ui/icons", asset "sheet", sprite "star".
// No slash: an asset of the template's own bundle (or a built-in resource).
AssetReference ParseAssetName(const std::string& text, AssetRefKind kind, const Where& where)
{
    // Always throws, through Fail, so the code after each check may rely on what the check
    // established.
    const auto bad = [&](const std::string& why) {
        Fail(where(), "the " + std::string(AssetRefKindName(kind)) + " reference '" + text + "' " + why);
    };
    if (text.empty())
        bad("is empty (null names no asset)");
    if (text.size() > 1024)
        bad("is longer than 1024 characters");
    // These tests cover the whole text, before it is cut into bundle, asset and sprite.
    if (text.front() == '/' || text.find('\\') != std::string::npos || text.find('\0') != std::string::npos)
        bad("must be a relative name with '/' between its parts");
    AssetReference r;
    r.kind = kind;
    r.text = text;
    // The last slash ends the bundle name, so bundle names may have folders themselves. Without a
    // slash the bundle stays empty, and ReferencedBundles leaves such references out.
    const std::size_t slash = text.rfind('/');
    std::string asset = slash == std::string::npos ? text : text.substr(slash + 1);
    r.bundle = slash == std::string::npos ? std::string() : text.substr(0, slash);
    if (kind == AssetRefKind::Sprite) {
        // Cuts at the first colon of the last part: "sheet:a:b" is sprite "a:b" of asset "sheet".
        // Without a colon, sprite stays empty.
        if (const std::size_t colon = asset.find(':'); colon != std::string::npos) {
            r.sprite = asset.substr(colon + 1);
            asset.resize(colon);
            if (r.sprite.empty())
                bad("names no sprite after ':'");
        }
    } else if (asset.find(':') != std::string::npos) {
        bad("holds ':', which only a sprite reference uses (sheet:sprite)");
    }
    r.asset = asset;
    // Has to follow the cut at the colon: "ui/:star" passes the sprite check but leaves no asset
    // name.
    if (r.asset.empty())
        bad("names no asset after the bundle");
    std::size_t from = 0;
    // Walks the parts of the bundle name. The test is <= so that an empty last part is seen:
    // "ui//x" has the bundle "ui/", the second turn starts at 3, which equals its size, and finds
    // the empty part. For "ui/icons" the turns start at 0 and 3, and 9 ends the loop.
    while (slash != std::string::npos && from <= r.bundle.size()) {
        const std::size_t next = std::min(r.bundle.find('/', from), r.bundle.size());
        const std::string_view part(r.bundle.data() + from, next - from);
        if (part.empty() || part == "." || part == "..")
            bad("must not hold empty, '.' or '..' parts");
        from = next + 1;
    }
    if (r.asset == "." || r.asset == "..")
        bad("must not hold empty, '.' or '..' parts");
    return r;
}

// One value of a field of that type (not a list). Object references are
// collected in sites (with site's item and member), asset references in refs.
FieldValue ParseValue(FieldType type, const FieldShape& field, const json& j, const Where& where,
                      const TemplateRef& site, std::vector<TemplateRef>& sites, TemplateAssets& refs)
{
    // Reports a wrong JSON type; for an asset field the message names the kind of asset wanted
    // rather than the general field type.
    const auto expect = [&](bool ok) {
        if (!ok)
            Fail(where(), "expected " + std::string(type == FieldType::Asset ? AssetRefKindName(field.assetKind)
                                                                             : FieldTypeName(type)) +
                              ", got " + JsonKind(j));
    };
    switch (type) {
    case FieldType::Bool: expect(j.is_boolean()); return j.get<bool>();
    case FieldType::Int:
        // An enum field takes one of its names or a plain integer. An unknown name is answered
        // with the list of valid ones.
        if (field.enumNames && j.is_string()) {
            for (const auto& [name, value] : *field.enumNames)
                if (name == j.get<std::string>())
                    return value;
            std::string names;
            for (const auto& [name, value] : *field.enumNames)
                names += (names.empty() ? "" : ", ") + name;
            Fail(where(), "'" + j.get<std::string>() + "' is not one of " + names);
        }
        expect(j.is_number_integer());
        // The JSON library keeps non-negative integers as unsigned, so each sign is compared in
        // its own type; a huge unsigned value read as signed could wrap into range. 2147483648
        // fails in the first branch and -2147483649 in the second.
        if (j.is_number_unsigned() ? j.get<std::uint64_t>() > std::uint64_t(INT32_MAX)
                                   : (j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX))
            Fail(where(), "the integer is out of range");
        return j.get<int>();
    case FieldType::Float: return Number(j, where);
    case FieldType::String: expect(j.is_string()); return j.get<std::string>();
    case FieldType::Vector2: return Vector<2>(j, where);
    case FieldType::Vector3: return Vector<3>(j, where);
    case FieldType::Vector4: return Vector<4>(j, where);
    case FieldType::Color: return ParseColor(j, where);
    case FieldType::ObjectRef:
        // null leaves the reference empty; a text is a path below the root.
        if (!j.is_null()) {
            expect(j.is_string());
            // The site carries the list item and record member reached so far; the path completes
            // it. The value returned below stays an empty reference until Instantiate writes the
            // object at this site.
            TemplateRef r = site;
            r.path = j.get<std::string>();
            if (r.path.empty())
                r.path = ".";
            sites.push_back(std::move(r));
        }
        return ObjectRef();
    case FieldType::Asset: {
        // Null keeps the asset kind with an empty name and adds nothing to refs, so there is
        // nothing to resolve and WithAssets skips it.
        if (j.is_null())
            return AssetRef{field.assetKind, {}, nullptr};
        expect(j.is_string());
        AssetReference r = ParseAssetName(j.get<std::string>(), field.assetKind, where);
        // Made into text now, not kept as a function: where refers to locals of the callers, while
        // ResolveAssets needs the place long after parsing has ended.
        r.where = where();
        refs.Add(std::move(r));
        // Keeps the name exactly as written, since AssetFor later looks the asset up by kind and
        // this text.
        return AssetRef{field.assetKind, j.get<std::string>(), nullptr};
    }
    case FieldType::Curve: return ParseCurve(j, where);
    case FieldType::Gradient: return ParseGradient(j, where);
    case FieldType::List: Fail(where(), "a list cannot hold lists");
    case FieldType::Record: {
        const RecordType& type = *field.record;
        if (!j.is_object())
            Fail(where(), "expected a " + type.Name() + " (an object of its members), got " + JsonKind(j));
        // Starts from the record type's defaults, so members the file leaves out keep them.
        FieldRecord record = type.Defaults();
        for (auto& [key, value] : j.items()) {
            const RecordMember* m = type.FindMember(key);
            if (!m)
                Fail(where(), "unknown member '" + key + "' of " + type.Name());
            // The member's position in Members() is its index in record.members too. It is also
            // what a TemplateRef stores, so FindMember must return a pointer into that same array.
            const std::size_t index = std::size_t(m - type.Members().data());
            const std::string& memberName = key;
            // A copy for each member, so that the index of one does not leak into the next; the
            // list item, if any, is carried along.
            TemplateRef memberSite = site;
            memberSite.member = int(index);
            record.members[index] = ParseValue(
                m->type, *m, value, [&] { return where() + ": member '" + memberName + "'"; }, memberSite, sites, refs);
        }
        return FieldValue(std::move(record));
    }
    }
    Fail(where(), "unknown field type");
}

// Parses a whole field. A list is read item by item with ParseValue, which itself refuses lists,
// so a list within a list is an error.
TemplateField ParseField(const FieldInfo& field, const json& j, const Where& where, TemplateAssets& refs)
{
    TemplateField f{&field, field.defaultValue, {}};
    if (field.type != FieldType::List) {
        f.value = ParseValue(field.type, field, j, where, TemplateRef{}, f.refs, refs);
        return f;
    }
    if (!j.is_array())
        Fail(where(), "expected a list (an array) of " + field.TypeText().substr(8) + ", got " + JsonKind(j));
    if (j.size() > Template::MAX_LIST_ITEMS)
        Fail(where(), "a list holds at most " + std::to_string(Template::MAX_LIST_ITEMS) + " items, not " +
                          std::to_string(j.size()));
    // The list carries its element type, asset kind and record type along with the items, so even
    // an empty one says what it holds.
    FieldList list{field.elementType, field.assetKind, {}, field.record};
    list.items.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        const auto at = [&] { return where() + ": item " + std::to_string(i); };
        // The site starts with this item's index and no member; a record item adds the member
        // itself. An object path in member 1 of item 2 is thus recorded as item 2, member 1.
        list.items.push_back(ParseValue(field.elementType, field, j[i], at, TemplateRef{int(i), -1, {}}, f.refs, refs));
    }
    f.value = FieldValue(std::move(list));
    return f;
}

// "." for the root, as reference fields keep it.
std::string RefPath(const json& j, const Where& where, const char* what)
{
    if (!j.is_string())
        Fail(where(), std::string(what) + ": expected a path text, got " + JsonKind(j));
    std::string path = j.get<std::string>();
    return path.empty() ? "." : path;
}

// Reads one persistent call. Keys may come in any order, so the checks that need several of them
// wait until the loop is done.
TemplateCall ParseCall(const EventInfo& event, const json& j, const Where& where)
{
    if (!j.is_object())
        Fail(where(), "a call must be an object, got " + JsonKind(j));
    TemplateCall c{&event, {}, {}, {}};
    bool hasTarget = false, hasArgument = false;
    for (auto& [key, value] : j.items()) {
        if (key == "target") {
            c.targetPath = RefPath(value, where, "target");
            hasTarget = true;
        } else if (key == "component") {
            if (!value.is_string())
                Fail(where(), "component: expected a type name, got " + JsonKind(value));
            c.call.type = ComponentRegistry::Find(value.get<std::string>());
            if (!c.call.type)
                Fail(where(), "unknown component type '" + value.get<std::string>() + "'");
        } else if (key == "method") {
            if (!value.is_string())
                Fail(where(), "method: expected a text, got " + JsonKind(value));
            c.call.method = value.get<std::string>();
        } else if (key == "argument") {
            if (!value.is_string())
                Fail(where(), "argument: expected a text, got " + JsonKind(value));
            c.call.argument = value.get<std::string>();
            hasArgument = true;
        } else if (key == "object") {
            // Set even for null: "object": null still selects the method that takes an object and
            // passes none, which differs from leaving the key out.
            c.call.objectArgument = true;
            if (!value.is_null())
                c.objectPath = RefPath(value, where, "object");
        } else {
            Fail(where(), "unknown key '" + key + "' in a call");
        }
    }
    // "argument" is not required: without it and without "object" the call passes an empty text.
    if (!hasTarget || !c.call.type || c.call.method.empty())
        Fail(where(), "a call needs \"target\", \"component\" and \"method\"");
    if (hasArgument && c.call.objectArgument)
        Fail(where(), "a call takes an \"argument\" text or an \"object\", not both");
    // A method can offer a text form, an object form or both. The call must match a form that
    // exists, so a wrong pairing fails at parse time and not when the event fires.
    const MethodInfo* m = c.call.type->FindMethod(c.call.method);
    if (!m || !(c.call.objectArgument ? bool(m->callWithObject) : bool(m->call)))
        Fail(where(), c.call.type->Name() + " has no method '" + c.call.method + "' taking " +
                          (c.call.objectArgument ? "an object" : "a text"));
    return c;
}

TemplateComponent ParseComponent(const json& j, const NodePath& path, TemplateAssets& refs)
{
    const auto where = [&] { return path.Text(); };
    if (!j.is_object())
        Fail(where(), "a component must be an object, got " + JsonKind(j));
    // Looked up ahead of the loop, because fields and events can be read only once the type is
    // known.
    auto typeIt = j.find("type");
    if (typeIt == j.end() || !typeIt->is_string())
        Fail(where(), "a component needs a \"type\" text");
    const std::string typeName = typeIt->get<std::string>();
    const auto at = [&] { return where() + ": component " + typeName; };
    const ComponentType* type = ComponentRegistry::Find(typeName);
    if (!type)
        Fail(where(), "unknown component type '" + typeName + "'");
    if (!type->CanCreate())
        Fail(at(), "the type cannot be made without arguments");

    TemplateComponent c{type, true, {}, {}};
    for (auto& [key, value] : j.items()) {
        if (key == "type")
            continue;
        if (key == "enabled") {
            if (!value.is_boolean())
                Fail(at() + ": enabled", "expected bool, got " + JsonKind(value));
            c.enabled = value.get<bool>();
        } else if (key == "fields") {
            if (!value.is_object())
                Fail(at() + ": fields", "expected an object, got " + JsonKind(value));
            for (auto& [name, fieldValue] : value.items()) {
                const FieldInfo* field = type->FindField(name);
                if (!field)
                    Fail(at(), "unknown field '" + name + "'");
                // A plain reference for the lambda to capture, as lambdas could not capture
                // structured bindings before C++20. The same is done for the other names taken
                // from items().
                const std::string& fieldName = name;
                c.fields.push_back(
                    ParseField(*field, fieldValue, [&] { return at() + ": field '" + fieldName + "'"; }, refs));
            }
        } else if (key == "events") {
            if (!value.is_object())
                Fail(at() + ": events", "expected an object, got " + JsonKind(value));
            for (auto& [name, calls] : value.items()) {
                const EventInfo* event = type->FindEvent(name);
                if (!event)
                    Fail(at(), "unknown event '" + name + "'");
                if (!calls.is_array())
                    Fail(at() + ": event '" + name + "'", "expected an array of calls, got " + JsonKind(calls));
                // Captured by reference in the place function, so it must go up after ParseCall
                // returns; raised earlier, an error would name the following call.
                std::size_t index = 0;
                for (auto& call : calls) {
                    const std::string& eventName = name;
                    c.calls.push_back(ParseCall(*event, call, [&] {
                        return at() + ": event '" + eventName + "' call " + std::to_string(index);
                    }));
                    ++index;
                }
            }
        } else {
            Fail(at(), "unknown key '" + key + "'");
        }
    }
    // Declaration order, not file order: a type declares the fields that
    // others depend on first (a slider's range before its value).
    const auto& declared = type->Fields();
    // Orders by address within the type's field array, so FindField must return pointers into
    // Fields(): a field declared at position 0 goes ahead of one at position 3, however the file
    // has them. The order holds within each pass of Instantiate; fields with object references are
    // still set after all plain ones.
    std::stable_sort(c.fields.begin(), c.fields.end(), [&](const TemplateField& a, const TemplateField& b) {
        return a.field - declared.data() < b.field - declared.data();
    });
    return c;
}

TemplateNode ParseNode(const json& j, const NodePath& parent, TemplateAssets& refs)
{
    if (!j.is_object())
        Fail(parent.Text(), "a scene object must be an object, got " + JsonKind(j));
    TemplateNode node;
    // Read before the loop, because here needs the name for the path of every later error and for
    // the children.
    auto nameIt = j.find("name");
    if (nameIt == j.end() || !nameIt->is_string() || nameIt->get<std::string>().empty())
        Fail(parent.Text(), "a scene object needs a non-empty \"name\" text");
    node.name = nameIt->get<std::string>();
    // Points at node.name, so the name must not be changed or moved while this node's components
    // and children are parsed.
    const NodePath here{&parent, &node.name};

    for (auto& [key, value] : j.items()) {
        const std::string& keyName = key;
        const auto at = [&] { return here.Text() + ": " + keyName; };
        if (key == "name") {
            continue;
        } else if (key == "tag") {
            if (!value.is_string())
                Fail(at(), "expected string, got " + JsonKind(value));
            node.tag = value.get<std::string>();
        } else if (key == "layer") {
            if (!value.is_number_integer())
                Fail(at(), "expected int, got " + JsonKind(value));
            node.layer = value.get<int>();
        } else if (key == "active") {
            if (!value.is_boolean())
                Fail(at(), "expected bool, got " + JsonKind(value));
            node.active = value.get<bool>();
        } else if (key == "position") {
            node.position = Vector<3>(value, at);
        } else if (key == "rotation") {
            // The length of the array chooses the form: four numbers are a quaternion, anything
            // else must be three Euler angles.
            if (value.is_array() && value.size() == 4) {
                const Vector4 q = Vector<4>(value, at);
                const float length = glm::length(q);
                // Written as a negated comparison so that NaN fails too; the second test catches
                // an infinite length. Either would spoil the division below.
                if (!(length > 1e-6f) || !std::isfinite(length))
                    Fail(at(), "a rotation quaternion [x, y, z, w] of length 0");
                node.hasQuaternion = true;
                // Scaled to unit length: [0, 0, 0, 2] has length 2 and becomes w = 1, the
                // identity.
                node.quaternion = Quaternion(q.w, q.x, q.y, q.z) / length;
            } else {
                node.rotation = Vector<3>(value, at);
            }
        } else if (key == "scale") {
            node.scale = Vector<3>(value, at);
        } else if (key == "components") {
            if (!value.is_array())
                Fail(at(), "expected an array, got " + JsonKind(value));
            for (auto& c : value)
                node.components.push_back(ParseComponent(c, here, refs));
        } else if (key == "children") {
            if (!value.is_array())
                Fail(at(), "expected an array, got " + JsonKind(value));
            for (auto& c : value)
                node.children.push_back(ParseNode(c, here, refs));
        } else {
            Fail(here.Text(), "unknown key '" + key + "'");
        }
    }
    return node;
}

// A path of names below node, as Transform::Find reads it.
bool HasPath(const TemplateNode& node, std::string_view path)
{
    // An empty path or "." is the node itself. Empty parts are skipped, so "Row//Icon" equals
    // "Row/Icon".
    const TemplateNode* current = &node;
    while (!path.empty() && path != ".") {
        const std::size_t slash = path.find('/');
        const std::string_view head = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (head.empty())
            continue;
        const TemplateNode* next = nullptr;
        // The first child with the name is taken and there is no way back: with two children
        // "Row", a path "Row/Icon" is found only if the first of them has the "Icon".
        for (auto& child : current->children)
            if (child.name == head) {
                next = &child;
                break;
            }
        if (!next)
            return false;
        current = next;
    }
    return true;
}

// Looks up every object path of the node and its descendants from the root of the same tree. It
// runs after the whole root is parsed, since a path may lead to an object further down the file.
// Each root of a scene file is checked by itself, so a reference cannot reach into another root.
void CheckReferences(const TemplateNode& root, const TemplateNode& node, const NodePath& parent)
{
    const NodePath path{&parent, &node.name};
    for (auto& c : node.components)
        for (auto& f : c.fields)
            for (const TemplateRef& r : f.refs) {
                if (HasPath(root, r.path))
                    continue;
                std::string where = path.Text() + ": component " + c.type->Name() + ": field '" + f.field->name + "'";
                if (r.item >= 0)
                    where += ": item " + std::to_string(r.item);
                if (r.member >= 0)
                    where += ": member '" + f.field->record->Members()[std::size_t(r.member)].name + "'";
                Fail(where, "no object at path '" + r.path + "' below the root");
            }
    for (auto& c : node.components)
        for (auto& call : c.calls)
            for (const std::string* p : {&call.targetPath, &call.objectPath})
                if (!p->empty() && !HasPath(root, *p))
                    Fail(path.Text() + ": component " + c.type->Name() + ": event '" + call.event->name + "'",
                         "no object at path '" + *p + "' below the root");
    for (auto& child : node.children)
        CheckReferences(root, child, path);
}

// A field waiting for the tree to be complete. The component is kept as a handle, because it may
// be gone by the time the second pass reaches it; field points into the template's own tree.
struct PendingRef {
    Handle<Component> component;
    const TemplateField* field;
    FieldValue value; // with its assets, for a list whose object items follow
};

// An event call waiting for its target, held like PendingRef: a handle to the live component and a
// pointer to the parsed call.
struct PendingCall {
    Handle<Component> component;
    const TemplateCall* call;
};

// What Build leaves for Instantiate to finish, gathered over one root and all its descendants.
struct Pending {
    std::vector<PendingRef> refs;
    std::vector<PendingCall> calls;
};

using AssetFill = std::function<FieldValue(const TemplateField&)>;

// Applies a node to an object that already exists, then creates its children and recurses. The
// caller must have made the object inactive or placed it below an inactive one, or components
// could wake half filled.
void Build(const TemplateNode& node, SceneObject& object, Pending& pending, const AssetFill& fill)
{
    object.SetTag(node.tag);
    object.SetLayer(node.layer);
    Transform& t = object.GetTransform();
    t.SetLocalPosition(node.position);
    if (node.hasQuaternion)
        t.SetLocalRotation(node.quaternion);
    else
        t.SetLocalEulerAngles(node.rotation);
    t.SetLocalScale(node.scale);
    for (auto& c : node.components) {
        // If the component cannot be added, its fields and calls are dropped and the rest of the
        // object is still built.
        Component* component = object.AddComponent(*c.type);
        if (!component)
            continue;
        // Fields without object references are set at once. The others are queued with their
        // assets already filled in, so the second pass sets each of them once, with the complete
        // value.
        for (auto& f : c.fields) {
            if (!f.HasObjectRefs())
                f.field->set(*component, fill(f));
            else
                pending.refs.push_back({component, &f, fill(f)});
        }
        for (auto& call : c.calls)
            pending.calls.push_back({component, &call});
        component->SetEnabled(c.enabled);
    }
    for (auto& childNode : node.children) {
        // The child is parented before Build gives it components, so they are added below the
        // inactive root. Its own active flag may be set already, as it has no components yet.
        SceneObject* child = SceneObject::Create(childNode.name, *object.GetScene());
        child->SetActive(childNode.active);
        child->GetTransform().SetParent(&t, false);
        Build(childNode, *child, pending, fill);
    }
}

} // namespace

// m_Resolved has one slot, null at first, for each asset reference. It is sized from m_Assets
// because the parameter has been moved from by then; members initialise in the order the class
// declares them, so m_Assets has to come first there. Without references the template counts as
// resolved from the start.
Template::Template(std::string name, std::shared_ptr<const std::vector<detail::TemplateNode>> roots,
                   TemplateAssets assets)
    : Resource(std::move(name)), m_Roots(std::move(roots)), m_Assets(std::move(assets)),
      m_Resolved(m_Assets.refs.size()), m_AssetsResolved(m_Assets.refs.empty())
{
}

// Gives each bundle once, in the order of first mention. References without a bundle name are left
// out.
std::vector<std::string> Template::ReferencedBundles() const
{
    std::vector<std::string> bundles;
    for (const AssetReference& r : m_Assets.refs)
        if (!r.bundle.empty() && std::find(bundles.begin(), bundles.end(), r.bundle) == bundles.end())
            bundles.push_back(r.bundle);
    return bundles;
}

// The index is the position in m_Assets.refs; one outside it throws std::out_of_range.
void Template::SetResolvedAsset(std::size_t index, std::shared_ptr<Object> asset) { m_Resolved.at(index) = std::move(asset); }

// Asks find for each reference and stores the result in the slot of the same index. A failure does
// not stop the loop, so one call logs every missing asset; the slot becomes null and the result is
// false.
bool Template::ResolveAssets(const AssetFinder& find)
{
    bool all = true;
    for (std::size_t i = 0; i < m_Assets.refs.size(); ++i) {
        const AssetReference& r = m_Assets.refs[i];
        std::string error;
        std::shared_ptr<Object> asset = find(r, error);
        // An asset of the wrong kind is treated as missing, so a slot holds either null or an
        // object of the kind the field expects.
        if (asset && !IsOfKind(*asset, r.kind)) {
            error = "'" + r.text + "' is not a " + AssetRefKindName(r.kind);
            asset.reset();
        }
        if (!asset) {
            Log::Errorf("Template {}: {}: {}", Name(), r.where,
                        error.empty() ? "no " + std::string(AssetRefKindName(r.kind)) + " '" + r.text + "'" : error);
            all = false;
        }
        m_Resolved[i] = std::move(asset);
    }
    // Set after failures as well: it says that resolving was tried, while the return value says
    // whether all were found.
    m_AssetsResolved = true;
    return all;
}

// Finds the slot through the index by kind and name, the same text ParseValue put in the field.
// Null if the name is not in the index or its slot is empty.
std::shared_ptr<Object> Template::AssetFor(const AssetRef& ref) const
{
    auto it = m_Assets.index.find(std::make_pair(ref.kind, ref.name));
    return it == m_Assets.index.end() ? nullptr : m_Resolved[it->second];
}

// Gives a copy of the value with its assets filled in, including those inside lists and records.
// The template's own value keeps names alone, so an asset resolved later is seen by the next
// instance.
FieldValue Template::WithAssets(const TemplateField& field) const
{
    // A shortcut past the walk: without asset references in the template, or in a field that
    // cannot hold one, the copy needs no change.
    if (m_Assets.refs.empty() || !field.field->CanHold(FieldType::Asset))
        return field.value;
    FieldValue filled = field.value;
    ForEachNestedValue(filled, [this](FieldValue& v) {
        if (auto* r = std::get_if<AssetRef>(&v.Variant()); r && !r->name.empty())
            r->asset = AssetFor(*r);
    });
    return filled;
}

Template::~Template() = default;

std::size_t Template::RootCount() const { return m_Roots->size(); }

// Swaps in an empty list rather than null, so RootCount gives 0 after unloading instead of
// following a null pointer.
void Template::ReleaseContent() { m_Roots = std::make_shared<const std::vector<TemplateNode>>(); }

// Catches every std::exception from parsing and checking, so a bad file gives null and a message,
// not a throw. The message is logged in any case and copied to error if that is given; error is
// left alone on success.
std::shared_ptr<Template> Template::Parse(std::string_view text, std::string name, std::string source,
                                          std::string* error)
{
    auto roots = std::make_shared<std::vector<TemplateNode>>();
    TemplateAssets assets;
    try {
        // The limits keep every reader of the tree (parsing, checking,
        // building, and the nodes' own destruction) within a small stack.
        json doc;
        try {
            doc = ParseJson(text, Template::TEMPLATE_JSON);
        } catch (const JsonError& e) {
            Fail("", e.what());
        }
        if (!doc.is_object())
            Fail("", "expected a scene object or {\"objects\": [...]} at the top, got " + JsonKind(doc));
        // The key "objects" is what marks a scene file with any number of roots, even none.
        // Without it the document itself is the single root.
        if (auto objects = doc.find("objects"); objects != doc.end()) {
            if (doc.size() != 1)
                Fail("", "a scene file holds only \"objects\"");
            if (!objects->is_array())
                Fail("objects", "expected an array, got " + JsonKind(*objects));
            for (auto& o : *objects)
                roots->push_back(ParseNode(o, NodePath{nullptr, nullptr}, assets));
        } else {
            roots->push_back(ParseNode(doc, NodePath{nullptr, nullptr}, assets));
        }
        for (auto& root : *roots)
            CheckReferences(root, root, NodePath{nullptr, nullptr});
    } catch (const std::exception& e) {
        const std::string message = "Template " + source + ": " + e.what();
        Log::Error(message);
        if (error)
            *error = message;
        return nullptr;
    }
    return std::shared_ptr<Template>(new Template(std::move(name), std::move(roots), std::move(assets)));
}

// Reads the file in binary, so the parser gets its bytes unchanged, and names the template after
// the file. Errors use the full path instead.
std::shared_ptr<Template> Template::LoadFile(const std::filesystem::path& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::string message = "Template " + path.generic_string() + ": cannot be read";
        Log::Error(message);
        if (error)
            *error = message;
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string name = path.filename().string();
    constexpr std::string_view SUFFIX = ".template.json";
    // "Panel.template.json" has 19 characters and loses the 14 of the suffix, leaving "Panel".
    // Other names lose just their last extension, as does a file called exactly ".template.json",
    // which would otherwise end up with an empty name.
    if (name.size() > SUFFIX.size() && name.ends_with(SUFFIX))
        name.resize(name.size() - SUFFIX.size());
    else
        name = path.stem().string();
    return Parse(text.str(), std::move(name), path.generic_string(), error);
}

// Builds every root and returns the first, or null if the template was unloaded or has no roots.
// Each root is finished and given its active state before the next is created.
SceneObject* Template::Instantiate(Transform* parent) const
{
    if (IsUnloaded()) {
        Log::Errorf("Template {} cannot be instantiated: it was unloaded with its bundle", Name());
        return nullptr;
    }
    SceneObject* first = nullptr;
    for (const TemplateNode& node : *m_Roots) {
        // With a parent the objects are created in the parent's scene, otherwise in the scene
        // SceneManager names for creation.
        Scene* scene = parent ? parent->GetSceneObject().GetScene() : nullptr;
        SceneObject* root = SceneObject::Create(node.name, scene ? *scene : SceneManager::CreationScene());
        // Built inactive, so that nothing wakes before the whole tree exists.
        root->SetActive(false);
        Pending pending;
        Build(node, *root, pending, [this](const TemplateField& f) { return WithAssets(f); });
        // Turns a path into an object of this instance. An empty path gives null, which is how a
        // call without an object argument ends up with none; "." is the root itself.
        const auto resolve = [&](const std::string& path) -> SceneObject* {
            if (path.empty())
                return nullptr;
            Transform* t = path == "." ? &root->GetTransform() : root->GetTransform().Find(path);
            return t ? &t->GetSceneObject() : nullptr;
        };
        // The tree is complete here, so paths to objects built after the component resolve too. A
        // component that has gone since is skipped.
        for (auto& r : pending.refs) {
            Component* c = r.component.Get();
            if (!c)
                continue;
            // Writes each object into the queued copy, down through list item and record member as
            // needed. The field is set after the last one, so the component never sees the value
            // half filled.
            for (const TemplateRef& site : r.field->refs) {
                FieldValue* v = &r.value;
                if (site.item >= 0)
                    v = &std::get<FieldList>(v->Variant()).items[std::size_t(site.item)];
                if (site.member >= 0)
                    v = &std::get<FieldRecord>(v->Variant()).members[std::size_t(site.member)];
                *v = FieldValue(ObjectRef(resolve(site.path)));
            }
            r.field->field->set(*c, r.value);
        }
        for (auto& p : pending.calls) {
            Component* c = p.component.Get();
            if (!c)
                continue;
            PersistentCall call = p.call->call;
            call.target = ObjectRef(resolve(p.call->targetPath));
            call.object = ObjectRef(resolve(p.call->objectPath));
            // Added to the event's existing calls; those of one event keep the order of the array
            // in the file.
            p.call->event->calls(*c).push_back(std::move(call));
        }
        // Attached before activation, so components wake with the root already in its place below
        // the parent.
        if (parent)
            root->GetTransform().SetParent(parent, false);
        // Comes last: this is where an active root comes to life, with its fields, references and
        // calls all in place.
        root->SetActive(node.active);
        if (!first)
            first = root;
    }
    return first;
}

// Registers a loader that parses the file and instantiates it without a parent; the template is
// released when the loader returns. A file that fails to load throws with Parse's or LoadFile's
// message, so the caller of the loader learns the reason.
void SceneManager::RegisterSceneFile(std::string name, std::string path)
{
    // Read on every load, so that a scene file edited between loads is seen.
    RegisterScene(std::move(name), [path](Scene&) {
        std::string error;
        auto scene = Template::LoadFile(path, &error);
        if (!scene)
            throw std::runtime_error(error);
        scene->Instantiate();
    });
}

} // namespace Engine
