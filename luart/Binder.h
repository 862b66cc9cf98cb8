#pragma once
// The class binder. Only binding files (*_lua.cpp, bind/) include this; the
// classes they bind know nothing of Lua.
//
//   LuaRT::Class<Transform>(state, "Transform")
//       .Base<Component>()
//       .Method("SetParent", &Transform::SetParent)
//       .Method("Find", &Transform::Find, [](Transform& t, int i) { ... })  // overloads
//       .Static("Create", &Transform::Create)
//       .Property("localPosition", &Transform::GetLocalPosition, &Transform::SetLocalPosition)
//       .Field("itemNumber", &Item::itemNumber)
//       .Constant("DIR_VERTICAL", 1);
//   LuaRT::Library(state, "LuaHelper").Function("SetLocalPosition", &LuaHelper::SetLocalPosition);
//   LuaRT::Enum(state, "GameEvent").Value("REBOOT_GAME", 0);
//
// Every name becomes one Lua closure over its overload set; a call takes the
// first overload whose parameters accept the Lua arguments (same count,
// trailing std::optional parameters may be left out; a lua_State* parameter
// receives the calling thread and takes no argument). Overloads are told
// apart strictly by Lua type; a name with a single overload reads its
// numbers as luaL_checknumber does (numeric strings count). No overload matching
// is the error "invalid arguments to method: Class.Method". A C++ exception
// thrown by the bound function becomes the Lua error "Class.Method: what".
// A std::tuple result returns several values (out values as extra results).
//
// Object parameters: T& (or const T&) requires an object; T* also accepts nil,
// as a null pointer the function must expect. Engine objects (Engine::Object
// and its kin) cross as handles: a destroyed object's every use raises
// "Class.Method: the Class has been destroyed".
#include "luart/LuaState.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace LuaRT {

