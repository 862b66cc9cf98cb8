/*
 * Lets a browser page inspect and change the running game: its scenes, objects, log, frame times,
 * trace spans and screen, with field edits and Lua code. HttpServer's thread calls Gate, which
 * refuses a request without the token; the others wait until Poll takes them on the game's thread
 * through Handle and Route to the method for the call. Poll first notes the last finished frame,
 * so the answers include it. Scene access takes no lock, so Poll must run on the thread that
 * changes the scenes. The log lines do have a lock, m_LogMutex, shared by the log sink and the
 * readers.
 */
#include "app/liveview/LiveView.h"

#include "app/liveview/Listen.h"
#include "app/liveview/Page.h"

#include "engine/assets/Texture.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "engine/render/Device.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "luart/LuaState.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace KWLiveView {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// The frame being measured, from the frame-start to the frame-end hook:
// only the frame's own work, not the pacing of a real-time run.
struct FrameClock {
    Clock::time_point start;
    double lastMs = 0.0;
    std::uint64_t lastFrame = 0;
};

// One clock for the process, since the hooks that write it are not tied to a LiveView. It has no
// lock: the hooks and Poll must run on the same thread.
FrameClock& TheFrameClock()
{
    static FrameClock clock;
    return clock;
}

void HookFrameClock()
{
    // The static initializer runs once, so a second LiveView does not add the hooks again. They
    // capture nothing and can therefore outlive the LiveView that added them.
    static const bool hooked = [] {
        Engine::FrameLoop::AddHook(Engine::FrameHook::FrameStart, [] { TheFrameClock().start = Clock::now(); });
        Engine::FrameLoop::AddHook(Engine::FrameHook::FrameEnd, [] {
            auto& c = TheFrameClock();
            c.lastMs = std::chrono::duration<double, std::milli>(Clock::now() - c.start).count();
            c.lastFrame = std::uint64_t(Engine::Time::FrameCount());
        });
        return true;
    }();
    (void)hooked;
}

std::string MakeToken()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for the inspector's token");
    std::string token;
    // Two digits for each byte, with a leading zero where needed (10 becomes "0a"), so the 16
    // bytes always give 32 characters. They need no escaping in a URL.
    for (unsigned char b : bytes)
        token += fmt::format("{:02x}", b);
    return token;
}

const char* LevelName(int level)
{
    return level == int(Engine::LogLevel::Error) ? "error" : level == int(Engine::LogLevel::Warning) ? "warning" : "info";
}

// Reads an unsigned decimal number that must fill the whole text. A missing or empty text, a sign,
// trailing characters ("12a") and a number beyond 64 bits all give nullopt, which callers turn
// into a 400 or a default.
std::optional<std::uint64_t> ParseId(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || p != text->data() + text->size())
        return std::nullopt;
    return v;
}

// Reads n floats in a row from v, so callers that pass the address of a vector's x rely on its
// members lying next to each other. JSON has no NaN or infinity; those become null.
json Floats(const float* v, int n)
{
    json a = json::array();
    for (int i = 0; i < n; ++i)
        a.push_back(std::isfinite(v[i]) ? json(v[i]) : json(nullptr));
    return a;
}

json ValueJson(const Engine::FieldInfo& field, const Engine::FieldValue& value, int depth = 0);

// A single value as JSON, chosen by the type the value itself holds. It does not see the field's
// description, so an enum inside a list or a record appears as its number, and a list inside one
// appears as null.
json ItemJson(const Engine::FieldValue& value)
{
    using Engine::FieldType;
    const auto& v = value.Variant();
    switch (Engine::FieldTypeOfValue(value)) {
    case FieldType::Bool: return std::get<bool>(v);
    case FieldType::Int: return std::get<int>(v);
    case FieldType::Float: {
        const float f = std::get<float>(v);
        return std::isfinite(f) ? json(f) : json(nullptr);
    }
    case FieldType::String: return std::get<std::string>(v);
    case FieldType::Vector2: return Floats(&std::get<Engine::Vector2>(v).x, 2);
    case FieldType::Vector3: return Floats(&std::get<Engine::Vector3>(v).x, 3);
    case FieldType::Vector4: return Floats(&std::get<Engine::Vector4>(v).x, 4);
    case FieldType::Color: {
        const Engine::Color& c = std::get<Engine::Color>(v);
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        return Floats(rgba, 4);
    }
    case FieldType::ObjectRef: {
        auto* o = std::get<Engine::ObjectRef>(v).Get();
        return o ? json{{"object", o->InstanceId()}, {"name", o->Name()}} : json(nullptr);
    }
    case FieldType::Asset: {
        const auto& a = std::get<Engine::AssetRef>(v);
        // An asset with a name is shown by it; one without, such as an asset made at run time, by
        // its kind and instance id; an empty reference is null.
        if (!a.name.empty())
            return a.name;
        return a.asset ? json(fmt::format("({} {})", Engine::AssetRefKindName(a.kind), a.asset->InstanceId()))
                       : json(nullptr);
    }
    case FieldType::Curve: return fmt::format("(a curve of {} keys)", std::get<Engine::KeyedCurve>(v).Keys().size());
    case FieldType::Gradient: return "(a gradient)";
    case FieldType::List: break;
    case FieldType::Record: {
        // Its members by name.
        const auto& r = std::get<Engine::FieldRecord>(v);
        json o = json::object();
        // Stops at the shorter of the two lists, so a record whose values and type differ in
        // length is not read past either end. A record without a type gives an empty object.
        for (std::size_t i = 0; r.type && i < r.members.size() && i < r.type->Members().size(); ++i)
            o[r.type->Members()[i].name] = ItemJson(r.members[i]);
        return o;
    }
    }
    return nullptr;
}

