// The native bridge against a real Java VM started in the test process, and
// against a command standing in for the Java side; the ad image cache.
#include "lua/LuaFixture.h"

#include "engine/io/Application.h"
#include "engine/io/NativeMessages.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/bridge/JniHostChannel.h"
#include "framework/bridge/KWNativeBridge.h"
#include "framework/bridge/NativeAdvHelper.h"
#include "framework/bridge/ProcessHostChannel.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Declared here so that the tests can call the library's load hook themselves. It needs C linkage,
// since the VM looks it up by this plain name.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

using namespace KWFramework;
using Engine::LogLevel;

namespace {

// One VM per process: JNI cannot start a second after the first.
[[maybe_unused]] JavaVM* TheVm(std::string& why)
{
    static JavaVM* vm = nullptr;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Tried in order: JAVA_HOME, the JDK configured at build time, then whatever is installed
        // under /usr/lib/jvm.
        std::vector<std::string> candidates;
        if (const char* home = std::getenv("JAVA_HOME"))
            candidates.push_back(std::string(home) + "/lib/server/libjvm.so");
        candidates.push_back(std::string(KW_JDK_HOME) + "/lib/server/libjvm.so");
        std::error_code ec;
        // With an error code the iterator of a missing folder is simply empty; without one it
        // would throw.
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/jvm", ec))
            candidates.push_back(e.path().string() + "/lib/server/libjvm.so");
        void* lib = nullptr;
        // The first library that exists and also loads wins; one that fails to load leaves lib
        // null and the search goes on. It is never unloaded, as the VM runs until the process
        // ends.
        for (const auto& c : candidates)
            if (std::filesystem::exists(c, ec) && (lib = dlopen(c.c_str(), RTLD_NOW | RTLD_GLOBAL)))
                break;
        if (!lib) {
            failure = "no Java VM is installed (libjvm.so not found under JAVA_HOME or /usr/lib/jvm)";
        } else {
            using Create = jint (*)(JavaVM**, void**, void*);
            // Found by name at run time, so the test program starts, and can skip, on a machine
            // without Java.
            auto create = reinterpret_cast<Create>(dlsym(lib, "JNI_CreateJavaVM"));
            std::string classPath = std::string("-Djava.class.path=") + KW_JAVA_CLASSES;
            // The options hold bare pointers, so classPath has to live until the create call
            // returns. -Xrs reduces the VM's use of signals, which it shares here with the test
            // process.
            JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                                      {const_cast<char*>("-Xrs"), nullptr}};
            JavaVMInitArgs args{JNI_VERSION_1_8, 2, options, JNI_FALSE};
            JNIEnv* env = nullptr;
            // A library without the function is caught before the call. On failure vm is put back
            // to null, because that is what callers test.
            if (!create || create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
                vm = nullptr;
                failure = "the Java VM did not start";
            }
        }
    }
    why = failure;
    return vm;
}

// Gives each test a Lua world with the bridge component in it. Answers travel from the host
// channel through the message queue to the Lua receiver, which appends them to the global table
// got, where Got() reads them.
class BridgeTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        InstallBundle(ScriptBundle(FixtureScripts("behaviour")));
        CreateManager();
        // Globals, not locals, because each Run is a chunk of its own and later ones need both
        // names.
        Run(R"LUA(
          got = {}
          bridgeObject = SceneObject.Create("bridge host")
          bridgeObject:AddComponent("KWNativeBridge")
        )LUA");
    }
    void TearDown() override
    {
        // The bridge's state is static and holds the receiver given to Init, a Lua function, so it
        // is cleared while the Lua state still exists.
        KWNativeBridge::Reset();
        LuaTest::TearDown();
    }
    std::vector<std::string> Got() { return Global<std::vector<std::string>>("got"); }
    // Frames until the scripts have n answers (or a generous while passes:
    // other builds may load the machine).
    void WaitForAnswers(std::size_t n)
    {
        // The steady clock is not moved by changes of the system time. Running out of time is not
        // reported here, so callers check the number of answers themselves.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Got().size() < n && std::chrono::steady_clock::now() < end) {
            // Answers are handed to Lua only while a frame runs; the sleep leaves time for the
            // other side to produce them.
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void InitFromLua() { Run("KWNativeBridge.Init(function(text) got[#got + 1] = text end)"); }
};

