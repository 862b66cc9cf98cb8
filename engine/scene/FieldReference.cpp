// The reference of every declared field, made from the declarations
// themselves: what a template may set on each named component type, with
// each default written as a template writes it.
#include "engine/core/Markdown.h"
#include "engine/scene/ComponentType.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <map>
#include <string>

namespace Engine {

namespace {

// The shortest decimal form that reads back as the same float.
std::string Number(float v)
{
    // The shortest form of a float, such as -1.1754944e-38, fits easily in 32 characters. to_chars
    // writes no terminating zero, so the string must be built from the range it returns.
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : "0";
}

// Joins the components as a JSON array, so (1, 0.5, 0) becomes [1, 0.5, 0]. N is deduced from the
// glm vector, which lets one body serve each vector size as well as colours repacked as Vector4.
template <int N>
std::string Numbers(const glm::vec<N, float>& v)
{
    std::string out = "[";
    for (int i = 0; i < N; ++i)
        out += (i ? ", " : "") + Number(v[i]);
    return out + "]";
}

std::string Json(const FieldShape& shape, const FieldValue& value);

// Each key is an array of [time, value], with the two tangents appended only when needed. A key at
// 0 with value 1 and flat tangents gives [0, 1]; an in tangent of 2 alone gives [0, 1, 2, 0].
std::string Keys(const KeyedCurve& c)
{
    std::string out = "{\"keys\": [";
    for (std::size_t i = 0; i < c.Length(); ++i) {
        const CurveKey& k = c[i];
        out += (i ? ", [" : "[") + Number(k.time) + ", " + Number(k.value);
        // Tangents are told apart by position, so both are written as soon as either is not zero.
        if (k.inTangent != 0.0f || k.outTangent != 0.0f)
            out += ", " + Number(k.inTangent) + ", " + Number(k.outTangent);
        out += "]";
    }
    out += "]";
    // Clamp is treated as the wrap mode that needs no mention; a curve clamped at both ends has
    // only its keys.
    if (c.PreWrapMode() != CurveWrapMode::Clamp)
        out += std::string(", \"preWrapMode\": \"") + WrapModeName(c.PreWrapMode()) + "\"";
    if (c.PostWrapMode() != CurveWrapMode::Clamp)
        out += std::string(", \"postWrapMode\": \"") + WrapModeName(c.PostWrapMode()) + "\"";
    return out + "}";
}

// Each key pairs a time with its colour as a nested array, so opaque red at 0.5 is [0.5, [1, 0, 0,
// 1]].
std::string Keys(const Gradient& g)
{
    std::string out = "{\"keys\": [";
    for (std::size_t i = 0; i < g.Keys().size(); ++i) {
        const GradientKey& k = g.Keys()[i];
        out += (i ? ", [" : "[") + Number(k.time) + ", " + Numbers(Vector4(k.color.r, k.color.g, k.color.b, k.color.a)) +
               "]";
    }
    out += "]";
    if (g.Mode() == GradientMode::Fixed)
        out += ", \"mode\": \"Fixed\"";
    return out + "}";
}

// Picks the form from the type the value holds; the shape adds what the value alone can't tell,
// such as enum names for an int. Strings go through nlohmann::json for quotes and escapes. An
// asset without a name has nothing a template could write, so it shows as "(set by code)" if one
// is held and null otherwise.
std::string Json(const FieldShape& shape, const FieldValue& value)
{
    return std::visit(
        [&](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<V, int>)
                return shape.enumNames ? nlohmann::json(shape.EnumName(v)).dump() : std::to_string(v);
            else if constexpr (std::is_same_v<V, float>)
                return Number(v);
            else if constexpr (std::is_same_v<V, std::string>)
                return nlohmann::json(v).dump();
            else if constexpr (std::is_same_v<V, Vector2> || std::is_same_v<V, Vector3> || std::is_same_v<V, Vector4>)
                return Numbers(v);
            else if constexpr (std::is_same_v<V, Color>)
                return Numbers(Vector4(v.r, v.g, v.b, v.a));
            else if constexpr (std::is_same_v<V, ObjectRef>)
                return "null";
            else if constexpr (std::is_same_v<V, AssetRef>)
                return v.name.empty() ? std::string(v.asset ? "(set by code)" : "null") : nlohmann::json(v.name).dump();
            else if constexpr (std::is_same_v<V, KeyedCurve> || std::is_same_v<V, Gradient>)
                return Keys(v);
            else if constexpr (std::is_same_v<V, FieldList>) {
                // Items are written with the list's own shape, so a list of enum values shows
                // names too.
                std::string out = "[";
                for (std::size_t i = 0; i < v.items.size(); ++i)
                    out += (i ? ", " : "") + Json(shape, v.items[i]);
                return out + "]";
            } else {
                // A record: the members that differ from the record's own
                // defaults, as a template would write it.
                std::string out = "{";
                // The index can't decide the comma, since the members before the first one written
                // may have been skipped.
                bool first = true;
                // A record without a type gives {}. The two length checks keep the walk inside
                // both lists should they differ.
                for (std::size_t i = 0; v.type && i < v.members.size() && i < v.type->Members().size(); ++i) {
                    const RecordMember& m = v.type->Members()[i];
                    if (v.members[i] == m.defaultValue)
                        continue;
                    // The member serves as the shape for its own value, so nested lists and
                    // records recurse with the right enum names.
                    out += (first ? "\"" : ", \"") + m.name + "\": " + Json(m, v.members[i]);
                    first = false;
                }
                return out + "}";
            }
        },
        value.Variant());
}

// Enums list each name with its number, taken from the pair and not from its position, since
// values need not count up from 0.
std::string TypeCell(const FieldShape& shape)
{
    if (!shape.enumNames)
        return shape.TypeText();
    std::string out = "enum:";
    for (std::size_t i = 0; i < shape.enumNames->size(); ++i)
        out += (i ? ", `" : " `") + (*shape.enumNames)[i].first + "` " + std::to_string((*shape.enumNames)[i].second);
    return out;
}

// Many fields may hold the same record; emplace keeps the first entry under a name, so each is
// documented once.
void Collect(const FieldShape& shape, std::map<std::string, const RecordType*>& records)
{
    if (shape.record)
        records.emplace(shape.record->Name(), shape.record);
}

} // namespace