// A field's value as JSON, with what only the field's description can tell: an int of an enum
// field becomes its name. Lists are cut after 100 items to keep the answer small, with no mark
// that more exist.
json ValueJson(const Engine::FieldInfo& field, const Engine::FieldValue& value, int)
{
    if (const auto* list = std::get_if<Engine::FieldList>(&value.Variant())) {
        json a = json::array();
        for (std::size_t i = 0; i < list->items.size() && i < 100; ++i)
            a.push_back(ItemJson(list->items[i]));
        return a;
    }
    if (field.enumNames && std::holds_alternative<int>(value.Variant()))
        return field.EnumName(std::get<int>(value.Variant()));
    return ItemJson(value);
}

// The types ParseEdit can read from JSON. The two must agree: a type added here alone would be
// offered by the page as editable and then refused.
bool Editable(Engine::FieldType type)
{
    using Engine::FieldType;
    return type == FieldType::Bool || type == FieldType::Int || type == FieldType::Float ||
           type == FieldType::String || type == FieldType::Vector2 || type == FieldType::Vector3 ||
           type == FieldType::Vector4 || type == FieldType::Color;
}

// A value the page sent, as the field's type: a number, a flag, a text, an
// enum value by name, or an array of numbers for a vector or a colour.
// Throws std::invalid_argument saying what was expected.
Engine::FieldValue ParseEdit(const Engine::FieldInfo& field, const json& j)
{
    using Engine::FieldType;
    // Throws in every case; the return type only lets the cases below write "return fail(...)".
    // That is also why the numbers lambda can call it without returning: nothing after it runs.
    const auto fail = [&](const std::string& expected) -> Engine::FieldValue {
        throw std::invalid_argument(fmt::format("the field '{}' takes {}, not {}", field.name, expected, j.dump()));
    };
    // Needs exactly n numbers and leaves the rest of the four at 0. A colour thus needs its alpha
    // too: [1, 0, 0] is refused, [1, 0, 0, 1] is red.
    const auto numbers = [&](int n) {
        std::array<float, 4> out{};
        if (!j.is_array() || j.size() != std::size_t(n))
            fail(fmt::format("an array of {} numbers", n));
        for (int i = 0; i < n; ++i) {
            if (!j[std::size_t(i)].is_number() || !std::isfinite(j[std::size_t(i)].get<double>()))
                fail(fmt::format("an array of {} finite numbers", n));
            out[std::size_t(i)] = j[std::size_t(i)].get<float>();
        }
        return out;
    };
    switch (field.type) {
    case FieldType::Bool:
        if (!j.is_boolean())
            return fail("true or false");
        return j.get<bool>();
    case FieldType::Int:
        // An enum field takes a name or, by the check below, a whole number; that number is not
        // compared with the named values.
        if (field.enumNames && j.is_string()) {
            for (const auto& [name, value] : *field.enumNames)
                if (name == j.get<std::string>())
                    return value;
            return fail("one of its named values");
        }
        // A number held as a float, such as 1.5, is refused and not rounded.
        if (!j.is_number_integer() || j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX)
            return fail("a whole number");
        return j.get<int>();
    case FieldType::Float:
        if (!j.is_number() || !std::isfinite(j.get<double>()))
            return fail("a finite number");
        return j.get<float>();
    case FieldType::String:
        if (!j.is_string())
            return fail("a text");
        return j.get<std::string>();
    case FieldType::Vector2: {
        const auto v = numbers(2);
        return Engine::Vector2(v[0], v[1]);
    }
    case FieldType::Vector3: {
        const auto v = numbers(3);
        return Engine::Vector3(v[0], v[1], v[2]);
    }
    case FieldType::Vector4: {
        const auto v = numbers(4);
        return Engine::Vector4(v[0], v[1], v[2], v[3]);
    }
    case FieldType::Color: {
        const auto v = numbers(4);
        return Engine::Color{v[0], v[1], v[2], v[3]};
    }
    default: break;
    }
    throw std::invalid_argument(fmt::format("the field '{}' ({}) cannot be edited here", field.name, field.TypeText()));
}