namespace detail {

struct Signature {
    std::vector<std::string> params;
    std::vector<std::string> results;
    // A member function: params leave self out. Otherwise a method's
    // callable has the object as its first parameter.
    bool memberFunction = false;
    bool raw = false;
    // The same types as editors' type annotations spell them ("integer[]",
    // "fun(string): boolean", "any"), for the definitions file.
    std::vector<std::string> annotatedParams;
    std::vector<std::string> annotatedResults;
};

class Overload {
public:
    static constexpr int NO_MATCH = -2;
    virtual ~Overload() = default;
    // When the arguments on the stack fit the parameters: converts, calls,
    // pushes the results and returns their count. Otherwise NO_MATCH, with
    // nothing called. Not strict: the only overload of its name.
    virtual int Call(lua_State* L, bool strict) const = 0;
    // A property accessor, the only overload of its name, called on the
    // stack of __index (self, key, ...; valueIdx 0) or of __newindex (self,
    // key, value, ...; valueIdx 3). Accessors that take exactly self (and
    // the value) read them where they are; others get the arguments moved
    // into place first.
    virtual int CallProperty(lua_State* L, int valueIdx) const
    {
        PropertyArgs(L, valueIdx);
        return Call(L, false);
    }
    // Leaves (self) or (self, value) alone on the stack.
    static void PropertyArgs(lua_State* L, int valueIdx)
    {
        lua_settop(L, valueIdx > 0 ? valueIdx : 1);
        if (valueIdx > 0)
            lua_remove(L, 2);
    }
    // The Lua types of the parameters and results, for the API reference.
    virtual Signature Describe() const = 0;
};

enum class Slot { Function, Getter, Setter, StaticGetter, StaticSetter };

struct ClassData;

// Non-template parts (Binder.cpp).
ClassData* OpenClass(State& state, ClassInfo* info, std::string_view path);
void SetBase(State& state, ClassData* data, const ClassInfo& base);
void AddOverload(State& state, ClassData* data, Slot slot, const char* name, std::unique_ptr<Overload> overload);
// Stores the value on top of the stack (popped) in the class table.
void SetClassField(State& state, ClassData* data, const char* name);
void SetRawFunction(State& state, ClassData* data, const char* name, std::function<int(lua_State*)> fn);
// Documentation of the class and its members, gathered for the API reference.
enum class Kind { Class, Library, Enum };
void SetClassDoc(ClassData* data, Kind kind, const char* doc);
void SetMemberDoc(ClassData* data, Slot slot, const char* name, const char* doc);
// A member documented without a binding of its own (a constant, a value, a
// function defined on the Lua side): kind is "constant", "function", ...
void AddNote(ClassData* data, const char* name, const char* kind, std::string signature, const char* doc);
// What an instance answers for a name its class does not bind (see
// Class::Fallback); derived classes inherit it.
void SetFallback(State& state, ClassData* data, bool setter, std::function<int(lua_State*)> fn);
// A class's static function (shown as Class.Name, not obj:Name).
void SetMemberStatic(ClassData* data, const char* name);

template <class P>
inline constexpr bool IsStateParam = std::is_same_v<std::decay_t<P>, lua_State*>;

template <class P>
using ArgType = std::remove_cv_t<std::remove_reference_t<P>>;

template <class... A>
struct ArgLayout {
    static constexpr int count = (0 + ... + (IsStateParam<A> ? 0 : 1));
    // Lua argument offset of each parameter (unused for lua_State* ones).
    static constexpr std::array<int, sizeof...(A)> offset = [] {
        std::array<int, sizeof...(A)> r{};
        int n = 0;
        std::size_t i = 0;
        ((r[i++] = IsStateParam<A> ? 0 : n++), ...);
        return r;
    }();
};

template <class P>
concept HasLenientRead = requires(lua_State* L) { Stack<ArgType<P>>::GetLenient(L, 1); };
// Value types read under the binder's closures with the field names interned
// once (see VALUE_KEYS_UPVALUE); overloads only ever run under those.
template <class P>
concept HasBoundRead = requires(lua_State* L) { Stack<ArgType<P>>::GetBound(L, 1); };

// Strict checks tell overloads apart by Lua type. A name with one overload
// reads its numbers and value types leniently instead (each field read once;
// a mismatch throws ArgumentMismatch and gives the same "invalid arguments"
// error).
template <class P>
[[gnu::always_inline]] inline bool CheckParam(lua_State* L, int idx, bool strict)
{
    if constexpr (IsStateParam<P>)
        return true;
    else if constexpr (HasBoundRead<P>)
        return !strict || Stack<ArgType<P>>::CheckBound(L, idx);
    else if constexpr (HasLenientRead<P>)
        return !strict || Stack<ArgType<P>>::Check(L, idx);
    else
        return Stack<ArgType<P>>::Check(L, idx);
}

template <class P>
[[gnu::always_inline]] inline decltype(auto) FetchParam(lua_State* L, int idx, bool strict)
{
    if constexpr (IsStateParam<P>)
        return L;
    else if constexpr (HasBoundRead<P>)
        return Stack<ArgType<P>>::GetBound(L, idx);
    else if constexpr (HasLenientRead<P>)
        return strict ? Stack<ArgType<P>>::Get(L, idx) : Stack<ArgType<P>>::GetLenient(L, idx);
    else
        return Stack<ArgType<P>>::Get(L, idx);
}

template <class... A, std::size_t... I>
bool MatchParams(lua_State* L, int base, bool strict, std::index_sequence<I...>)
{
    using Layout = ArgLayout<A...>;
    (void)strict;
    if (lua_gettop(L) - base + 1 > Layout::count)
        return false;
    return (true && ... && CheckParam<A>(L, base + Layout::offset[I], strict));
}

template <class T>
concept BoundObjectType = requires { Stack<T>::isObject; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The Lua type names of the API reference; "?" marks what may be nil.
template <class T>
std::string LuaTypeName()
{
    if constexpr (IsOptional<T>::value)
        return LuaTypeName<typename T::value_type>() + "?";
    else if constexpr (std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>)
        return std::string(Stack<std::remove_const_t<std::remove_pointer_t<T>>*>::Name()) + "?";
    else
        return Stack<T>::Name();
}

template <class A>
void AddParamName(std::vector<std::string>& out)
{
    if constexpr (!IsStateParam<A>)
        out.push_back(LuaTypeName<ArgType<A>>());
}

template <class... A>
std::vector<std::string> ParamNames()
{
    std::vector<std::string> out;
    (AddParamName<A>(out), ...);
    return out;
}

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};

template <class T>
std::string AnnotatedTypeName();

template <class R, class... A>
std::string AnnotatedFunctionName(std::function<R(A...)>*)
{
    std::string out = "fun(";
    int i = 0;
    ((out += (i ? ", " : "") + std::string("a") + std::to_string(i + 1) + ": " +
              AnnotatedTypeName<std::decay_t<A>>(),
      ++i),
     ...);
    out += ")";
    if constexpr (!std::is_void_v<R>)
        out += ": " + AnnotatedTypeName<std::decay_t<R>>();
    return out;
}

// A type as an annotation names it: element types of arrays, a callback's
// parameters and result, "any" for any value, enums as their integers.
template <class T>
std::string AnnotatedTypeName()
{
    if constexpr (IsOptional<T>::value)
        return AnnotatedTypeName<typename T::value_type>() + "?";
    else if constexpr (std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>)
        return std::string(Stack<std::remove_const_t<std::remove_pointer_t<T>>*>::Name()) + "?";
    else if constexpr (IsVector<T>::value)
        return AnnotatedTypeName<typename T::value_type>() + "[]";
    else if constexpr (IsStdFunction<T>::value)
        return AnnotatedFunctionName(static_cast<T*>(nullptr));
    else if constexpr (std::is_enum_v<T>)
        return "integer";
    else if constexpr (std::is_same_v<T, Value>)
        return "any";
    else
        return Stack<T>::Name();
}

template <class A>
void AddAnnotatedParam(std::vector<std::string>& out)
{
    if constexpr (!IsStateParam<A>)
        out.push_back(AnnotatedTypeName<ArgType<A>>());
}

template <class... A>
std::vector<std::string> AnnotatedParams()
{
    std::vector<std::string> out;
    (AddAnnotatedParam<A>(out), ...);
    return out;
}

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <class R>
int PushResult(lua_State* L, R&& r)
{
    using D = std::decay_t<R>;
    if constexpr (IsTuple<D>::value) {
        std::apply([L](auto&&... v) { (PushResult(L, std::forward<decltype(v)>(v)), ...); }, std::forward<R>(r));
        return int(std::tuple_size_v<D>);
    } else if constexpr (std::is_lvalue_reference_v<R> && BoundObjectType<D>) {
        Stack<D*>::Push(L, &r);
        return 1;
    } else if constexpr (requires(lua_State* s, const D& v) { Stack<D>::PushBound(s, v); }) {
        Stack<D>::PushBound(L, r);
        return 1;
    } else {
        Stack<D>::Push(L, std::forward<R>(r));
        return 1;
    }
}

template <class... T>
std::vector<std::string> TupleNames(std::tuple<T...>*)
{
    return {LuaTypeName<std::decay_t<T>>()...};
}

template <class R>
std::vector<std::string> ResultNames()
{
    using D = std::decay_t<R>;
    if constexpr (std::is_void_v<R>)
        return {};
    else if constexpr (IsTuple<D>::value)
        return TupleNames(static_cast<D*>(nullptr));
    else if constexpr (std::is_lvalue_reference_v<R> && BoundObjectType<D>)
        return {Stack<D>::Name()};
    else
        return {LuaTypeName<D>()};
}

template <class... T>
std::vector<std::string> AnnotatedTupleNames(std::tuple<T...>*)
{
    return {AnnotatedTypeName<std::decay_t<T>>()...};
}

template <class R>
std::vector<std::string> AnnotatedResults()
{
    using D = std::decay_t<R>;
    if constexpr (std::is_void_v<R>)
        return {};
    else if constexpr (IsTuple<D>::value)
        return AnnotatedTupleNames(static_cast<D*>(nullptr));
    else if constexpr (std::is_lvalue_reference_v<R> && BoundObjectType<D>)
        return {Stack<D>::Name()};
    else
        return {AnnotatedTypeName<D>()};
}

template <class F, class R, class... A>
class FunctionOverload final : public Overload {
public:
    explicit FunctionOverload(F fn) : m_Fn(std::move(fn)) {}
    int Call(lua_State* L, bool strict) const override
    {
        if (!MatchParams<A...>(L, 1, strict, std::index_sequence_for<A...>{}))
            return NO_MATCH;
        return Invoke(L, strict, 2, std::index_sequence_for<A...>{});
    }
    // The object is the first parameter: (self) for a getter, (self, value)
    // for a setter.
    int CallProperty(lua_State* L, int valueIdx) const override
    {
        using Layout = ArgLayout<A...>;
        if constexpr (Layout::count == 1 || Layout::count == 2) {
            if ((valueIdx > 0) == (Layout::count == 2)) {
                if (!CheckAt(L, valueIdx, std::index_sequence_for<A...>{}))
                    return NO_MATCH;
                return Invoke(L, false, valueIdx, std::index_sequence_for<A...>{});
            }
        }
        return Overload::CallProperty(L, valueIdx);
    }
    Signature Describe() const override
    {
        return {ParamNames<A...>(), ResultNames<R>(), false, false, AnnotatedParams<A...>(), AnnotatedResults<R>()};
    }

private:
    // The Lua index of the parameter at argument offset k: the first at 1,
    // the others from rest on.
    static constexpr int At(int k, int rest) { return k == 0 ? 1 : rest + k - 1; }
    template <std::size_t... I>
    static bool CheckAt(lua_State* L, int rest, std::index_sequence<I...>)
    {
        using Layout = ArgLayout<A...>;
        (void)L, (void)rest;
        return (true && ... && CheckParam<A>(L, At(Layout::offset[I], rest), false));
    }
    template <std::size_t... I>
    int Invoke(lua_State* L, bool strict, int rest, std::index_sequence<I...>) const
    {
        using Layout = ArgLayout<A...>;
        (void)rest;
        if constexpr (std::is_void_v<R>) {
            std::invoke(m_Fn, static_cast<A>(FetchParam<A>(L, At(Layout::offset[I], rest), strict))...);
            return 0;
        } else {
            return PushResult<R>(
                L, std::invoke(m_Fn, static_cast<A>(FetchParam<A>(L, At(Layout::offset[I], rest), strict))...));
        }
    }
    F m_Fn;
};

// A member function of T (or of a base of T); self is argument 1.
template <class T, class M, class R, class... A>
class MemberOverload final : public Overload {
public:
    explicit MemberOverload(M fn) : m_Fn(fn) {}
    int Call(lua_State* L, bool strict) const override
    {
        const BoxHeader* header = ObjectHeader(L, 1, ClassOf<T>());
        if (!header || !MatchParams<A...>(L, 2, strict, std::index_sequence_for<A...>{}))
            return NO_MATCH;
        return Invoke(L, strict, BoxedObject<T>(header), 2, std::index_sequence_for<A...>{});
    }
    // A getter takes no argument, a setter the value.
    int CallProperty(lua_State* L, int valueIdx) const override
    {
        using Layout = ArgLayout<A...>;
        if constexpr (Layout::count <= 1) {
            if ((valueIdx > 0) == (Layout::count == 1)) {
                const BoxHeader* header = ObjectHeader(L, 1, ClassOf<T>());
                if (!header || !(true && ... && CheckParam<A>(L, valueIdx, false)))
                    return NO_MATCH;
                return Invoke(L, false, BoxedObject<T>(header), valueIdx, std::index_sequence_for<A...>{});
            }
        }
        return Overload::CallProperty(L, valueIdx);
    }
    Signature Describe() const override
    {
        return {ParamNames<A...>(), ResultNames<R>(), true, false, AnnotatedParams<A...>(), AnnotatedResults<R>()};
    }

private:
    template <std::size_t... I>
    int Invoke(lua_State* L, bool strict, T* self, int base, std::index_sequence<I...>) const
    {
        using Layout = ArgLayout<A...>;
        (void)base;
        if constexpr (std::is_void_v<R>) {
            (self->*m_Fn)(static_cast<A>(FetchParam<A>(L, base + Layout::offset[I], strict))...);
            return 0;
        } else {
            return PushResult<R>(
                L, (self->*m_Fn)(static_cast<A>(FetchParam<A>(L, base + Layout::offset[I], strict))...));
        }
    }
    M m_Fn;
};

// Signatures of callables (function pointers, lambdas, functors).
template <class F>
struct CallSig : CallSig<decltype(&F::operator())> {};
template <class R, class... A>
struct CallSig<R (*)(A...)> {
    template <class F>
    using Overload = FunctionOverload<F, R, A...>;
};
template <class R, class... A>
struct CallSig<R (*)(A...) noexcept> : CallSig<R (*)(A...)> {};
template <class R, class C, class... A>
struct CallSig<R (C::*)(A...) const> : CallSig<R (*)(A...)> {};
template <class R, class C, class... A>
struct CallSig<R (C::*)(A...)> : CallSig<R (*)(A...)> {};
template <class R, class C, class... A>
struct CallSig<R (C::*)(A...) const noexcept> : CallSig<R (*)(A...)> {};
template <class R, class C, class... A>
struct CallSig<R (C::*)(A...) noexcept> : CallSig<R (*)(A...)> {};

template <class M>
struct MemberSig {
    static constexpr bool value = false;
};
template <class R, class C, class... A>
struct MemberSig<R (C::*)(A...)> {
    static constexpr bool value = true;
    template <class T, class M>
    using Overload = MemberOverload<T, M, R, A...>;
};
template <class R, class C, class... A>
struct MemberSig<R (C::*)(A...) const> : MemberSig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct MemberSig<R (C::*)(A...) noexcept> : MemberSig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct MemberSig<R (C::*)(A...) const noexcept> : MemberSig<R (C::*)(A...)> {};

// Member function pointers bind with self; anything else binds as is.
template <class T, class F>
std::unique_ptr<Overload> MakeOverload(F fn)
{
    if constexpr (std::is_member_function_pointer_v<F>) {
        return std::make_unique<typename MemberSig<F>::template Overload<T, F>>(fn);
    } else {
        using P = std::conditional_t<std::is_function_v<F>, F*, F>;
        return std::make_unique<typename CallSig<P>::template Overload<P>>(P(fn));
    }
}

} // namespace detail