using Strings = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself. The test on a null vm, in place of a bare skip, leaves the code after it formally
// reachable.
#define KW_SKIP_JVM()                                                                                              \
    JavaVM* vm = nullptr;                                                                                          \
    if (!vm)                                                                                                       \
    GTEST_SKIP() << "the Java VM does not run under the sanitizers"
#elif KW_UNDER_EMULATOR
// Only the build machine's Java VM is installed (an arm64 JDK would bring a
// second copy of half the system); the native run covers these tests.
#define KW_SKIP_JVM()                                                                                              \
    [[maybe_unused]] JavaVM* vm = nullptr;                                                                         \
    GTEST_SKIP() << "the Java VM is not run under the Arm emulator; the native run covers it"
#else
// Declares why and vm in the test's own scope, so it can stand only once in a test and before
// anything that uses vm.
#define KW_SKIP_JVM()                                                                                              \
    std::string why;                                                                                               \
    JavaVM* vm = TheVm(why);                                                                                       \
    if (!vm)                                                                                                       \
    GTEST_SKIP() << why
#endif

TEST_F(BridgeTest, RoundTripThroughTheJavaVm)
{
    KW_SKIP_JVM();
    KWNativeBridge::SetJavaVM(vm);
    // The object was created as "bridge host": adding the component renamed it to the name that
    // messages are addressed to.
    EXPECT_EQ(Run("return bridgeObject.name")[0].As<std::string>(), "NativeBridge");
    InitFromLua();
    EXPECT_TRUE(log->Contains(LogLevel::Info, "KWNativeBridge inited."));
    // The raw string leaves the decimal escapes to Lua, which turns them into UTF-8 bytes.
    Run(R"LUA(KWNativeBridge.SendToSdk("h\195\169llo \240\159\152\128"))LUA"); // héllo and an emoji
    EXPECT_TRUE(Got().empty()) << "answers come on the main thread in a frame";
    WaitForAnswers(1);
    // The Java side counts setReceiver calls over the VM's life; 8 UTF-16
    // units: the emoji crossed as one surrogate pair.
    ASSERT_EQ(Got().size(), 1u);
    // Skips the 7 characters of "answer "; atoi stops at the space after the number. The count
    // depends on which tests ran before, so it is read and not assumed.
    const int receivers = std::atoi(Got()[0].c_str() + 7);
    EXPECT_EQ(Got()[0], "answer " + std::to_string(receivers) + " h\xc3\xa9llo \xf0\x9f\x98\x80 8");

    Run(R"LUA(KWNativeBridge.SendToSdk("thread:7"))LUA");
    WaitForAnswers(2);
    EXPECT_EQ(Got().back(), "from a thread 7");

    // A second Init: logged, the Java side told the receiver again.
    InitFromLua();
    EXPECT_TRUE(log->Contains(LogLevel::Error, "duplicate create kwHostBridge."));
    Run(R"LUA(KWNativeBridge.SendToSdk("again"))LUA");
    WaitForAnswers(3);
    EXPECT_EQ(Got().back(), "answer " + std::to_string(receivers + 1) + " again 5");

    // A text from Java past the message limit is dropped, and said to be;
    // one at the limit comes whole.
    const std::size_t limit = Engine::NativeMessages::MAX_TEXT;
    // The error is there straight after the send, with no frame run, so the length is checked when
    // the message is posted and not when it is delivered.
    Run("KWNativeBridge.SendToSdk('long:" + std::to_string(limit + 1) + "')");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "dropped a message from the Java side whose text is longer than " +
                                                   std::to_string(limit) + " bytes"));
    Run("KWNativeBridge.SendToSdk('long:" + std::to_string(limit) + "')");
    // Four answers and not five: the dropped text never reached the receiver.
    WaitForAnswers(4);
    ASSERT_EQ(Got().size(), 4u);
    EXPECT_EQ(Got().back().size(), limit);
}