// The transform, shown as a component of its own with three fields.
const std::vector<Engine::FieldInfo>& TransformFields()
{
    // The order is shared with TransformValue and SetTransformValue, which take the index into
    // this list: 0 position, 1 Euler angles, anything else scale. Just the name and type are
    // filled in; values go through those two functions, not through the field's get and set.
    static const std::vector<Engine::FieldInfo> fields = [] {
        using Engine::Component;
        std::vector<Engine::FieldInfo> f(3);
        f[0].name = "localPosition";
        f[1].name = "localEulerAngles";
        f[2].name = "localScale";
        for (auto& x : f)
            x.type = Engine::FieldType::Vector3;
        return f;
    }();
    return fields;
}

Engine::Vector3 TransformValue(const Engine::Transform& t, std::size_t field)
{
    return field == 0 ? t.LocalPosition() : field == 1 ? t.LocalEulerAngles() : t.LocalScale();
}

void SetTransformValue(Engine::Transform& t, std::size_t field, Engine::Vector3 v)
{
    if (field == 0)
        t.SetLocalPosition(v);
    else if (field == 1)
        t.SetLocalEulerAngles(v);
    else
        t.SetLocalScale(v);
}

std::string PathOf(const Engine::SceneObject& object)
{
    // Built from the object upwards, each parent put in front: Hand below Arm below Body gives
    // "Body/Arm/Hand".
    std::string path = object.Name();
    for (auto* t = object.GetTransform().Parent(); t; t = t->Parent())
        path = t->GetSceneObject().Name() + "/" + path;
    return path;
}

// One line of the page's object tree. The children are counted, not included, so the size does not
// grow with the depth of the tree; the page fetches them with the children call.
json NodeJson(const Engine::SceneObject& o)
{
    json components = json::array();
    for (std::size_t i = 0; i < o.ComponentCount(); ++i)
        if (auto* c = o.GetComponentAt(i); c && !c->IsDestroyed())
            components.push_back(c->Type().Name());
    return {{"id", o.InstanceId()},
            {"name", o.Name()},
            {"active", o.ActiveSelf()},
            {"activeInHierarchy", o.ActiveInHierarchy()},
            {"children", o.GetTransform().ChildCount()},
            {"components", std::move(components)}};
}

Engine::SceneObject* FindObject(std::uint64_t id)
{
    // The page's ids can be old, so the object is looked up anew for each request. One that is
    // marked as destroyed but still found counts as missing.
    auto* o = Engine::Handle<Engine::SceneObject>(Engine::ObjectId(id)).Get();
    return o && !o->IsDestroyed() ? o : nullptr;
}

HttpResponse Json(const json& j, int status = 200)
{
    HttpResponse r;
    r.status = status;
    // Names and log texts from the game may not be valid UTF-8. The replace handler substitutes
    // the bad bytes, where the default would throw and lose the whole answer.
    r.body = j.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

} // namespace

// True when the path's first segment is exactly the token. With the token "abcd", "/abcd" and
// "/abcd/api/log" pass, while "/abcdx" and "/abc" do not. An empty token matches nothing.
bool LiveView::HasToken(std::string_view path, std::string_view token)
{
    if (token.empty() || path.size() < token.size() + 1 || path[0] != '/')
        return false;
    if (path.size() > token.size() + 1 && path[token.size() + 1] != '/')
        return false;
    // The length check above makes sure this many bytes exist. CRYPTO_memcmp takes the same time
    // wherever the first difference lies, so the answer's timing does not tell how much of a guess
    // was right.
    return CRYPTO_memcmp(path.data() + 1, token.data(), token.size()) == 0;
}

LiveView::LiveView(const std::string& endpoint) : m_Token(MakeToken())
{
    const auto [host, port] = ParseEndpoint(endpoint);
    // The server's thread may call Gate before this constructor is done, so Gate must use nothing
    // but m_Token, which is set in the initializer list. If the server cannot listen, it throws
    // here, before the sink that captures this is added.
    m_Server = std::make_unique<HttpServer>(
        host, port, [this](const HttpRequest& r) { return Gate(r); },
        HttpLimits{4 * 1024, 16 * 1024, 64, MAX_BODY_BYTES});
    // An IPv6 host needs its brackets back in a URL: "::1" is shown as "[::1]".
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // The port comes from the server, as an endpoint with port 0 gets its real one when bound.
    m_Url = fmt::format("http://{}:{}/{}/", shown, m_Server->Port(), m_Token);
    HookFrameClock();
    // A frame measured before this object existed is not reported as new.
    m_NotedFrame = TheFrameClock().lastFrame;
    // Lines are numbered from 1 under the lock and added at the end, so m_Log stays sorted by seq,
    // which the binary search in Log needs. The oldest lines go once there are more than
    // LOG_LINES, while the numbers keep rising.
    m_LogSink = Engine::Log::AddSink([this](Engine::LogLevel level, std::string_view text) {
        std::lock_guard lock(m_LogMutex);
        m_Log.push_back({++m_LogSeq, int(level), std::uint64_t(Engine::Time::FrameCount()), std::string(text)});
        if (m_Log.size() > LOG_LINES)
            m_Log.pop_front();
    });
    // Logged after the sink is in place, so the page's log shows the warning as well.
    if (!IsLoopbackHost(host))
        Engine::Log::Warning(fmt::format("kwgame: the inspector listens at {}, which other machines can reach: "
                                         "anyone who learns its address can run Lua in the game",
                                         shown));
}

