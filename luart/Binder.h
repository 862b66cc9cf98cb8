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

namespace LuaRT {

namespace detail {

class Overload {
public:
    static constexpr int NO_MATCH = -2;
    virtual ~Overload() = default;
    // When the arguments on the stack fit the parameters: converts, calls,
    // pushes the results and returns their count. Otherwise NO_MATCH, with
    // nothing called. Not strict: the only overload of its name.
    virtual int Call(lua_State* L, bool strict) const = 0;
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

// Strict checks tell overloads apart by Lua type. A name with one overload
// reads its numbers leniently instead (one API call each; a mismatch throws
// ArgumentMismatch and gives the same "invalid arguments" error).
template <class P>
bool CheckParam(lua_State* L, int idx, bool strict)
{
    if constexpr (IsStateParam<P>)
        return true;
    else if constexpr (HasLenientRead<P>)
        return !strict || Stack<ArgType<P>>::Check(L, idx);
    else
        return Stack<ArgType<P>>::Check(L, idx);
}

template <class P>
decltype(auto) FetchParam(lua_State* L, int idx, bool strict)
{
    if constexpr (IsStateParam<P>)
        return L;
    else if constexpr (HasLenientRead<P>)
        return strict ? Stack<ArgType<P>>::Get(L, idx) : Stack<ArgType<P>>::GetLenient(L, idx);
    else
        return Stack<ArgType<P>>::Get(L, idx);
}

template <class... A, std::size_t... I>
bool MatchParams(lua_State* L, int base, bool strict, std::index_sequence<I...>)
{
    using Layout = ArgLayout<A...>;
    if (lua_gettop(L) - base + 1 > Layout::count)
        return false;
    return (true && ... && CheckParam<A>(L, base + Layout::offset[I], strict));
}

template <class T>
concept BoundObjectType = requires { Stack<T>::isObject; };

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
    } else {
        Stack<D>::Push(L, std::forward<R>(r));
        return 1;
    }
}

template <class F, class R, class... A>
class FunctionOverload final : public Overload {
public:
    explicit FunctionOverload(F fn) : m_Fn(std::move(fn)) {}
    int Call(lua_State* L, bool strict) const override
    {
        if (!MatchParams<A...>(L, 1, strict, std::index_sequence_for<A...>{}))
            return NO_MATCH;
        return Invoke(L, strict, std::index_sequence_for<A...>{});
    }

private:
    template <std::size_t... I>
    int Invoke(lua_State* L, bool strict, std::index_sequence<I...>) const
    {
        using Layout = ArgLayout<A...>;
        if constexpr (std::is_void_v<R>) {
            std::invoke(m_Fn, static_cast<A>(FetchParam<A>(L, 1 + Layout::offset[I], strict))...);
            return 0;
        } else {
            return PushResult<R>(
                L, std::invoke(m_Fn, static_cast<A>(FetchParam<A>(L, 1 + Layout::offset[I], strict))...));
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
        if (!CheckObject(L, 1, ClassOf<T>()) || !MatchParams<A...>(L, 2, strict, std::index_sequence_for<A...>{}))
            return NO_MATCH;
        return Invoke(L, strict, std::index_sequence_for<A...>{});
    }

private:
    template <std::size_t... I>
    int Invoke(lua_State* L, bool strict, std::index_sequence<I...>) const
    {
        using Layout = ArgLayout<A...>;
        T* self = static_cast<T*>(GetObject(L, 1, ClassOf<T>()));
        if constexpr (std::is_void_v<R>) {
            (self->*m_Fn)(static_cast<A>(FetchParam<A>(L, 2 + Layout::offset[I], strict))...);
            return 0;
        } else {
            return PushResult<R>(
                L, (self->*m_Fn)(static_cast<A>(FetchParam<A>(L, 2 + Layout::offset[I], strict))...));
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

// Functions, constants and enum values under a global table at a dotted path.
class Library {
public:
    Library(State& state, std::string_view path) : m_State(state), m_Data(detail::OpenClass(state, nullptr, path)) {}

    template <class... F>
    Library& Function(const char* name, F... fns)
    {
        (detail::AddOverload(m_State, m_Data, detail::Slot::Function, name, detail::MakeOverload<void>(fns)), ...);
        return *this;
    }
    // A function taking the stack as it comes (any arguments, any results):
    // int(lua_State*), returning its result count. Its C++ exceptions become
    // Lua errors like those of every bound function.
    Library& Raw(const char* name, std::function<int(lua_State*)> fn)
    {
        detail::SetRawFunction(m_State, m_Data, name, std::move(fn));
        return *this;
    }
    template <class V>
    Library& Constant(const char* name, const V& value)
    {
        lua_State* L = m_State.L();
        Stack<V>::Push(L, value);
        detail::SetClassField(m_State, m_Data, name);
        return *this;
    }
    template <class G, class S>
    Library& Property(const char* name, G get, S set)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::StaticGetter, name, detail::MakeOverload<void>(get));
        detail::AddOverload(m_State, m_Data, detail::Slot::StaticSetter, name, detail::MakeOverload<void>(set));
        return *this;
    }
    template <class G>
    Library& Property(const char* name, G get)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::StaticGetter, name, detail::MakeOverload<void>(get));
        return *this;
    }
    // A process-wide variable that scripts read and write.
    template <class V>
    Library& Variable(const char* name, V* variable)
    {
        return Property(
            name, [variable]() -> V { return *variable; }, [variable](const V& v) { *variable = v; });
    }

protected:
    Library(State& state, detail::ClassData* data) : m_State(state), m_Data(data) {}