TEST_F(BridgeTest, TheLibraryLoadKeepsTheVmAndTheBridgeClass)
{
    KW_SKIP_JVM();
    // As the VM calls it when the app's Java side loads the library.
    EXPECT_EQ(JNI_OnLoad(vm, nullptr), JNI_VERSION_1_6);
    jclass held = JniHostChannel::LoadedClass(vm);
    ASSERT_NE(held, nullptr);
    JNIEnv* env = nullptr;
    ASSERT_EQ(vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6), JNI_OK);
    // A local reference would stop being valid once the load call returned; only a global one can
    // be kept for later calls.
    EXPECT_EQ(env->GetObjectRefType(held), JNIGlobalRefType);
    EXPECT_FALSE(log->Contains(LogLevel::Error, "Native bridge"));

    // Init connects through what the load took (no SetJavaVM: the load gave
    // the bridge its VM).
    InitFromLua();
    EXPECT_TRUE(KWNativeBridge::Connected());
    Run(R"LUA(KWNativeBridge.SendToSdk("loaded"))LUA");
    WaitForAnswers(1);
    ASSERT_EQ(Got().size(), 1u);
    // The number depends on how many receivers earlier tests in this process have set, so only its
    // form is checked.
    EXPECT_THAT(Got()[0], testing::MatchesRegex("answer [0-9]+ loaded 6"));

    // A second load (the library loaded again by a new VM) replaces
    // the reference rather than piling them up.
    EXPECT_EQ(JNI_OnLoad(vm, nullptr), JNI_VERSION_1_6);
    EXPECT_NE(JniHostChannel::LoadedClass(vm), nullptr);
    // The class belongs to one VM, so asking on behalf of another, here null, gives nothing.
    EXPECT_EQ(JniHostChannel::LoadedClass(nullptr), nullptr);
    // What the load keeps is static and would otherwise carry over into the tests that follow.
    JniHostChannel::ForgetLoaded();
    EXPECT_EQ(JniHostChannel::LoadedClass(vm), nullptr);
    EXPECT_EQ(JNI_OnLoad(nullptr, nullptr), JNI_ERR);
}

TEST_F(BridgeTest, JavaFailuresAreLoggedAndTheGameGoesOn)
{
    KW_SKIP_JVM();
    // The bridge class missing from the app.
    KWNativeBridge::SetHostChannel(std::make_unique<JniHostChannel>(vm, "com.kestrowin.common.NoSuchBridge"));
    InitFromLua();
    EXPECT_TRUE(log->Contains(LogLevel::Error, "class com.kestrowin.common.NoSuchBridge not found"));
    // The failed lookup leaves the bridge unconnected, so the next send gives a warning and goes
    // nowhere.
    EXPECT_FALSE(KWNativeBridge::Connected());
    Run(R"LUA(KWNativeBridge.SendToSdk("lost"))LUA");
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "KWNativeBridge: ClientBridge is null."));

    // The Java side throwing, then a Lua receiver failing: both logged.
    KWNativeBridge::SetJavaVM(vm);
    // Raises an error for any answer containing "boom" and records the others, so got shows
    // whether delivery goes on after a failing receiver.
    Run("KWNativeBridge.Init(function(text) if text:find('boom') then error('receiver broke') end got[#got + 1] = text end)");
    Run(R"LUA(KWNativeBridge.SendToSdk("throw"))LUA");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "java.lang.IllegalStateException: bad request"));
    // Both answers are queued before a frame runs. The first makes the receiver fail and the
    // second must still arrive, which is why got ends with exactly one entry.
    Run(R"LUA(KWNativeBridge.SendToSdk("boom") KWNativeBridge.SendToSdk("fine"))LUA");
    WaitForAnswers(1);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "receiver broke"));
    ASSERT_EQ(Got().size(), 1u);
    EXPECT_THAT(Got()[0], testing::MatchesRegex("answer [0-9]+ fine 4"));
}

TEST_F(BridgeTest, BeforeInitNothingIsSentOrReceived)
{
    Run(R"LUA(KWNativeBridge.SendToSdk("early"))LUA");
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "KWNativeBridge: ClientBridge is null."));
    // Posts straight to the queue under the bridge's object and method names, the way an answer
    // arrives, with no receiver set.
    Engine::NativeMessages::Post(KWNativeBridge::NAME, KWNativeBridge::CALLBACK_NAME, "unasked");
    Frames(1);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "KWNativeBridge: onResult is null"));
    // The host API's pair does nothing.
    bool called = false;
    KWNativeBridge::SetGameCallback([&](const std::string&) { called = true; });
    KWNativeBridge::SendToGame("{}");
    Frames(1);
    EXPECT_FALSE(called);
    // Nothing may stay queued, or it would be delivered in a later frame.
    EXPECT_EQ(Engine::NativeMessages::PendingCount(), 0u);
}