// Every member takes a one-line description right after its name, the text
// the API reference ("kwgame api", docs/lua-api.md) shows for it:
//   .Method("SetParent", "Moves the transform under parent (nil: a root).", &Transform::SetParent)
// The forms without one stay for code that documents elsewhere; the
// reference's check names every member still left without a description.
template <class F>
concept NotDoc = !std::is_convertible_v<F, const char*>;

// Functions, constants and enum values under a global table at a dotted path.
class Library {
public:
    Library(State& state, std::string_view path) : m_State(state), m_Data(detail::OpenClass(state, nullptr, path))
    {
        detail::SetClassDoc(m_Data, detail::Kind::Library, nullptr);
    }
    Library(State& state, std::string_view path, const char* doc) : Library(state, path)
    {
        detail::SetClassDoc(m_Data, detail::Kind::Library, doc);
    }

    template <class... F>
    Library& Function(const char* name, const char* doc, F... fns)
    {
        (detail::AddOverload(m_State, m_Data, detail::Slot::Function, name, detail::MakeOverload<void>(fns)), ...);
        detail::SetMemberDoc(m_Data, detail::Slot::Function, name, doc);
        return *this;
    }
    template <NotDoc F0, class... F>
    Library& Function(const char* name, F0 fn, F... fns)
    {
        return Function(name, nullptr, fn, fns...);
    }
    // A function taking the stack as it comes (any arguments, any results):
    // int(lua_State*), returning its result count. Its C++ exceptions become
    // Lua errors like those of every bound function. signature shows its
    // arguments and results in the reference ("(function, ...): thread").
    Library& Raw(const char* name, const char* signature, const char* doc, std::function<int(lua_State*)> fn)
    {
        detail::SetRawFunction(m_State, m_Data, name, std::move(fn));
        detail::AddNote(m_Data, name, "function", signature ? signature : "(...)", doc);
        return *this;
    }
    Library& Raw(const char* name, std::function<int(lua_State*)> fn) { return Raw(name, nullptr, nullptr, std::move(fn)); }
    template <class V>
    Library& Constant(const char* name, const char* doc, const V& value)
    {
        lua_State* L = m_State.L();
        Stack<V>::Push(L, value);
        detail::SetClassField(m_State, m_Data, name);
        detail::AddNote(m_Data, name, "constant", ValueText(value), doc);
        return *this;
    }
    template <class V>
    Library& Constant(const char* name, const V& value)
    {
        return Constant(name, nullptr, value);
    }
    template <class G, class S>
    Library& Property(const char* name, const char* doc, G get, S set)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::StaticGetter, name, detail::MakeOverload<void>(get));
        detail::AddOverload(m_State, m_Data, detail::Slot::StaticSetter, name, detail::MakeOverload<void>(set));
        detail::SetMemberDoc(m_Data, detail::Slot::StaticGetter, name, doc);
        return *this;
    }
    template <NotDoc G, class S>
    Library& Property(const char* name, G get, S set)
    {
        return Property(name, nullptr, get, set);
    }
    template <class G>
    Library& Property(const char* name, const char* doc, G get)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::StaticGetter, name, detail::MakeOverload<void>(get));
        detail::SetMemberDoc(m_Data, detail::Slot::StaticGetter, name, doc);
        return *this;
    }
    template <NotDoc G>
    Library& Property(const char* name, G get)
    {
        return Property(name, nullptr, get);
    }
    // A process-wide variable that scripts read and write.
    template <class V>
    Library& Variable(const char* name, const char* doc, V* variable)
    {
        return Property(
            name, doc, [variable]() -> V { return *variable; }, [variable](const V& v) { *variable = v; });
    }
    template <class V>
    Library& Variable(const char* name, V* variable)
    {
        return Variable(name, nullptr, variable);
    }
    // Documents a member the binder does not make (a function defined on the
    // Lua side, a value set by other means).
    Library& Note(const char* name, const char* kind, const char* signature, const char* doc)
    {
        detail::AddNote(m_Data, name, kind, signature ? signature : "", doc);
        return *this;
    }

