#pragma once
// The channel to the Java side through JNI. It finds the bridge class (by
// default "com.kestrowin.common.KWHostBridge") and keeps a global reference
// to it, calls its static String methods, and registers the engine's native
// method com.kestrowin.engine.EngineMessages.sendMessage, through which the
// Java side answers.
//
// On a phone the app loads the client's library from Java, and the VM calls
// JNI_OnLoad on that thread: the only one whose FindClass sees the app's
// class loader (a thread the client attaches later sees the system's only,
// where the app's classes are not). OnLoad therefore takes the bridge class
// and registers the engine's native method there, and Open uses what it
// took.
//
// Texts cross as UTF-16 (NewString / GetStringChars), not as JNI's modified
// UTF-8, so any text survives the trip; ill-formed UTF-8 from scripts is
// replaced first.
#include "framework/bridge/HostChannel.h"

#include <jni.h>

namespace KWFramework {

class JniHostChannel final : public HostChannel {
public:
    // The class name in dotted form.
    explicit JniHostChannel(JavaVM* vm, std::string className = "com.kestrowin.common.KWHostBridge");
    ~JniHostChannel() override;

    bool Open(std::string& error) override;
    void Close() override;
    bool SetReceiver(const std::string& objectName, const std::string& methodName, std::string& error) override;
    bool ReceiveFromHost(const std::string& text, std::string& error) override;

    // The engine's Java door, registered once per VM. Exposed for hosts that
    // load their classes late.
    static bool RegisterEngineMessages(JNIEnv* env, std::string& error);

    // The library's load entry: keeps the VM, a global reference to the
    // bridge class found on the loading thread, and registers the engine's
    // native method; failures are logged (the game goes on unconnected, and
    // Init says why). Returns the JNI version the client needs.
    static jint OnLoad(JavaVM* vm);
    // The bridge class OnLoad took for vm (a global reference), or null.
    static jclass LoadedClass(JavaVM* vm);
    // Lets go of what OnLoad took.
    static void ForgetLoaded();

private:
    JNIEnv* Env(std::string& error);
    bool CallStatic(const char* method, const char* signature, const std::string* a, const std::string* b,
                    std::string& error);

    JavaVM* m_Vm;
    std::string m_ClassName;
    jclass m_Class = nullptr; // global reference
};

} // namespace KWFramework
