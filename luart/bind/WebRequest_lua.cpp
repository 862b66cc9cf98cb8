// WebRequest: file://, jar:file:// and http(s):// requests; completes on a
// later frame.
//   local req = WebRequest.Get("https://example.org/list.json", {timeout = 10})
//   Yield(req)                            -- in a coroutine; or poll req.isDone
//   if req.isError then print(req.error, req.responseCode) else use(req.text) end
//
//   WebRequest.Download(url, path, {resume = true},
//       function(req, received, expected) bar.value = received / expected end,
//       function(req) if not req.isError then install(path) end end)
//
// Options: timeout (the deadline of the whole transfer, default 300),
// connectTimeout, idleTimeout (seconds; slower than lowSpeed bytes a second,
// default 64, for idleTimeout seconds ends it), maxRedirects (each hop from
// https or this machine must stay on https or this machine), maxBytes (the
// most the body may have, in memory or in the file; default 64 MiB),
// resume, headers ({["Name"] = "value"}). A download writes PATH .. ".part"
// and renames it to PATH once complete: a failed one leaves PATH as it was.
// Callbacks run on the frame loop: progress at most once per frame while
// bytes arrive, completion once, in the frame the request turns done.
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/io/WebRequest.h"
#include "engine/runtime/AsyncOperation.h"

#include <fmt/format.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>

namespace LuaRT::bind {

namespace {

using Engine::WebRequest;
using Engine::WebRequestOptions;
using Request = std::shared_ptr<WebRequest>;

WebRequestOptions ReadOptions(lua_State* L, const std::optional<Table>& table)
{
    WebRequestOptions o;
    if (!table || !table->IsValid())
        return o;
    const Table& t = *table;
    // Every number is a count or a time from 0 up: a negative or NaN one
    // would turn into nonsense on its way to the transfer.
    const auto amount = [&](const char* name, double fallback, double most) {
        const double v = t.Get<std::optional<double>>(name).value_or(fallback);
        if (!(v >= 0 && v <= most))
            throw std::invalid_argument(fmt::format("WebRequest: option {} must be a number from 0 to {}, not {}", name, most, v));
        return v;
    };
    // Seconds up to a year; bytes up to 2^53, which a Lua number holds exactly.
    constexpr double SECONDS = 365.0 * 24 * 3600, BYTES = 9007199254740992.0;
    o.timeout = amount("timeout", o.timeout, SECONDS);
    o.connectTimeout = amount("connectTimeout", o.connectTimeout, SECONDS);
    o.idleTimeout = amount("idleTimeout", o.idleTimeout, SECONDS);
    o.lowSpeed = std::uint64_t(amount("lowSpeed", double(o.lowSpeed), BYTES));
    o.maxRedirects = int(amount("maxRedirects", o.maxRedirects, 100));
    o.maxBytes = std::uint64_t(amount("maxBytes", double(o.maxBytes), BYTES));
    o.resume = t.Get<std::optional<bool>>("resume").value_or(false);
    if (Table headers = t.Get<std::optional<Table>>("headers").value_or(Table()); headers.IsValid()) {
        headers.Push(L);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING)
                o.headers.emplace_back(lua_tostring(L, -2), lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return o;
}

// The callbacks hold the request weakly (it is their argument, and a strong
// hold would keep it alive through its own callback) and call nothing once
// their Lua state has closed: a reboot while a download runs is no error.
void SetProgress(const Request& request, std::optional<Function> fn)
{
    if (!fn || !fn->IsValid())
        return request->SetOnProgress(nullptr);
    std::weak_ptr<WebRequest> weak = request;
    request->SetOnProgress([weak, fn = std::move(*fn)](std::uint64_t got, std::int64_t total) {
        if (auto r = weak.lock(); r && fn.IsValid())
            fn.Call(r, double(got), double(total));
    });
}

void SetComplete(const Request& request, std::optional<Function> fn)
{
    if (!fn || !fn->IsValid())
        return request->SetOnComplete(nullptr);
    std::weak_ptr<WebRequest> weak = request;
    request->SetOnComplete([weak, fn = std::move(*fn)] {
        if (auto r = weak.lock(); r && fn.IsValid())
            fn.Call(r);
    });
}

} // namespace

void BindWebRequest(State& state)
{
    Class<WebRequest>(state, "WebRequest", "HTTP(S) and file requests, completed on a later frame.")
        .Base<Engine::AsyncOperation>()
        .Static("Get", "Starts a GET request; options: timeout, connectTimeout, idleTimeout, lowSpeed, maxRedirects, maxBytes, headers.", [](lua_State* L, const std::string& url, std::optional<Table> options) {
            return WebRequest::Get(url, ReadOptions(L, options));
        })
        .Static("Download", "Starts downloading into a file, renamed into place once complete (resume on request; the same options as Get).",
                [](lua_State* L, const std::string& url, const std::string& path, std::optional<Table> options,
                   std::optional<Function> onProgress, std::optional<Function> onComplete) {
                    WebRequestOptions o = ReadOptions(L, options);
                    o.downloadPath = path;
                    // The callbacks go on before the first poll can finish it.
                    auto request = std::make_shared<WebRequest>(url, std::move(o));
                    SetProgress(request, std::move(onProgress));
                    SetComplete(request, std::move(onComplete));
                    request->Start();
                    return request;
                })
        .Method("SetOnProgress", "Calls fn(request, received, expected) at most once a frame as bytes arrive.",
                [](const Request& r, std::optional<Function> fn) { SetProgress(r, std::move(fn)); })
        .Method("SetOnComplete", "Calls fn(request) in the frame the request completes.",
                [](const Request& r, std::optional<Function> fn) { SetComplete(r, std::move(fn)); })
        .Method("GetResponseHeader", "A response header's value, or nil.", [](const WebRequest& r, const std::string& name) -> std::optional<std::string> {
            std::string value = r.GetResponseHeader(name);
            if (value.empty() && !r.ResponseHeaders().contains(name))
                return std::nullopt;
            return value;
        })
        .Method("GetResponseHeaders", "Every response header as a table.", [](lua_State* L, const WebRequest& r) {
            lua_createtable(L, 0, int(r.ResponseHeaders().size()));
            for (const auto& [name, value] : r.ResponseHeaders()) {
                lua_pushlstring(L, value.data(), value.size());
                lua_setfield(L, -2, name.c_str());
            }
            return Table::FromStack(L, -1);
        })
        .Method("Abort", "Stops the request.", &WebRequest::Abort)
        .Property("url", "The URL asked for.", &WebRequest::Url)
        .Property("text", "The body as text.", &WebRequest::Text)
        .Property("bytes", "The body as a byte string.", [](const WebRequest& r) {
            return std::string(reinterpret_cast<const char*>(r.Bytes().data()), r.Bytes().size());
        })
        .Property("error", "What went wrong, or an empty text.", &WebRequest::Error)
        .Property("isError", "The request failed.", &WebRequest::HasError)
        .Property("responseCode", "The HTTP status of the last response (0 when none came).", [](const WebRequest& r) { return double(r.ResponseCode()); })
        .Property("receivedBytes", "Bytes received so far.", [](const WebRequest& r) { return double(r.ReceivedBytes()); })
        .Property("expectedBytes", "Bytes expected in all (-1 when the server does not say).", [](const WebRequest& r) { return double(r.ExpectedBytes()); })
        .Property("resumed", "A download went on from an earlier part.", &WebRequest::Resumed);
}

} // namespace LuaRT::bind