LiveView::~LiveView()
{
    // The sink and the server's gate both hold this pointer. The sink goes first, and resetting
    // the server joins its thread while the members Gate reads still exist.
    Engine::Log::RemoveSink(m_LogSink);
    if (m_Recording && m_OwnTrace)
        Engine::Trace::Stop();
    m_Server.reset();
}

void LiveView::Detach(LuaRT::State& state)
{
    // Another state may have taken this one's place already; then there is nothing to forget.
    if (m_State == &state)
        m_State = nullptr;
}

// Runs on the server's thread, so it must not touch the scene, the frames or the Lua state. An
// empty result lets the request through to the game.
std::optional<HttpResponse> LiveView::Gate(const HttpRequest& request) const
{
    if (!HasToken(request.path, m_Token))
        return HttpResponse::Error(403, "this page needs the address kwgame printed when it started, token included");
    // The bare "/TOKEN" is sent on to "/TOKEN/". Without the final slash a browser would resolve
    // the page's relative links against "/" and lose the token.
    if (request.path.size() == m_Token.size() + 1) {
        HttpResponse r;
        r.status = 301;
        r.contentType = "text/plain";
        r.headers.emplace_back("Location", request.path + "/");
        return r;
    }
    return std::nullopt;
}

// Called between frames. Every request taken gets an answer, even when its handler throws: a
// connection left without one would stay awaiting, and the server's idle limit does not apply to
// those.
void LiveView::Poll()
{
    NoteFrame();
    for (auto& incoming : m_Server->Take()) {
        HttpResponse response;
        try {
            response = Handle(incoming.request);
        } catch (const std::exception& e) {
            response = HttpResponse::Error(500, e.what());
        }
        m_Server->Respond(incoming.connection, response);
    }
}

void LiveView::NoteFrame()
{
    const FrameClock& clock = TheFrameClock();
    // Poll may run several times in one frame, which is noted once. If several frames end between
    // two calls, the last of them is recorded.
    if (clock.lastFrame == m_NotedFrame)
        return;
    m_NotedFrame = clock.lastFrame;
    FrameRecord record{clock.lastFrame, clock.lastMs, {}};
    if (m_Recording && Engine::Trace::IsOn()) {
        // The spans since the last look: the frames' phases, and in the
        // last frame every span for the trace view.
        json spans = json::array();
        std::uint64_t frameStart = 0, frameEnd = 0;
        // This first pass finds the bounds of the frame; where several Frame spans came since the
        // mark, the last one visited counts. The second pass needs both bounds before it can
        // choose its spans.
        Engine::Trace::ForEachSpan(m_TraceMark, [&](const Engine::Trace::Span& s) {
            if (s.name == "Frame" && s.category == "frame") {
                frameStart = s.start;
                frameEnd = s.start + s.duration;
            }
        });
        Engine::Trace::ForEachSpan(m_TraceMark, [&](const Engine::Trace::Span& s) {
            // Keeps the spans that lie wholly inside the frame. This also means s.start -
            // frameStart below cannot wrap around under zero.
            if (s.start < frameStart || s.start + s.duration > frameEnd)
                return;
            if (s.category == "frame" && s.name != "Frame") {
                // Phases that ran more than once in the frame are added up, in thousandths of the
                // span's unit to give milliseconds: 1500 and 500 make 1.5 + 0.5 = 2.0.
                auto it = std::find_if(record.phases.begin(), record.phases.end(),
                                       [&](const auto& p) { return p.first == s.name; });
                if (it == record.phases.end())
                    record.phases.emplace_back(std::string(s.name), s.duration / 1000.0);
                else
                    it->second += s.duration / 1000.0;
            }
            // The limit cuts the list for the trace view alone; the phase sums above go on
            // counting.
            if (spans.size() < MAX_SPANS)
                spans.push_back(
                    {{"name", s.name}, {"cat", s.category}, {"start", s.start - frameStart}, {"dur", s.duration}});
        });
        // With no Frame span since the mark, the trace shown before is kept.
        if (frameEnd > 0)
            m_LastTrace = std::move(spans);
        // The next look starts behind the events read now, so no span is counted in two records.
        m_TraceMark = Engine::Trace::EventCount();
        // A trace of our own keeps the last frames only.
        if (m_OwnTrace && m_TraceMark > 100'000) {
            Engine::Trace::Start();
            m_TraceMark = 0;
        }
    }
    m_Frames.push_back(std::move(record));
    if (m_Frames.size() > FRAMES)
        m_Frames.pop_front();
}