    State& m_State;
    detail::ClassData* m_Data;
};

// Enumerations are tables of numbers.
class Enum : private Library {
public:
    Enum(State& state, std::string_view path) : Library(state, path) {}
    template <class V>
    Enum& Value(const char* name, V value)
    {
        Library::Constant(name, value);
        return *this;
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
    Class& Method(const char* name, F... fns)
    {
        (detail::AddOverload(m_State, m_Data, detail::Slot::Function, name, detail::MakeOverload<T>(fns)), ...);
        return *this;
    }
    template <class... F>
    Class& Static(const char* name, F... fns)
    {
        Library::Function(name, fns...);
        return *this;
    }
    template <class G, class S>
    Class& Property(const char* name, G get, S set)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::Getter, name, detail::MakeOverload<T>(get));
        detail::AddOverload(m_State, m_Data, detail::Slot::Setter, name, detail::MakeOverload<T>(set));
        return *this;
    }
    template <class G>
    Class& Property(const char* name, G get)
    {
        detail::AddOverload(m_State, m_Data, detail::Slot::Getter, name, detail::MakeOverload<T>(get));
        return *this;
    }
    template <class V, class C>
    Class& Field(const char* name, V C::*member)
    {
        static_assert(std::is_base_of_v<C, T>);
        return Property(
            name, [member](T& self) -> V { return self.*member; },
            [member](T& self, const V& v) { self.*member = v; });
    }
    template <class G, class S>
    Class& StaticProperty(const char* name, G get, S set)
    {
        Library::Property(name, get, set);
        return *this;
    }
    template <class V>
    Class& StaticField(const char* name, V* variable)
    {
        Library::Variable(name, variable);
        return *this;
    }
    template <class V>
    Class& Constant(const char* name, const V& value)
    {
        Library::Constant(name, value);
        return *this;
    }
    Class& Raw(const char* name, std::function<int(lua_State*)> fn)
    {
        Library::Raw(name, std::move(fn));
        return *this;
    }
    // Class.New(args...): a new object owned by Lua.
    template <class... A>
    Class& Constructor()
    {
        Library::Function("New", [](A... args) { return std::make_shared<T>(std::forward<A>(args)...); });
        return *this;
    }
};

} // namespace LuaRT
