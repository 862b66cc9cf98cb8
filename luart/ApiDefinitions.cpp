// The definitions file for editors' Lua language servers, made from the
// same tables as the Markdown reference. Every line is plain Lua or an
// annotation comment, so the file also loads as a chunk (the check that it
// stays valid Lua).
#include "luart/ApiReference.h"

#include <cctype>
#include <set>
#include <sstream>

namespace LuaRT {

namespace {

// True when the name can stand bare in Lua source, after a dot or as a field name. "decode"
// passes; "end", "2d", "a.b" and the empty string do not, and callers then write the name in
// brackets and quotes.
bool IsIdentifier(const std::string& name)
{
    static const std::set<std::string> keywords = {"and", "break", "do", "else", "elseif", "end",
                                                   "false", "for", "function", "goto", "if", "in",
                                                   "local", "nil", "not", "or", "repeat", "return",
                                                   "then", "true", "until", "while"};
    // The cast matters: the character functions are undefined for negative values, which a plain
    // char holds for bytes above 127 where it is signed.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return !keywords.count(name);
}

// Writes a Lua string literal: a"b becomes "a\"b". Quote, backslash and newline are escaped; other
// bytes pass through as they are.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A raw line break would end a quoted Lua string and make the chunk fail to load.
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// path.name, or path["name"] where the name is no identifier.
std::string Access(const std::string& path, const std::string& name)
{
    return IsIdentifier(name) ? path + "." + name : path + "[" + Quoted(name) + "]";
}

// Strips spaces at both ends; tabs and line breaks stay.
std::string Trim(std::string s)
{
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A type as the reference's notes write it ("Color or number", "value?",
// "array") in annotation form.
std::string NoteType(std::string text)
{
    text = Trim(text);
    std::string out;
    std::size_t start = 0;
    // "Color or number" is cut at index 5, the next part starts at 9, and the result is
    // "Color|number". Text without " or " is handled as one part.
    while (true) {
        std::size_t at = text.find(" or ", start);
        std::string part = Trim(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        // The mark comes off before the name is looked up and goes back on afterwards, so "value?"
        // becomes "any?".
        bool optional = !part.empty() && part.back() == '?';
        if (optional)
            part.pop_back();
        // The order of the tests counts. "integer[]" has to be accepted before the last test,
        // where its brackets would turn it into any. That last test names function and nil because
        // they are keywords, which IsIdentifier refuses.
        if (part == "value" || part.empty())
            part = "any";
        else if (part == "array")
            part = "any[]";
        else if (part.ends_with("[]") && IsIdentifier(part.substr(0, part.size() - 2)))
            ; // an array of a type
        else if (part == "enum value")
            part = "integer";
        else if (part != "function" && part != "nil" && !IsIdentifier(part))
            part = "any"; // prose, not a type
        out += (out.empty() ? "" : "|") + part + (optional ? "?" : "");
        if (at == std::string::npos)
            break;
        start = at + 4;
    }
    return out;
}

// Splits at commas outside round and curly brackets: "a, {b, c}" gives "a" and "{b, c}". Square
// brackets are not counted.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : text) {
        if (c == '(' || c == '{')
            ++depth;
        if (c == ')' || c == '}')
            --depth;
        if (c == ',' && depth == 0) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Drops an empty tail, so empty text gives an empty list and "a, " gives one item. An empty
    // piece before a comma is kept.
    if (!Trim(cur).empty())
        out.push_back(Trim(cur));
    return out;
}

// "(function, ...): thread" as an overload; false when the text is not of
// that form.
bool ParseNoteSignature(const std::string& text, ApiOverload& out)
{
    if (text.empty() || text.front() != '(')
        return false;
    std::size_t close = text.find(')');
    if (close == std::string::npos)
        return false;
    // For "(function, ...): thread" this leaves one parameter, function, and sets variadic; the
    // part after the colon then gives the result thread.
    for (const std::string& p : SplitList(text.substr(1, close - 1))) {
        if (p == "...")
            out.variadic = true;
        else
            out.params.push_back(NoteType(p));
    }
    std::string rest = Trim(text.substr(close + 1));
    if (!rest.empty()) {
        // Parameters may already be in out when this returns false, so a caller has to discard it
        // then. Nothing at all after the bracket is valid and means no results.
        if (rest.front() != ':')
            return false;
        for (const std::string& r : SplitList(rest.substr(1)))
            out.results.push_back(NoteType(r));
    }
    return true;
}

// A bound type name as an annotation: the binder's own forms pass, the
// reference's prose names become their annotation.
std::string TypeName(const std::string& t)
{
    if (t == "value")
        return "any";
    if (t == "array")
        return "any[]";
    return t;
}

// Each line of the text gets its own comment prefix; without it the second line of a longer
// description would be read as Lua code.
void Doc(std::ostringstream& out, const std::string& doc)
{
    if (doc.empty())
        return;
    std::string line;
    std::istringstream in(doc);
    while (std::getline(in, line))
        out << "---" << line << "\n";
}

// Two integer parameters give "a1: integer, a2: integer" when typed, for an overload annotation,
// and "a1, a2" otherwise, for the function statement. Both count from 1, matching the param lines
// that Function writes.
std::string Params(const ApiOverload& o, bool typed)
{
    std::string out;
    for (std::size_t i = 0; i < o.params.size(); ++i)
        out += (i ? ", " : "") + std::string("a") + std::to_string(i + 1) + (typed ? ": " + TypeName(o.params[i]) : "");
    if (o.variadic)
        out += std::string(out.empty() ? "" : ", ") + (typed ? "...: any" : "...");
    return out;
}

std::string Results(const ApiOverload& o)
{
    std::string out;
    for (const auto& r : o.results)
        out += (out.empty() ? "" : ", ") + TypeName(r);
    return out;
}

// ---@param / ---@return of the first form, ---@overload for the others,
// then the function's statement.
void Function(std::ostringstream& out, const std::string& owner, const std::string& ownerType, bool method,
              const ApiMember& m, std::vector<ApiOverload> overloads)
{
    // The first form is read below without a check, so the list must hold at least one.
    if (overloads.empty())
        overloads.push_back(ApiOverload{{}, {}, true});
    Doc(out, m.doc);
    // The reference is taken after the push_back above, which could have moved the elements.
    const ApiOverload& first = overloads.front();
    for (std::size_t i = 0; i < first.params.size(); ++i)
        out << "---@param a" << i + 1 << " " << TypeName(first.params[i]) << "\n";
    if (first.variadic)
        out << "---@param ... any\n";
    for (const auto& r : first.results)
        out << "---@return " << TypeName(r) << "\n";
    for (std::size_t i = 1; i < overloads.size(); ++i) {
        std::string params = Params(overloads[i], true);
        // An overload annotation has no colon form, so the receiver is spelled out: "a1: integer"
        // becomes "self: Name, a1: integer".
        if (method)
            params = "self: " + ownerType + (params.empty() ? "" : ", " + params);
        std::string results = Results(overloads[i]);
        out << "---@overload fun(" << params << ")" << (results.empty() ? "" : ": " + results) << "\n";
    }
    const std::string params = Params(first, false);
    // An empty owner means a global function. A colon in the statement supplies self by itself,
    // but a name that is no identifier cannot follow a colon or dot. Such a member is assigned as
    // a function expression, where self must be listed: Name["end"] = function(self, a1) end.
    if (owner.empty())
        out << "function " << m.name << "(" << params << ") end\n\n";
    else if (IsIdentifier(m.name))
        out << "function " << owner << (method ? ":" : ".") << m.name << "(" << params << ") end\n\n";
    else
        out << Access(owner, m.name) << " = function(" << (method ? "self" : "") << (method && !params.empty() ? ", " : "")
            << params << ") end\n\n";
}

// Bound overloads win, then a signature given as text, then a form that accepts anything and
// returns any. The result therefore has at least one entry.
std::vector<ApiOverload> Overloads(const ApiMember& m)
{
    if (!m.overloads.empty())
        return m.overloads;
    ApiOverload o;
    if (ParseNoteSignature(m.signature, o))
        return {o};
    return {ApiOverload{{}, {"any"}, true}};
}

// Null for a metamethod outside the list, such as __eq or __tostring; Table then writes no
// operator line for it.
const char* OperatorName(const std::string& name)
{
    static const std::pair<const char*, const char*> ops[] = {
        {"__add", "add"}, {"__sub", "sub"}, {"__mul", "mul"},       {"__div", "div"},  {"__mod", "mod"},
        {"__pow", "pow"}, {"__unm", "unm"}, {"__concat", "concat"}, {"__len", "len"},
    };
    for (const auto& [meta, op] : ops)
        if (name == meta)
            return op;
    return nullptr;
}

// The fields of a module ("{decode, encode}") as functions.
std::vector<std::string> ModuleMembers(const std::string& signature)
{
    // Takes the first opening and the last closing brace, so nested braces stay within the text
    // that SplitList divides. A signature without a pair in that order gives no members.
    std::size_t open = signature.find('{');
    std::size_t close = signature.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    return SplitList(signature.substr(open + 1, close - open - 1));
}

void Modules(std::ostringstream& out, const ApiTable& table)
{
    for (const ApiMember& m : table.members) {
        Doc(out, m.doc);
        out << "---@class " << m.name << "\n";
        for (const std::string& f : ModuleMembers(m.signature))
            out << "---@field " << (IsIdentifier(f) ? f : "[" + Quoted(f) + "]") << " function\n";
        // The brackets of Access are needed for a module name with a dot in it: "a.b" becomes
        // package.loaded["a.b"], where a bare path would index a table a.
        out << Access(table.path, m.name) << " = {}\n\n";
    }
}

void Table(std::ostringstream& out, const ApiTable& table)
{
    if (table.path == "package.loaded") {
        Modules(out, table);
        return;
    }
    const bool global = table.path == "_G";
    if (table.kind == "enum") {
        Doc(out, table.doc);
        out << "---@enum " << table.path << "\n" << table.path << " = {\n";
        // A member without a value is written as nil, because an empty right-hand side would not
        // be valid Lua.
        for (const ApiMember& m : table.members)
            out << "    " << (IsIdentifier(m.name) ? m.name : "[" + Quoted(m.name) + "]") << " = "
                << (m.signature.empty() ? "nil" : m.signature) << ",\n";
        out << "}\n\n";
        return;
    }
    // The class block: the table's own type, its properties as fields, its
    // arithmetic operators.
    if (!global) {
        // The globals get no class block; their properties are written as typed variables in the
        // second loop.
        Doc(out, table.doc);
        out << "---@class " << table.path << (table.base.empty() ? "" : ": " + table.base) << "\n";
    }
    for (const ApiMember& m : table.members) {
        if (m.kind == "property" && !global) {
            out << "---@field " << (IsIdentifier(m.name) ? m.name : "[" + Quoted(m.name) + "]") << " "
                << TypeName(m.valueType) << " " << (m.readOnly ? "(read-only) " : "") << m.doc << "\n";
        } else if (m.kind == "field" && !IsIdentifier(m.name)) {
            out << "---@field [string] any " << m.doc << "\n";
        } else if (m.kind == "operator") {
            ApiOverload o;
            const char* op = OperatorName(m.name);
            // The first parameter is the left operand, which the class already implies. "(Name,
            // number): Name" for __mul gives "mul(number): Name", and the unary "(Name): Name" for
            // __unm gives "unm: Name".
            if (op && ParseNoteSignature(m.signature, o) && !o.results.empty()) {
                std::string operand = o.params.size() > 1 ? o.params[1] : "";
                out << "---@operator " << op << (operand.empty() ? "" : "(" + operand + ")") << ": " << o.results[0]
                    << "\n";
            }
        }
    }
    // Has to precede the members below: their statements assign into this table, and loading the
    // chunk would fail if it were still nil.
    if (!global)
        out << table.path << " = {}\n\n";
    const std::string owner = global ? "" : table.path;
    for (const ApiMember& m : table.members) {
        if (m.kind == "constant") {
            Doc(out, m.doc);
            const std::string& v = m.signature;
            // Decides whether the text can be copied as a Lua value: a quoted string, a boolean,
            // or something starting with a digit or minus. "(0, 0, 0)" cannot, so it becomes a
            // type annotation on a nil assignment.
            bool literal = !v.empty() && (v.front() == '"' || v == "true" || v == "false" ||
                                          std::isdigit(static_cast<unsigned char>(v.front())) || v.front() == '-');
            // The outer quotes are removed and the inside is escaped afresh, so a line break
            // within the constant is written as an escape.
            if (literal && v.front() == '"' && v.size() >= 2)
                out << (global ? m.name : Access(owner, m.name)) << " = " << Quoted(v.substr(1, v.size() - 2)) << "\n\n";
            else if (literal)
                out << (global ? m.name : Access(owner, m.name)) << " = " << v << "\n\n";
            else // a value of the table's own type ("(0, 0, 0)"), or a type's name
                out << "---@type " << (!v.empty() && v.front() == '(' ? table.path : NoteType(v)) << "\n"
                    << (global ? m.name : Access(owner, m.name)) << " = nil\n\n";
        } else if (m.kind == "property" && global) {
            Doc(out, m.doc);
            out << "---@type " << TypeName(m.valueType) << "\n" << m.name << " = nil\n\n";
        } else if (m.kind == "method" || m.kind == "function") {
            // A static member, or one of a library, is written with a dot and gets no self.
            bool method = m.kind == "method" && !m.isStatic && table.kind == "class";
            Function(out, owner, table.path, method, m, Overloads(m));
        }
    }
}

} // namespace

std::string ApiDefinitions(State& state)
{
    std::ostringstream out;
    out << "---@meta\n"
           "-- Definitions of the client's Lua API for editors' language servers, generated\n"
           "-- by `kwgame api --format luals` from the bindings themselves; `tests/app` checks\n"
           "-- that this file is that output, so regenerate it\n"
           "-- (`kwgame api --format luals > docs/lua-api.d.lua`) after changing a binding.\n"
           "-- Parameters are named a1, a2, ... in their order; docs/lua-api.md describes them.\n\n";
    // The tables come sorted by path, so a parent precedes what is nested in it: A = {} is written
    // before A.B = {}, which would otherwise index nil when the file is loaded.
    for (const ApiTable& table : ApiTables(state))
        Table(out, table);
    return out.str();
}

} // namespace LuaRT