TEST_F(BridgeTest, HostCommandStandsInForJava)
{
    KWNativeBridge::SetHostChannel(
        std::make_unique<ProcessHostChannel>("while IFS= read -r l; do echo \"echo:$l\"; done"));
    InitFromLua();
    Run(R"LUA(KWNativeBridge.SendToSdk("one") KWNativeBridge.SendToSdk("two"))LUA");
    WaitForAnswers(2);
    EXPECT_EQ(Got(), (Strings{"echo:one", "echo:two"}));
    // Lua turns the escape into a real line break, which would reach the command as two texts, so
    // the send is refused.
    Run(R"LUA(KWNativeBridge.SendToSdk("two\nlines"))LUA");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "line break"));
}

TEST_F(BridgeTest, AHostCommandThatStopsReadingStillGetsWholeTexts)
{
    // The command reads nothing until the test opens the way; then it
    // answers each line with its length.
    const std::string gate = testing::TempDir() + "host-gate-" + std::to_string(::getpid());
    // mkfifo fails if the path already exists.
    std::filesystem::remove(gate);
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    KWNativeBridge::SetHostChannel(std::make_unique<ProcessHostChannel>(
        "read -r go < '" + gate + "'; while IFS= read -r l; do echo \"${#l}\"; done"));
    InitFromLua();
    // Its input fills: one text fits in part, the later ones not at all.
    Run(R"LUA(for i = 1, 40 do KWNativeBridge.SendToSdk(string.rep(string.char(97 + i % 26), 50000)) end)LUA");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "not reading its input"));
    // Opening the gate for writing lets the command's read begin, and closing the temporary stream
    // flushes the line.
    std::ofstream(gate) << "go\n";
    // Refused while the command has not yet read its way to room.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A send that adds no error was accepted. If the count goes from 5 to 6 the text was refused,
    // so 6 becomes the new mark and the send is tried again; when the count stays at 6 the loop
    // ends.
    for (int refused = log->Count(LogLevel::Error); std::chrono::steady_clock::now() < end;) {
        Run(R"LUA(KWNativeBridge.SendToSdk("last"))LUA");
        if (log->Count(LogLevel::Error) == refused)
            break;
        refused = log->Count(LogLevel::Error);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while ((Got().empty() || Got().back() != "4") && std::chrono::steady_clock::now() < end) {
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const Strings got = Got();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "4");
    EXPECT_GT(got.size(), 2u);
    // If the rest of the partly written text had been lost, the next line would have run on from
    // it and given some length other than 50000.
    for (std::size_t i = 0; i + 1 < got.size(); ++i)
        EXPECT_EQ(got[i], "50000") << "line " << i;
    std::filesystem::remove(gate);
}

TEST_F(BridgeTest, HostCommandPrintingBinaryOrExiting)
{
    KWNativeBridge::SetHostChannel(std::make_unique<ProcessHostChannel>(
        "read -r l; printf 'bin\\377\\376\\n'; printf 'nul\\000x\\n'; echo \"last:$l\"; exit 3"));
    InitFromLua();
    Run(R"LUA(KWNativeBridge.SendToSdk("q"))LUA");
    WaitForAnswers(1);
    EXPECT_EQ(Got(), Strings{"last:q"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The exit may be noticed some time after the last line was delivered, so the log is polled
    // until the deadline.
    while (!log->Contains(LogLevel::Warning, "exited with status 3") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counted before the next send, which logs an error of its own.
    EXPECT_EQ(log->Count(LogLevel::Error), 2) << "the two binary lines";
    EXPECT_TRUE(log->Contains(LogLevel::Error, "not UTF-8 text"));
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "Host bridge command exited with status 3"));
    Run(R"LUA(KWNativeBridge.SendToSdk("anyone?"))LUA");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "the host command has exited"));
}

