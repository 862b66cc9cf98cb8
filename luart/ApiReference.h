#pragma once
// The Lua API reference, made from the bindings themselves: every class,
// library and enum bound into a state, with each member's kind, Lua
// signature (from the C++ types it was bound with) and the one-line
// description given where it was bound. "kwgame api" prints it; the
// project's docs/lua-api.md is that output.
#include <string>
#include <vector>

namespace LuaRT {

class State;

// Markdown: one section per published table, sorted by path.
std::string ApiReference(State& state);

// "Class.member" of every member bound without a description.
std::vector<std::string> UndocumentedMembers(State& state);

// The published tables as data, for other forms of the reference. Types are
// spelled as editors' annotations spell them ("integer[]", "any").
struct ApiOverload {
    std::vector<std::string> params; // self left out of methods
    std::vector<std::string> results;
    bool variadic = false;           // takes the stack as it comes
};
struct ApiMember {
    std::string name;
    std::string kind; // "method", "property", "function", "constant", "operator", ...
    bool isStatic = false;
    bool readOnly = false;
    std::string doc;
    // A note's signature or a constant's value, as given where it was bound.
    std::string signature;
    std::string valueType; // a property's type
    std::vector<ApiOverload> overloads;
};
struct ApiTable {
    std::string path;
    std::string kind; // "class", "library", "enum"
    std::string base; // the base class's path, "" without one
    std::string doc;
    std::vector<ApiMember> members; // sorted by name
};
// Sorted by path, as the reference lists them.
std::vector<ApiTable> ApiTables(State& state);

// A Lua definitions file for editors' language servers ("---@meta",
// "---@class Name: Base", "---@field", "---@param", "---@return"): what
// "kwgame api --format luals" prints and docs/lua-api.d.lua holds.
std::string ApiDefinitions(State& state);

} // namespace LuaRT