protected:
    Library(State& state, detail::ClassData* data) : m_State(state), m_Data(data) {}

    template <class V>
    static std::string ValueText(const V& value)
    {
        if constexpr (std::is_same_v<V, bool>)
            return value ? "true" : "false";
        else if constexpr (std::is_enum_v<V>)
            return std::to_string(static_cast<std::underlying_type_t<V>>(value));
        else if constexpr (std::is_arithmetic_v<V>)
            return NumberText(double(value));
        else if constexpr (std::is_convertible_v<const V&, std::string_view>)
            return "\"" + std::string(std::string_view(value)) + "\"";
        else
            return Stack<V>::Name();
    }
    static std::string NumberText(double v);

    State& m_State;
    detail::ClassData* m_Data;
};

// Enumerations are tables of numbers.
class Enum : private Library {
public:
    Enum(State& state, std::string_view path) : Library(state, path) { detail::SetClassDoc(m_Data, detail::Kind::Enum, nullptr); }
    Enum(State& state, std::string_view path, const char* doc) : Library(state, path)
    {
        detail::SetClassDoc(m_Data, detail::Kind::Enum, doc);
    }
    template <class V>
    Enum& Value(const char* name, const char* doc, V value)
    {
        Library::Constant(name, doc, value);
        return *this;
    }
    template <class V>
    Enum& Value(const char* name, V value)
    {
        return Value(name, nullptr, value);
    }
};