// Strips the token from the path, so Route sees "/api/log" for "/TOKEN/api/log". The token is
// checked again because the substr relies on the path being long enough.
HttpResponse LiveView::Handle(const HttpRequest& request)
{
    if (!HasToken(request.path, m_Token))
        return HttpResponse::Error(403, "this page needs the address kwgame printed when it started, token included");
    std::string path = request.path.substr(m_Token.size() + 1);
    if (path.empty())
        path = "/";
    return Route(path, request);
}

// Sends a path to its handler: anything outside "/api/" is a file of the page, the rest a call
// named in ROUTES. An unknown call is a 404 and a known one with the wrong method a 405. HEAD
// passes as GET, and the server leaves out the body.
HttpResponse LiveView::Route(const std::string& path, const HttpRequest& request)
{
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (!path.starts_with("/api/")) {
        if (!get)
            return HttpResponse::Error(405, "the page's files are read with GET");
        return Static(path == "/" ? "index.html" : path.substr(1));
    }
    // Drops the five characters of "/api/".
    const std::string call = path.substr(5);
    struct Route {
        const char* name;
        bool post;
    };
    // The list decides which calls exist and which take POST; the branches below choose the
    // handler. The last one of each kind has no test of its own, so a new name without a branch
    // would end up in Eval or Picture.
    static const Route ROUTES[] = {{"scenes", false}, {"children", false}, {"object", false}, {"log", false},
                                   {"frames", false}, {"trace", false},    {"frame.png", false},
                                   {"field", true},   {"record", true},    {"eval", true}};
    const auto* route = std::find_if(std::begin(ROUTES), std::end(ROUTES), [&](const Route& r) { return call == r.name; });
    if (route == std::end(ROUTES))
        return HttpResponse::Error(404, fmt::format("no call '{}'", call));
    if (route->post != (request.method == "POST"))
        return HttpResponse::Error(405, fmt::format("{} takes {}", call, route->post ? "POST" : "GET"));
    if (route->post) {
        json body;
        try {
            // The size and nesting limits are checked by the parser, so a deeply nested body is
            // refused before a handler sees it.
            body = Engine::ParseJson(request.body, {MAX_BODY_BYTES, MAX_BODY_DEPTH});
        } catch (const Engine::JsonError& e) {
            return HttpResponse::Error(400, fmt::format("the body is not JSON within limits: {}", e.what()));
        }
        if (!body.is_object())
            return HttpResponse::Error(400, "the body must be a JSON object");
        if (call == "field")
            return SetField(body);
        if (call == "record")
            return SetTrace(body);
        return Eval(body);
    }
    if (call == "scenes")
        return Scenes();
    if (call == "children")
        return Children(request);
    if (call == "object")
        return Object(request);
    if (call == "log")
        return Log(request);
    if (call == "frames")
        return Frames(request);
    if (call == "trace")
        return Trace();
    return Picture();
}

// Serves a file from the page's own table; a name that is not in it is a 404.
HttpResponse LiveView::Static(const std::string& name) const
{
    const PageFile* file = FindPageFile(name);
    if (!file)
        return HttpResponse::Error(404, fmt::format("no file '{}'", name));
    HttpResponse r;
    r.contentType = std::string(file->contentType);
    r.body = std::string(file->body);
    // The page runs its own files only, and no page may frame it.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'self'; img-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    return r;
}

HttpResponse LiveView::Scenes() const
{
    json scenes = json::array();
    const auto add = [&](const Engine::Scene& scene) {
        json roots = json::array();
        std::size_t count = 0;
        for (auto* root : scene.Roots())
            if (root && !root->IsDestroyed() && count++ < MAX_CHILDREN)
                roots.push_back(NodeJson(*root));
        scenes.push_back({{"name", scene.Name()}, {"count", count}, {"roots", std::move(roots)}});
    };
    for (std::size_t i = 0; i < Engine::SceneManager::SceneCount(); ++i)
        add(*Engine::SceneManager::GetSceneAt(i));
    // Objects in the survivor scene are not reached by the loop over SceneCount, so it is added as
    // a scene of its own at the end.
    add(Engine::SceneManager::SurvivorScene());
    return Json({{"frame", Engine::Time::FrameCount()}, {"scenes", std::move(scenes)}});
}

