#pragma once
// The client's end of the text channel to the app's native side. Scripts
// send texts with SendToSdk; texts the native side sends back arrive as the
// message "OnResult" to the scene object "NativeBridge" (which this
// component names itself) on the main thread, and go on to the Lua function
// that Init registered. The client does not read the texts.
//
// The channel and the receiver are process-wide: they outlive scene changes
// and Lua restarts. Which channel is used is the host's choice before Init:
// SetJavaVM on a phone (the Java class through JNI), SetHostChannel for a
// stand-in (kwgame's --host-bridge).
#include "engine/scene/Component.h"
#include "luart/LuaState.h"

#include <functional>
#include <memory>
#include <string>

struct JavaVM_;
using JavaVM = JavaVM_; // as jni.h declares it for C++

namespace KWFramework {

class HostChannel;

class KWNativeBridge : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWNativeBridge";
    static void Declare(Engine::ComponentDeclaration<KWNativeBridge>& d);

    static constexpr const char* NAME = "NativeBridge";
    static constexpr const char* CALLBACK_NAME = "OnResult";
    static constexpr const char* NAME_HOST_BRIDGE_CLASS = "com.kestrowin.common.KWHostBridge";
    static constexpr const char* NAME_SETTER_NAME = "setReceiver";
    static constexpr const char* NAME_NOTIFY_FUNC = "receiveFromHost";

    using GameCallback = std::function<void(const std::string&)>;

    // The channel Init opens: a JNI channel to the Java class in vm, or any
    // other. Replacing it closes the old one.
    static void SetJavaVM(JavaVM* vm);
    static void SetHostChannel(std::unique_ptr<HostChannel> channel);

    // Connects to the native side's class and registers the receiver. A
    // second Init logs "duplicate create kwHostBridge.", lets go of the old
    // handle and connects again. A missing class is logged as an error and
    // leaves the bridge unconnected; the game goes on.
    static void Init(LuaRT::Function onResult);
    static void SendToSdk(const std::string& param);
    // Whether Init connected (the class handle is held).
    static bool Connected();
    // Forgets the channel, the handle and the receiver.
    static void Reset();

    // The receiving end, reached through the message "OnResult".
    void OnResult(const std::string& data);

    // The host API hands these over; what a game does with a host's callback
    // and its JSON text is the game's business, so the bridge accepts both and
    // keeps nothing.
    static void SetGameCallback(GameCallback callback) {}
    static void SendToGame(const std::string& data) {}

protected:
    void Awake() override;
};

} // namespace KWFramework
