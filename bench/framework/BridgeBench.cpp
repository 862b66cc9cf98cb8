// A text's round trip through the native bridge and a Java VM started in
// this process: SendToSdk calls the Java class through JNI, the Java side
// answers through the engine's message door, and the next frame delivers the
// answer to the Lua callback. Reported as a figure (microseconds a trip).
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/bridge/KWNativeBridge.h"
#include "framework/lua/LuaManager.h"

#include <jni.h>

#include <chrono>
#include <dlfcn.h>
#include <string>

namespace {

// JNI starts one VM per process; it lives until the process ends.
JavaVM* TheVm()
{
    static JavaVM* vm = [] {
        const std::string lib = std::string(KW_JDK_HOME) + "/lib/server/libjvm.so";
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            return static_cast<JavaVM*>(nullptr);
        using Create = jint (*)(JavaVM**, void**, void*);
        auto create = reinterpret_cast<Create>(dlsym(handle, "JNI_CreateJavaVM"));
        std::string classPath = std::string("-Djava.class.path=") + KW_JAVA_CLASSES;
        JavaVMOption options[] = {{classPath.data(), nullptr}, {const_cast<char*>("-Xrs"), nullptr}};
        JavaVMInitArgs args{JNI_VERSION_1_8, 2, options, JNI_FALSE};
        JavaVM* started = nullptr;
        JNIEnv* env = nullptr;
        if (!create || create(&started, reinterpret_cast<void**>(&env), &args) != JNI_OK)
            return static_cast<JavaVM*>(nullptr);
        return started;
    }();
    return vm;
}

void BridgeRoundTrip(benchmark::State& state)
{
    JavaVM* vm = TheVm();
    if (!vm) {
        state.SkipWithError("no Java VM could be started");
        return;
    }
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::Reset();
    auto* manager = Engine::SceneObject::Create("Main")->AddComponent<KWFramework::LuaManager>();
    KWFramework::Main::luaMgr = manager;
    Engine::SceneObject::Create("bridge")->AddComponent<KWFramework::KWNativeBridge>();
    KWFramework::KWNativeBridge::SetJavaVM(vm);
    manager->lua->DoString("answers = 0 KWNativeBridge.Init(function(text) answers = answers + #text end)");
    const std::string text = "{\"op\":\"ping\",\"id\":12345}";
    std::int64_t trips = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        KWFramework::KWNativeBridge::SendToSdk(text);
        Engine::FrameLoop::Step(1.0 / 60.0);
        ++trips;
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    const auto answered = manager->lua->DoString("return answers")[0].As<std::int64_t>();
    if (answered != trips * std::int64_t(text.size()))
        state.SkipWithError("answers went missing");
    else
        KwFigure(state, "BridgeRoundTripJvm", took.count() / double(trips), "us");
    KWFramework::KWNativeBridge::Reset();
    Engine::FrameLoop::Reset();
}

} // namespace

BENCHMARK(BridgeRoundTrip)->UseRealTime();