HttpResponse LiveView::Children(const HttpRequest& request) const
{
    const auto id = ParseId(QueryValue(request.query, "id"));
    if (!id)
        return HttpResponse::Error(400, "children needs ?id=OBJECT (a number)");
    const Engine::SceneObject* o = FindObject(*id);
    if (!o)
        return HttpResponse::Error(404, fmt::format("no object {} (it may have been destroyed)", *id));
    // Children come in pages of up to MAX_CHILDREN, starting at from, with count as the total. A
    // missing or unreadable from means 0, and one past the end gives an empty list.
    const auto offset = ParseId(QueryValue(request.query, "from")).value_or(0);
    const Engine::Transform& t = o->GetTransform();
    json children = json::array();
    for (std::size_t i = std::size_t(offset); i < t.ChildCount() && children.size() < MAX_CHILDREN; ++i)
        children.push_back(NodeJson(t.GetChild(i)->GetSceneObject()));
    return Json({{"id", *id}, {"from", offset}, {"count", t.ChildCount()}, {"children", std::move(children)}});
}

HttpResponse LiveView::Object(const HttpRequest& request) const
{
    const auto id = ParseId(QueryValue(request.query, "id"));
    if (!id)
        return HttpResponse::Error(400, "object needs ?id=OBJECT (a number)");
    const Engine::SceneObject* o = FindObject(*id);
    if (!o)
        return HttpResponse::Error(404, fmt::format("no object {} (it may have been destroyed)", *id));
    json components = json::array();
    {
        json fields = json::array();
        const auto& tf = TransformFields();
        for (std::size_t i = 0; i < tf.size(); ++i)
            fields.push_back({{"name", tf[i].name},
                              {"type", "Vector3"},
                              {"value", ItemJson(Engine::FieldValue(TransformValue(o->GetTransform(), i)))},
                              {"editable", true}});
        // The transform goes in under index -1, which SetField understands, so the real components
        // keep their own indexes.
        components.push_back({{"index", -1}, {"type", "Transform"}, {"fields", std::move(fields)}});
    }
    for (std::size_t i = 0; i < o->ComponentCount(); ++i) {
        const Engine::Component* c = o->GetComponentAt(i);
        // A destroyed component is skipped, but index below is the place in the object and not in
        // this list: if component 1 is gone, the entries still say 0 and 2.
        if (!c || c->IsDestroyed())
            continue;
        json fields = json::array();
        for (const Engine::FieldInfo& f : c->Type().Fields()) {
            json entry = {{"name", f.name}, {"type", f.TypeText()}, {"editable", Editable(f.type)}};
            // A getter that throws spoils its own field only: that one shows null and the error,
            // and the others still arrive.
            try {
                entry["value"] = ValueJson(f, f.get(*c));
            } catch (const std::exception& e) {
                entry["value"] = nullptr;
                entry["error"] = e.what();
            }
            // An enum field also lists its names, which ParseEdit accepts as values.
            if (f.enumNames) {
                json names = json::array();
                for (const auto& [name, value] : *f.enumNames)
                    names.push_back(name);
                entry["names"] = std::move(names);
            }
            fields.push_back(std::move(entry));
        }
        components.push_back(
            {{"index", i}, {"type", c->Type().Name()}, {"enabled", c->Enabled()}, {"fields", std::move(fields)}});
    }
    json parent = nullptr;
    if (auto* p = o->GetTransform().Parent())
        parent = p->GetSceneObject().InstanceId();
    return Json({{"id", *id},
                 {"name", o->Name()},
                 {"path", PathOf(*o)},
                 {"parent", parent},
                 {"tag", o->Tag()},
                 {"layer", o->Layer()},
                 {"active", o->ActiveSelf()},
                 {"activeInHierarchy", o->ActiveInHierarchy()},
                 {"frame", Engine::Time::FrameCount()},
                 {"components", std::move(components)}});
}