template <class T>
class Class : public Library {
public:
    Class(State& state, std::string_view path) : Library(state, detail::OpenClass(state, &detail::ClassOf<T>(), path))
    {
        detail::RegisterDynamicType(typeid(T), detail::ClassOf<T>());
        if constexpr (detail::EngineObjectTraits<T>::isEngineObject)
            detail::ClassOf<T>().fromRoot = &detail::EngineObjectTraits<T>::FromRoot;
        detail::SetClassDoc(m_Data, detail::Kind::Class, nullptr);
    }
    Class(State& state, std::string_view path, const char* doc) : Class(state, path)
    {
        detail::SetClassDoc(m_Data, detail::Kind::Class, doc);
    }

    template <class B>
    Class& Base()
    {
        static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>);
        detail::ClassInfo& info = detail::ClassOf<T>();
        bool known = false;
        for (const auto& b : info.bases)
            known = known || b.info == &detail::ClassOf<B>();
        if (!known)
            info.bases.push_back({&detail::ClassOf<B>(), [](void* p) -> void* {
                                      return static_cast<B*>(static_cast<T*>(p));
                                  }});
        detail::SetBase(m_State, m_Data, detail::ClassOf<B>());
        return *this;
    }

    // Member functions (self is the object) or callables whose first
    // parameter is the object (T& or T*).
    template <class... F>
    Class& Method(const char* name, const char* doc, F... fns)
    {
        (detail::AddOverload(m_State, m_Data, detail::Slot::Function, name, detail::MakeOverload<T>(fns)), ...);
        detail::SetMemberDoc(m_Data, detail::Slot::Function, name, doc);
        return *this;
    }
    template <NotDoc F0, class... F>
    Class& Method(const char* name, F0 fn, F... fns)
    {
        return Method(name, nullptr, fn, fns...);
    }
    template <class... F>
    Class& Static(const char* name, const char* doc, F... fns)
    {
        Library::Function(name, doc, fns...);
        detail::SetMemberStatic(m_Data, name);
        return *this;
    }
    template <NotDoc F0, class... F>
    Class& Static(const char* name, F0 fn, F... fns)
    {
        return Static(name, nullptr, fn, fns...);
    }
    template <class G, class S>
    Class& Property(const char* name, const char* doc, G get, S set)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::Getter, name, detail::MakeOverload<T>(get));
        detail::AddOverload(m_State, m_Data, detail::Slot::Setter, name, detail::MakeOverload<T>(set));
        detail::SetMemberDoc(m_Data, detail::Slot::Getter, name, doc);
        return *this;
    }
    template <NotDoc G, class S>
    Class& Property(const char* name, G get, S set)
    {
        return Property(name, nullptr, get, set);
    }
    template <class G>
    Class& Property(const char* name, const char* doc, G get)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::Getter, name, detail::MakeOverload<T>(get));
        detail::SetMemberDoc(m_Data, detail::Slot::Getter, name, doc);
        return *this;
    }
    template <NotDoc G>
    Class& Property(const char* name, G get)
    {
        return Property(name, nullptr, get);
    }
    template <class V, class C>
    Class& Field(const char* name, const char* doc, V C::*member)
    {
        static_assert(std::is_base_of_v<C, T>);
        return Property(
            name, doc, [member](T& self) -> V { return self.*member; },
            [member](T& self, const V& v) { self.*member = v; });
    }
    template <class V, class C>
    Class& Field(const char* name, V C::*member)
    {
        return Field(name, nullptr, member);
    }
    template <class G, class S>
    Class& StaticProperty(const char* name, const char* doc, G get, S set)
    {
        Library::Property(name, doc, get, set);
        return *this;
    }
    template <NotDoc G, class S>
    Class& StaticProperty(const char* name, G get, S set)
    {
        return StaticProperty(name, nullptr, get, set);
    }
    template <class V>
    Class& StaticField(const char* name, const char* doc, V* variable)
    {
        Library::Variable(name, doc, variable);
        return *this;
    }
    template <class V>
    Class& StaticField(const char* name, V* variable)
    {
        return StaticField(name, nullptr, variable);
    }
    template <class V>
    Class& Constant(const char* name, const char* doc, const V& value)
    {
        Library::Constant(name, doc, value);
        return *this;
    }
    template <class V>
    Class& Constant(const char* name, const V& value)
    {
        return Constant(name, nullptr, value);
    }
    Class& Raw(const char* name, const char* signature, const char* doc, std::function<int(lua_State*)> fn)
    {
        Library::Raw(name, signature, doc, std::move(fn));
        return *this;
    }
    Class& Raw(const char* name, std::function<int(lua_State*)> fn) { return Raw(name, nullptr, nullptr, std::move(fn)); }
    Class& Note(const char* name, const char* kind, const char* signature, const char* doc)
    {
        Library::Note(name, kind, signature, doc);
        return *this;
    }
    // Names the class does not bind, answered at run time (a component's
    // declared fields): get(L) finds (self, key) on the stack and pushes the
    // value, nil for an unknown name; set(L) finds (self, key, value) and
    // pushes true when it took the value, false for an unknown name. Only
    // misses reach them, so bound members cost nothing more.
    Class& Fallback(std::function<int(lua_State*)> get, std::function<int(lua_State*)> set)
    {
        detail::SetFallback(m_State, m_Data, false, std::move(get));
        detail::SetFallback(m_State, m_Data, true, std::move(set));
        return *this;
    }
    // Class.New(args...): a new object owned by Lua.
    template <class... A>
    Class& Constructor(const char* doc = nullptr)
    {
        Library::Function("New", doc, [](A... args) { return std::make_shared<T>(std::forward<A>(args)...); });
        detail::SetMemberStatic(m_Data, "New");
        return *this;
    }
};

} // namespace LuaRT
