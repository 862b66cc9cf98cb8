/*
 * Ties one process-wide host channel to a Lua function. Init opens the channel, names the scene
 * object and method that answers are addressed to, and stores the function; SendToSdk then passes
 * texts out, and OnResult hands answers to Lua. A channel has to be set before Init, and replacing
 * it means calling Init again before anything can be sent.
 */
#include "framework/bridge/KWNativeBridge.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "framework/bridge/JniHostChannel.h"

namespace KWFramework {

namespace {

// connected is true only while channel is set and its last Open succeeded.
struct BridgeState {
    std::unique_ptr<HostChannel> channel;
    bool connected = false; // kwHostBridge: the class handle is held
    LuaRT::Function luaCallback;
};

BridgeState& State()
{
    static BridgeState s;
    return s;
}

} // namespace

void KWNativeBridge::Declare(Engine::ComponentDeclaration<KWNativeBridge>& d)
{
    d.Method(CALLBACK_NAME, &KWNativeBridge::OnResult);
}

void KWNativeBridge::SetJavaVM(JavaVM* vm)
{
    SetHostChannel(vm ? std::make_unique<JniHostChannel>(vm, NAME_HOST_BRIDGE_CLASS) : nullptr);
}

// The old channel is closed before it is destroyed by the assignment. The Lua function is kept;
// only Reset drops it.
void KWNativeBridge::SetHostChannel(std::unique_ptr<HostChannel> channel)
{
    auto& s = State();
    if (s.channel && s.connected)
        s.channel->Close();
    s.connected = false;
    s.channel = std::move(channel);
}

void KWNativeBridge::Init(LuaRT::Function onResult)
{
    auto& s = State();
    if (s.connected) {
        Engine::Log::Error("duplicate create kwHostBridge.");
        s.channel->Close();
        s.connected = false;
    }
    std::string error;
    if (!s.channel) {
        Engine::Log::Warningf("KWNativeBridge: no native side to connect to ({} needs a Java VM)", NAME_HOST_BRIDGE_CLASS);
        return;
    }
    if (!s.channel->Open(error)) {
        Engine::Log::Errorf("KWNativeBridge: {}", error);
        return;
    }
    s.connected = true;
    if (!s.channel->SetReceiver(NAME, CALLBACK_NAME, error))
        Engine::Log::Errorf("KWNativeBridge: {}", error);
    // Stored even when SetReceiver failed, but not when Open did: the early returns above leave an
    // earlier function in place.
    s.luaCallback = std::move(onResult);
    Engine::Log::Info("KWNativeBridge inited.");
}

void KWNativeBridge::SendToSdk(const std::string& param)
{
    auto& s = State();
    if (!s.connected) {
        Engine::Log::Warning("KWNativeBridge: ClientBridge is null.");
        return;
    }
    std::string error;
    if (!s.channel->ReceiveFromHost(param, error))
        Engine::Log::Errorf("KWNativeBridge: {}", error);
}

bool KWNativeBridge::Connected() { return State().connected; }

void KWNativeBridge::Reset()
{
    SetHostChannel(nullptr);
    State().luaCallback.Reset();
}

// The name must equal the one Init gives to SetReceiver, or answers would not find this object.
void KWNativeBridge::Awake() { GetSceneObject().SetName(NAME); }

void KWNativeBridge::OnResult(const std::string& data)
{
    const auto& callback = State().luaCallback;
    if (!callback) {
        Engine::Log::Warning("KWNativeBridge: onResult is null");
        return;
    }
    // A Lua error goes up into the message delivery, which logs it.
    LuaRT::Function keep = callback;
    // The call goes through a copy, so a script that calls Init or Reset from inside its callback
    // does not release the function while it is running.
    keep.Call(data);
}

} // namespace KWFramework