// Changes one field of an object, of its transform (component -1) or of a component. ParseEdit
// runs before the setter, so a value of the wrong type leaves the field as it was and is answered
// with 422; something that does not exist gives 404, a malformed request 400.
HttpResponse LiveView::SetField(const json& body)
{
    const auto id = body.find("id");
    const auto name = body.find("field");
    const auto value = body.find("value");
    if (id == body.end() || !id->is_number_unsigned() || name == body.end() || !name->is_string() ||
        value == body.end())
        return HttpResponse::Error(400, "field needs {\"id\": OBJECT, \"component\": INDEX, \"field\": NAME, \"value\": V}");
    Engine::SceneObject* o = FindObject(id->get<std::uint64_t>());
    if (!o)
        return HttpResponse::Error(404, fmt::format("no object {} (it may have been destroyed)", id->get<std::uint64_t>()));
    const std::string field = name->get<std::string>();
    const auto done = [&] { return Json({{"ok", true}, {"frame", Engine::Time::FrameCount()}}); };
    const auto component = body.find("component");
    // Without a component, or with null, the edit is for the object itself.
    if (component == body.end() || component->is_null()) {
        // The object itself.
        if (field == "active" && value->is_boolean()) {
            o->SetActive(value->get<bool>());
            return done();
        }
        if (field == "name" && value->is_string()) {
            o->SetName(value->get<std::string>());
            return done();
        }
        return HttpResponse::Error(400, "an object's own fields are 'active' (true or false) and 'name' (a text)");
    }
    if (!component->is_number_integer())
        return HttpResponse::Error(400, "component is the component's index (-1: the transform)");
    const std::int64_t index = component->get<std::int64_t>();
    try {
        if (index == -1) {
            const auto& tf = TransformFields();
            const auto it = std::find_if(tf.begin(), tf.end(), [&](const auto& f) { return f.name == field; });
            if (it == tf.end())
                return HttpResponse::Error(404, fmt::format("the transform has no field '{}'", field));
            const Engine::FieldValue v = ParseEdit(*it, *value);
            // The get cannot fail: all fields of TransformFields are of type Vector3, for which
            // ParseEdit returns a Vector3 or throws.
            SetTransformValue(o->GetTransform(), std::size_t(it - tf.begin()), std::get<Engine::Vector3>(v.Variant()));
            return done();
        }
        if (index < 0 || std::size_t(index) >= o->ComponentCount())
            return HttpResponse::Error(404, fmt::format("{} has no component {}", o->Name(), index));
        Engine::Component* c = o->GetComponentAt(std::size_t(index));
        if (!c || c->IsDestroyed())
            return HttpResponse::Error(404, fmt::format("{} has no component {}", o->Name(), index));
        // The enabled flag is not in the type's field list, so it is handled here. A component
        // type with a field of that name takes precedence and goes the normal way.
        if (field == "enabled" && !c->Type().FindField("enabled")) {
            if (!value->is_boolean())
                return HttpResponse::Error(400, "enabled takes true or false");
            c->SetEnabled(value->get<bool>());
            return done();
        }
        const Engine::FieldInfo* info = c->Type().FindField(field);
        if (!info)
            return HttpResponse::Error(404, fmt::format("{} has no field '{}'", c->Type().Name(), field));
        info->set(*c, ParseEdit(*info, *value));
    } catch (const std::invalid_argument& e) {
        return HttpResponse::Error(422, e.what());
    }
    return done();
}

HttpResponse LiveView::Log(const HttpRequest& request) const
{
    const std::uint64_t after = ParseId(QueryValue(request.query, "after")).value_or(0);
    const std::string level = QueryValue(request.query, "level").value_or("info");
    // An unknown level is taken as info and filters nothing by level. The comparison below relies
    // on the levels rising from Info through Warning to Error.
    const int least = level == "error" ? int(Engine::LogLevel::Error)
                      : level == "warning" ? int(Engine::LogLevel::Warning)
                                           : int(Engine::LogLevel::Info);
    const std::string text = QueryValue(request.query, "text").value_or("");
    json lines = json::array();
    std::uint64_t last = 0;
    {
        std::lock_guard lock(m_LogMutex);
        // Read under the same lock as the lines and returned even if the filters drop them all.
        // The page can send it as the next after and neither miss a line nor get one twice.
        last = m_LogSeq;
        auto it = std::lower_bound(m_Log.begin(), m_Log.end(), after + 1,
                                   [](const LogLine& l, std::uint64_t seq) { return l.seq < seq; });
        for (; it != m_Log.end(); ++it)
            if (it->level >= least && (text.empty() || it->text.find(text) != std::string::npos))
                lines.push_back({{"seq", it->seq}, {"level", LevelName(it->level)}, {"frame", it->frame}, {"text", it->text}});
    }
    return Json({{"last", last}, {"lines", std::move(lines)}});
}

// The frame records newer than after, oldest first, with the state the page shows beside them. No
// lock is needed, as m_Frames is written and read within Poll.
HttpResponse LiveView::Frames(const HttpRequest& request) const
{
    const std::uint64_t after = ParseId(QueryValue(request.query, "after")).value_or(0);
    json frames = json::array();
    for (const FrameRecord& f : m_Frames) {
        if (f.frame <= after)
            continue;
        json entry = {{"frame", f.frame}, {"ms", f.ms}};
        // Phases exist just for frames noted while recording, so other entries leave the key out.
        if (!f.phases.empty()) {
            json phases = json::object();
            for (const auto& [name, ms] : f.phases)
                phases[name] = ms;
            entry["phases"] = std::move(phases);
        }
        frames.push_back(std::move(entry));
    }
    return Json({{"frame", Engine::Time::FrameCount()},
                 {"time", Engine::Time::TimeSinceStart()},
                 {"recording", m_Recording},
                 {"scripts", m_State != nullptr},
                 {"frames", std::move(frames)}});
}

