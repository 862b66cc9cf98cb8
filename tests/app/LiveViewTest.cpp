// The inspector's server: what it answers over a real socket (the token, the
// framing, keep-alive) and what its calls read and change in the scene, the
// log, the frame times and a Lua state.
#include "app/liveview/LiveView.h"

#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"
#include "luart/EngineBindings.h"
#include "luart/LuaState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace {

using KWLiveView::HttpRequest;
using KWLiveView::LiveView;
using nlohmann::json;

// Gives each test a fresh server and two ways to reach it. Exchange goes through a real socket and
// covers framing, status lines and connection handling; Call hands a request straight to Handle
// and covers what the calls do. Both run the view on the test's own thread, so a test can change
// the scene between calls without locks.
class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests count on a fresh start: one expects its third step to be frame 3, another expects
        // no root objects but its own.
        Engine::FrameLoop::Reset();
        // Port 0 lets the system pick a free port, so parallel runs do not collide; Port() tells
        // which one it was.
        view = std::make_unique<LiveView>("127.0.0.1:0");
        // http://127.0.0.1:PORT/TOKEN/
        const std::string& url = view->Url();
        const std::size_t start = url.find('/', std::string("http://").size());
        token = url.substr(start + 1, url.size() - start - 2);
    }
    void TearDown() override
    {
        view.reset();
        Engine::FrameLoop::Reset();
    }

    // Sends the bytes on a connection of its own and reads until the server
    // closes it, polling the view meanwhile as the runner does between
    // frames.
    std::string Exchange(const std::string& bytes, bool closeEarly = false)
    {
        const int port = view->Port();
        // The client blocks in recv, so it needs a thread of its own while this one keeps calling
        // Poll. It captures copies and touches neither the view nor the fixture.
        auto reply = std::async(std::launch::async, [port, bytes, closeEarly] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(std::uint16_t(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::string got;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return;
                // otherwise SIGPIPE would end the whole test program.
                [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                char buffer[65536];
                ssize_t r;
                // The loop ends when the server closes the connection. A request must therefore
                // bring that about, by Connection: close, by HTTP/1.0 or by a framing error, or
                // the client keeps waiting.
                while (!closeEarly && (r = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    got.append(buffer, std::size_t(r));
            }
            ::close(fd);
            return got;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The wait of one millisecond is also the pause between two polls.
        while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < until)
            view->Poll();
        return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? reply.get() : "(no answer)";
    }

    // Builds the request that the reader would have produced, without a socket. "log?level=error"
    // becomes the path /TOKEN/api/log and the query level=error; without a '?' the position is
    // npos, and substr then takes the whole call as the path.
    KWLiveView::HttpResponse Call(const std::string& method, const std::string& call, const std::string& body = "")
    {
        HttpRequest r;
        r.method = method;
        const std::size_t q = call.find('?');
        r.path = "/" + token + "/api/" + call.substr(0, q);
        if (q != std::string::npos)
            r.query = call.substr(q + 1);
        r.body = body;
        return view->Handle(r);
    }
    json Get(const std::string& call)
    {
        const auto r = Call("GET", call);
        // The check does not stop the test, but it prints the body before parse can throw on an
        // answer that is not JSON.
        EXPECT_EQ(r.status, 200) << call << ": " << r.body;
        return json::parse(r.body);
    }

    std::unique_ptr<LiveView> view;
    std::string token;
};

// A reply without a line end, such as "(no answer)", comes back whole and so shows in the failure.
std::string StatusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

} // namespace

TEST_F(LiveViewTest, EveryRequestNeedsTheToken)
{
    // The cases below index character 31 and cut the token there, so a different length must stop
    // the test here.
    ASSERT_EQ(token.size(), 32u);
    std::string wrong = token;
    // Differs in the last character alone, which a comparison of lengths or of a prefix would let
    // pass.
    wrong[31] = wrong[31] == '0' ? '1' : '0';
    // Missing, altered, shortened and lengthened tokens are all refused alike, whether or not the
    // path behind them exists. A 404 is given only to those who have the token; the bare token
    // without its slash is redirected.
    const struct {
        std::string path;
        const char* status;
    } cases[] = {
        {"/", "HTTP/1.1 403 Forbidden"},
        {"/api/scenes", "HTTP/1.1 403 Forbidden"},
        {"/" + wrong + "/api/scenes", "HTTP/1.1 403 Forbidden"},
        {"/" + token.substr(0, 31) + "/", "HTTP/1.1 403 Forbidden"},
        {"/" + token + "x/", "HTTP/1.1 403 Forbidden"},
        {"/" + token, "HTTP/1.1 301 Moved Permanently"},
        {"/" + token + "/", "HTTP/1.1 200 OK"},
        {"/" + token + "/liveview.js", "HTTP/1.1 200 OK"},
        {"/" + token + "/nothing.js", "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        const std::string reply = Exchange("GET " + c.path + " HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(StatusLine(reply), c.status) << c.path;
        if (std::string(c.status).ends_with("403 Forbidden")) {
            EXPECT_EQ(reply.find(token), std::string::npos) << "a refusal tells the token";
        }
    }
    const std::string page = Exchange("GET /" + token + "/ HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);
    // This header keeps the page to resources from its own server.
    EXPECT_NE(page.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
    EXPECT_NE(page.find("<title>kwgame inspector</title>"), std::string::npos);
}

TEST_F(LiveViewTest, ConnectionsKeepTheirOrderAndSurviveBadClients)
{
    // Two requests in one write come back in order on the one connection.
    const std::string two = Exchange("GET /" + token + "/api/frames HTTP/1.1\r\n\r\n"
                                     "GET /" + token + "/api/nothing HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The rfind from position 0 matches only at the very start, so the 200 must come first and the
    // 404 after it. Only the second request asks to close, which shows that the first left the
    // connection open.
    const std::size_t second = two.find("HTTP/1.1 404");
    EXPECT_EQ(two.rfind("HTTP/1.1 200 OK", 0), 0u) << two;
    EXPECT_NE(second, std::string::npos) << two;
    // A framing error is answered and the connection closed; a client that
    // leaves halfway costs nothing; the server goes on serving.
    const std::string huge = Exchange("POST /" + token + "/api/eval HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n");
    // No body was sent: the announced length alone brings the refusal.
    EXPECT_EQ(StatusLine(huge), "HTTP/1.1 413 Content Too Large");
    EXPECT_NE(huge.find("Connection: close"), std::string::npos);
    // Announces 100 bytes, sends 4 and hangs up without reading.
    Exchange("POST /" + token + "/api/eval HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"co", true);
    // HTTP/1.0 without keep-alive makes the server close by itself, which ends the exchange.
    EXPECT_EQ(StatusLine(Exchange("GET /" + token + "/api/frames HTTP/1.0\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(LiveViewTest, TreeAndFieldsOfTheScene)
{
    auto* canvas = Engine::SceneObject::Create("Canvas");
    auto* icon = Engine::SceneObject::Create("Icon");
    icon->GetTransform().SetParent(&canvas->GetTransform(), false);
    icon->AddComponent<Engine::UIRect>();
    auto* image = icon->AddComponent<Engine::Image>();
    // An inactive root must be listed too, or nobody could switch it on again from the page.
    Engine::SceneObject::Create("Hidden")->SetActive(false);

    const json scenes = Get("scenes");
    std::vector<std::string> roots;
    for (const auto& scene : scenes["scenes"])
        for (const auto& r : scene["roots"])
            roots.push_back(r["name"]);
    // Icon must be missing here, because it has a parent.
    EXPECT_EQ(roots, (std::vector<std::string>{"Canvas", "Hidden"}));
    const json children = Get("children?id=" + std::to_string(canvas->InstanceId()));
    ASSERT_EQ(children["children"].size(), 1u);
    EXPECT_EQ(children["children"][0]["name"], "Icon");
    // The list of children leaves the Transform out, while the object call below shows it first.
    EXPECT_EQ(children["children"][0]["components"], json({"UIRect", "Image"}));

    const std::string id = std::to_string(icon->InstanceId());
    const json object = Get("object?id=" + id);
    EXPECT_EQ(object["path"], "Canvas/Icon");
    ASSERT_EQ(object["components"].size(), 3u);
    // The Transform has no place in the object's own numbering; the edits below address it as
    // component -1.
    EXPECT_EQ(object["components"][0]["type"], "Transform");
    EXPECT_EQ(object["components"][2]["index"], 1); // the object's own numbering: UIRect 0, Image 1
    const auto field = [&](const json& component, const std::string& name) {
        for (const auto& f : component["fields"])
            if (f["name"] == name)
                return f;
        // An absent field gives a JSON null, so a wrong name fails the comparison instead of
        // throwing.
        return json();
    };
    EXPECT_EQ(field(object["components"][1], "anchoredPosition")["value"], json({0.0, 0.0}));
    EXPECT_EQ(field(object["components"][2], "sprite")["editable"], false);
    EXPECT_EQ(field(object["components"][2], "fillAmount")["type"], "float");

    // Edits take effect at once, that is before the next frame runs.
    const struct {
        std::string body;
        int status;
    } edits[] = {
        {R"({"id":)" + id + R"(,"component":-1,"field":"localPosition","value":[10,20,0]})", 200},
        {R"({"id":)" + id + R"(,"component":1,"field":"fillAmount","value":0.25})", 200},
        {R"({"id":)" + id + R"(,"component":1,"field":"color","value":[1,0,0,0.5]})", 200},
        {R"({"id":)" + id + R"(,"component":1,"field":"enabled","value":false})", 200},
        {R"({"id":)" + id + R"(,"field":"active","value":false})", 200},
        {R"({"id":)" + id + R"(,"component":-1,"field":"localPosition","value":[1,2]})", 422},
        {R"({"id":)" + id + R"(,"component":1,"field":"fillAmount","value":"x"})", 422},
        {R"({"id":)" + id + R"(,"component":1,"field":"sprite","value":"a"})", 422},
        {R"({"id":)" + id + R"(,"component":1,"field":"nothing","value":1})", 404},
        {R"({"id":)" + id + R"(,"component":9,"field":"fillAmount","value":1})", 404},
        {R"({"id":999999,"component":0,"field":"x","value":1})", 404},
        {R"({"id":)" + id + R"(})", 400},
        {R"({"id":)" + id + R"(,"component":-1,"field":"localPosition","value":[1,2,)", 400}, // not JSON
        {std::string(20, '[') + std::string(20, ']'), 400},                                  // too deep
        {"[1]", 400},
    };
    // The statuses separate the causes: 422 means the field was found but cannot take the value,
    // 404 that the object, component or field does not exist, 400 that the body itself is
    // unusable. The edit of active names no component, because it belongs to the object. Twenty
    // nested brackets are valid JSON and are still refused for their depth.
    for (const auto& e : edits) {
        const auto r = Call("POST", "field", e.body);
        EXPECT_EQ(r.status, e.status) << e.body << ": " << r.body;
        // Refusals answer with a JSON object too, so a client can parse each reply the same way.
        EXPECT_TRUE(json::parse(r.body).is_object()) << r.body;
    }
    // These values also show that the refused edits changed nothing: localPosition got [1,2] and
    // fillAmount got "x" after the good edits.
    EXPECT_EQ(icon->GetTransform().LocalPosition(), Engine::Vector3(10, 20, 0));
    EXPECT_FLOAT_EQ(image->FillAmount(), 0.25f);
    EXPECT_FLOAT_EQ(image->GetColor().a, 0.5f);
    EXPECT_FALSE(image->Enabled());
    EXPECT_FALSE(icon->ActiveSelf());
    EXPECT_NE(Call("POST", "field", "not json").body.find("the body is not JSON within limits"), std::string::npos);
    // Only POST may change a field, and an id that is no number is a bad request, not a missing
    // object.
    EXPECT_EQ(Call("GET", "field").status, 405);
    EXPECT_EQ(Call("GET", "object?id=abc").status, 400);
}

TEST_F(LiveViewTest, LogWithFilters)
{
    Engine::Log::Info("plain line");
    Engine::Log::Warning("a warning about the bundle");
    Engine::Log::Error("an error about the bundle");
    Engine::Log::Error("an error elsewhere");
    const auto texts = [&](const std::string& query) {
        std::vector<std::string> out;
        // The answer needs a name: looping directly over Get(...)["lines"] would, before C++23,
        // walk a temporary that is already destroyed.
        const json got = Get("log?" + query);
        for (const auto& l : got["lines"])
            out.push_back(l["text"]);
        return out;
    };
    // level is a lower bound, so warning lets errors through as well, and both filters must hold:
    // "an error elsewhere" lacks the text, the plain line has neither.
    EXPECT_EQ(texts("level=warning&text=bundle"),
              (std::vector<std::string>{"a warning about the bundle", "an error about the bundle"}));
    EXPECT_EQ(texts("level=error"), (std::vector<std::string>{"an error about the bundle", "an error elsewhere"}));
    const json all = Get("log");
    // Exactly the four lines from above, so a line logged by the view while it answers would break
    // this.
    ASSERT_EQ(all["lines"].size(), 4u);
    EXPECT_EQ(all["lines"][1]["level"], "warning");
    // Only what came after the last line the page has.
    EXPECT_EQ(texts("after=" + std::to_string(all["lines"][2]["seq"].get<int>())),
              (std::vector<std::string>{"an error elsewhere"}));
}

TEST_F(LiveViewTest, FrameTimesAndTheTraceOfTheLastFrame)
{
    Engine::SceneObject::Create("Something");
    for (int i = 0; i < 3; ++i) {
        Engine::FrameLoop::Step(1.0 / 30);
        // One Poll after each Step, and the three rounds must give three entries.
        view->Poll();
    }
    json frames = Get("frames")["frames"];
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2]["frame"], 3);
    // Just a lower bound, because the time a frame takes depends on the machine.
    EXPECT_GE(frames[2]["ms"].get<double>(), 0.0);
    EXPECT_FALSE(frames[2].contains("phases"));
    // after is exclusive: of the frames 1, 2 and 3 only the third is left.
    EXPECT_EQ(Get("frames?after=2")["frames"].size(), 1u);

    // Frames carry phases only while recording is on, so the next step, frame 4, is the first to
    // have them.
    EXPECT_EQ(Call("POST", "record", R"({"on":true})").status, 200);
    EXPECT_TRUE(Engine::Trace::IsOn());
    Engine::FrameLoop::Step(1.0 / 30);
    view->Poll();
    frames = Get("frames?after=3")["frames"];
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0]["phases"].contains("Update")) << frames;
    std::vector<std::string> spans;
    const json trace = Get("trace");
    for (const auto& s : trace["spans"])
        spans.push_back(s["name"]);
    EXPECT_NE(std::find(spans.begin(), spans.end(), "Rendering"), spans.end());
    EXPECT_NE(std::find(spans.begin(), spans.end(), "Frame"), spans.end());
    // The trace switch is shared by the whole process; left on, it would leak into the tests that
    // follow.
    EXPECT_EQ(Call("POST", "record", R"({"on":false})").status, 200);
    EXPECT_FALSE(Engine::Trace::IsOn());
    // on must be a real boolean; the number 1 is not taken for true.
    EXPECT_EQ(Call("POST", "record", R"({"on":1})").status, 400);
}

TEST_F(LiveViewTest, ConsoleRunsInTheGameState)
{
    // The call is well formed, so the answer is a conflict with the server's condition and not a
    // bad request.
    EXPECT_EQ(Call("POST", "eval", R"({"code":"1"})").status, 409); // no state yet
    LuaRT::State state;
    LuaRT::BindEngine(state);
    view->Attach(state);
    // Set outside the console, so the first case shows that both share the same globals.
    state.DoString("score = 41");
    const int top = lua_gettop(state.L());
    const struct {
        std::string code;
        bool ok;
        // Empty lists are written json::array(), because {} would make a JSON null, which is not
        // equal to an empty list.
        json results;
        json output;
        std::string error;
    } cases[] = {
        {"score + 1", true, {"42"}, json::array(), ""},
        {"score = score + 1; print('now', score)", true, json::array(), {"now\t42"}, ""},
        {"return score, nil, 'x'", true, {"42", "nil", "x"}, json::array(), ""},
        {"error('no way')", false, json::array(), json::array(), "no way"},
        {"this is not Lua", false, json::array(), json::array(), "'=' expected"},
    };
    // The order matters, since the cases share one state: the first computes 42 and leaves score
    // at 41, the second raises score to 42, and the third reads that back. A bare expression is
    // evaluated and returned, print goes to output with tabs between its arguments, and a nil
    // between results keeps its place.
    for (const auto& c : cases) {
        const auto r = Call("POST", "eval", json{{"code", c.code}}.dump());
        // A Lua error is still a 200: the call itself worked, and ok tells how the code fared.
        ASSERT_EQ(r.status, 200) << r.body;
        const json j = json::parse(r.body);
        EXPECT_EQ(j["ok"], c.ok) << c.code << ": " << r.body;
        EXPECT_EQ(j["results"], c.results) << c.code;
        EXPECT_EQ(j["output"], c.output) << c.code;
        if (!c.ok) {
            // Lua puts the place of the error in front of the message, so only a part is compared.
            EXPECT_NE(j["error"].get<std::string>().find(c.error), std::string::npos) << j["error"];
        }
    }
    EXPECT_EQ(lua_gettop(state.L()), top) << "the console leaves the stack as it found it";
    EXPECT_EQ(Call("POST", "eval", R"({"chunk":"1"})").status, 400);
    // state is a local and dies before TearDown destroys the view, so it has to be detached here.
    view->Detach(state);
}