std::string FieldValueText(const FieldShape& shape, const FieldValue& value) { return Json(shape, value); }

std::string FieldReferenceMarkdown()
{
    std::string out =
        "# Component fields\n\n"
        "Every field a template or scene file may set, by component type (docs/formats.md, \"Templates and scene "
        "files\", tells how each type of value is written). Fields are listed, and applied, in the order their type "
        "declares them; a default is written as a template would write it (`null`: none). Scripts reach the same "
        "fields by name (docs/lua-api.md, `Component`).\n\n"
        "Made by `kwgame api --format fields` from the declarations; write it again with "
        "`kwgame api --format fields > docs/fields.md`.\n";
    // Filled while the component tables are written and printed after them.
    std::map<std::string, const RecordType*> records;
    for (const std::string& name : ComponentRegistry::Names()) {
        // The result is used without a null check, which relies on each name listed by the
        // registry being found there.
        const ComponentType* type = ComponentRegistry::Find(name);
        out += "\n## " + name + "\n\n";
        if (type->Fields().empty())
            out += "No fields.\n";
        else
            out += "| Field | Type | Default |\n|---|---|---|\n";
        for (const FieldInfo& f : type->Fields()) {
            // Type and default pass through MarkdownCell, but the name goes in as it is and so
            // must not contain a vertical bar.
            out += "| `" + f.name + "` | " + MarkdownCell(TypeCell(f)) + " | `" + MarkdownCell(Json(f, f.defaultValue)) + "` |\n";
            Collect(f, records);
        }
        // Generic because events and methods may be lists of different types; an item only needs a
        // name.
        const auto names = [](const auto& list) {
            std::string text;
            for (const auto& item : list)
                text += (text.empty() ? "`" : ", `") + item.name + "`";
            return text;
        };
        if (!type->Events().empty())
            out += "\nEvents that persistent calls wire: " + names(type->Events()) + ".\n";
        if (!type->Methods().empty())
            out += "\nMethods that messages and persistent calls reach: " + names(type->Methods()) + ".\n";
    }
    if (!records.empty()) {
        out += "\n# Records\n\nThe records that fields hold, alone or in lists, written as objects of their "
               "members; members left out keep these defaults.\n";
        // The map is sorted by name, so the order of sections doesn't depend on which component
        // used a record first.
        for (const auto& [name, record] : records) {
            out += "\n## " + name + "\n\n| Member | Type | Default |\n|---|---|---|\n";
            // These are the same defaults Json compares against, so a member missing from a
            // default in the tables above can be looked up here.
            for (const RecordMember& m : record->Members())
                out += "| `" + m.name + "` | " + MarkdownCell(TypeCell(m)) + " | `" + MarkdownCell(Json(m, m.defaultValue)) + "` |\n";
        }
    }
    return out;
}

} // namespace Engine