HttpResponse LiveView::Trace() const
{
    return Json({{"recording", m_Recording}, {"spans", m_LastTrace}});
}

HttpResponse LiveView::SetTrace(const json& body)
{
    const auto on = body.find("on");
    if (on == body.end() || !on->is_boolean())
        return HttpResponse::Error(400, "record needs {\"on\": true} or {\"on\": false}");
    if (on->get<bool>() && !m_Recording) {
        // A trace that is already on belongs to someone else: it is used but neither started nor,
        // later, stopped here. Turning recording on twice skips this branch, so the ownership
        // noted the first time is not overwritten.
        m_OwnTrace = !Engine::Trace::IsOn();
        if (m_OwnTrace)
            Engine::Trace::Start();
        // Spans from before the recording are not read.
        m_TraceMark = Engine::Trace::EventCount();
        m_Recording = true;
    } else if (!on->get<bool>() && m_Recording) {
        if (m_OwnTrace)
            Engine::Trace::Stop();
        m_Recording = false;
        m_OwnTrace = false;
    }
    return Json({{"ok", true}, {"recording", m_Recording}});
}

HttpResponse LiveView::Picture() const
{
    if (Engine::GraphicsDevice::Current().IsNull())
        return HttpResponse::Error(503, "the run draws no pictures (no graphics device)");
    const auto picture = Engine::Screen::Capture();
    // A failed capture and a failed encoding both end as an empty vector, and so in the same 500.
    std::vector<std::uint8_t> png = picture ? picture->EncodeToPNG() : std::vector<std::uint8_t>();
    if (png.empty())
        return HttpResponse::Error(500, "the screen could not be read");
    HttpResponse r;
    r.contentType = "image/png";
    r.body.assign(reinterpret_cast<const char*>(png.data()), png.size());
    r.headers.emplace_back("X-Frame", std::to_string(Engine::Time::FrameCount()));
    return r;
}

// Runs Lua on the game's thread, inside Poll, so the code can use the scene, but the game stands
// still until it returns. A Lua error is a normal answer with ok false; the log output up to the
// error is still included.
HttpResponse LiveView::Eval(const json& body)
{
    const auto code = body.find("code");
    if (code == body.end() || !code->is_string())
        return HttpResponse::Error(400, "eval needs {\"code\": \"Lua code\"}");
    if (!m_State || !m_State->IsOpen())
        return HttpResponse::Error(409, "the game has no Lua state yet");
    const std::string text = code->get<std::string>();
    std::uint64_t before = 0;
    {
        // Notes where the log stands, then lets go of the lock: what the code logs goes through
        // the sink, which takes the same mutex, so holding it across the call would block for
        // good.
        std::lock_guard lock(m_LogMutex);
        before = m_LogSeq;
    }
    lua_State* L = m_State->Thread();
    LuaRT::StackGuard guard(L);
    json results = json::array();
    json reply = {{"ok", true}};
    try {
        // An expression shows its value; anything else runs as a chunk.
        try {
            // "1 + 2" loads as "return 1 + 2" and gives 3. "x = 1" does not compile with return in
            // front, so it is loaded again as written, and an error from that second attempt is
            // the one reported.
            m_State->LoadChunk("return " + text, "=console", "t");
        } catch (const LuaRT::LuaError&) {
            m_State->LoadChunk(text, "=console", "t");
        }
        // The loaded function is on top of the stack and the call replaces it with the results, so
        // they start at base + 1. On an empty stack base is 0, and two results lie at 1 and 2.
        const int base = lua_gettop(L) - 1;
        m_State->Call(0, LUA_MULTRET);
        for (int i = base + 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            // Called protected, because a __tostring metamethod may raise an error or return
            // something else; then the value's type name is shown. Either way one value is left on
            // the stack, and popping it keeps gettop right for the loop.
            const bool shown = lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1);
            results.push_back(shown ? std::string(lua_tostring(L, -1)) : std::string(luaL_typename(L, i)));
            lua_pop(L, 1);
        }
    } catch (const LuaRT::LuaError& e) {
        reply = {{"ok", false}, {"error", e.Message()}};
    }
    json output = json::array();
    {
        std::lock_guard lock(m_LogMutex);
        // Whatever was logged since the mark counts as output, lines from other threads included.
        // If the code logs more than LOG_LINES lines, the first ones have already been dropped.
        for (const LogLine& l : m_Log)
            if (l.seq > before)
                output.push_back(l.text);
    }
    reply["results"] = std::move(results);
    reply["output"] = std::move(output);
    reply["frame"] = Engine::Time::FrameCount();
    return Json(reply);
}

} // namespace KWLiveView
