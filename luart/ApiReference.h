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

} // namespace LuaRT