TEST_F(BridgeTest, AdCacheFileNames)
{
    Engine::Application::SetPersistentDataPath("/p");
    struct Case {
        std::string url, extension;
    };
    // The extension runs from the last dot after the last slash to the end, with its case and any
    // query kept. Dots in the host or in a folder don't count, and a dot at the very end gives
    // none.
    const Case cases[] = {
        {"http://ads.example/banner.png", ".png"},
        {"http://ads.example/banner.PNG", ".PNG"},
        {"http://ads.example/img.jpg?v=3", ".jpg?v=3"},
        {"http://ads.example/a.b/noext", ""},
        {"http://ads.example/trailing.", ""},
        {"http://ads.example/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(NativeAdvHelper::GetCacheFileName(c.url), "/p/AdvTemp/" + RuntimeEnv::GetMD5(c.url) + c.extension);
    }
    // The extensions are equal, so the difference has to come from the hash, which is taken over
    // the URL with its case kept.
    EXPECT_NE(NativeAdvHelper::GetCacheFileName("http://x/A.png"), NativeAdvHelper::GetCacheFileName("http://x/a.png"));
}

TEST_F(BridgeTest, AdCacheStoresPngAndRejectsDamage)
{
    const std::string root = testing::TempDir() + "adcache-" + std::to_string(::getpid());
    std::filesystem::remove_all(root);
    Engine::Application::SetPersistentDataPath(root);
    const std::string url = "http://ads.example/promo.jpg";
    // A URL that was never saved gives null, not an error.
    EXPECT_EQ(NativeAdvHelper::GetTextureFromLocal(url), nullptr);
    Engine::Texture tex("ad", 3, 2);
    // One marked pixel off the origin would show rows or columns read back in the wrong order. The
    // exact comparison works because PNG is lossless; the .jpg in the URL only shapes the file's
    // name.
    tex.SetPixel(1, 1, {10, 20, 30, 255});
    ASSERT_TRUE(NativeAdvHelper::SaveTextureToLocal(url, &tex));
    auto back = NativeAdvHelper::GetTextureFromLocal(url);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Width(), 3);
    EXPECT_EQ(back->GetPixel(1, 1), (Engine::Color32{10, 20, 30, 255}));
    // Through Lua too.
    Run("assert(NativeAdvHelper.GetTextureFromLocal('" + url + "').width == 3)");
    // Downloaded bytes become a texture the cache saves; damaged ones keep
    // the texture as it was.
    Engine::Texture downloaded("download", 5, 4);
    downloaded.SetPixel(4, 3, {200, 100, 50, 255});
    const auto png = downloaded.EncodeToPNG();
    // The PNG contains zero bytes, so it is passed with its length; Lua strings can hold them.
    Lua().SetGlobal("downloadedBytes", std::string(png.begin(), png.end()));
    // The refused page must leave the 2x2 size alone, while the good image replaces both size and
    // pixels, giving 5x4.
    Run(R"LUA(
      local tex = Texture.New("ad", 2, 2)
      assert(tex:LoadImage("<html>503</html>") == false)
      assert(tex.width == 2 and tex.height == 2)
      assert(tex:LoadImage(downloadedBytes) == true)
      assert(tex.width == 5 and tex.height == 4)
      NativeAdvHelper.SaveTextureToLocal("http://ads.example/banner.png", tex)
    )LUA");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Texture.LoadImage: 'ad' keeps its image: not a PNG or JPEG image"));
    auto saved = NativeAdvHelper::GetTextureFromLocal("http://ads.example/banner.png");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetPixel(4, 3), (Engine::Color32{200, 100, 50, 255}));
    // pcall returns false and the message, and select(2, ...) picks the message. At four bytes a
    // pixel this texture would need 40 GB.
    EXPECT_THAT(Run("return select(2, pcall(Texture.New, 'huge', 100000, 100000))")[0].As<std::string>(),
                testing::HasSubstr("a texture is 0 to 8192 pixels a side, not 100000x100000"));
    // A damaged file is no image.
    std::ofstream(NativeAdvHelper::GetCacheFileName(url), std::ios::binary | std::ios::trunc) << "not a png";
    EXPECT_EQ(NativeAdvHelper::GetTextureFromLocal(url), nullptr);
    std::filesystem::remove_all(root);
}

} // namespace
