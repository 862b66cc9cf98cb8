/*
 * Carries strings between the engine's UTF-8 and Java's UTF-16, in both directions. Going out,
 * SetReceiver and ReceiveFromHost share CallStatic, which needs the class reference stored by Open
 * and an environment for the calling thread from Env. Coming in, Java calls SendMessageNative,
 * which converts its three strings and posts them to the native message queue. OnLoad fills one
 * process-wide record, and an Open that comes later for the same VM and class name takes its
 * reference from there instead of searching. Failed lookups and throwing calls go through
 * TakeException, which also clears the exception so that further JNI calls are allowed.
 */
#include "framework/bridge/JniHostChannel.h"

#include "framework/bridge/KWNativeBridge.h"

#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/io/NativeMessages.h"
#include "util/Utf8.h"

#include <algorithm>
#include <string_view>

namespace KWFramework {

namespace {

std::u16string ToUtf16(std::string_view utf8)
{
    // The decoder below checks neither lead bytes nor the end of the text, so it relies on this
    // step to hand it well-formed UTF-8.
    const std::string text = Utf8::IsValid(utf8) ? std::string(utf8) : Utf8::Sanitize(utf8);
    std::u16string out;
    // Enough for any text: no character takes more UTF-16 units than UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t cp;
        int len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if (b < 0xE0) {
            cp = b & 0x1F;
            len = 2;
        } else if (b < 0xF0) {
            cp = b & 0x0F;
            len = 3;
        } else {
            cp = b & 0x07;
            len = 4;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0x3F);
        i += std::size_t(len);
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// A Java string as UTF-8; a lone surrogate becomes U+FFFD. False for a
// string longer than limit bytes in UTF-8, which is not read: cut short it
// would be another text. A null string is empty.
bool FromJava(JNIEnv* env, jstring s, std::string& out, std::size_t limit = Engine::NativeMessages::MAX_TEXT)
{
    out.clear();
    if (!s)
        return true;
    const jsize n = env->GetStringLength(s);
    // Every UTF-16 unit takes at least one byte.
    if (std::size_t(n) > limit)
        return false;
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars)
        return true;
    out.reserve(std::size_t(n));
    for (jsize i = 0; i < n; ++i) {
        char32_t c = chars[i];
        // The test of i + 1 against n comes before the read of the next unit, so a high surrogate
        // at the very end falls to the branch for lone ones.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        Engine::AppendUtf8(out, c);
    }
    env->ReleaseStringChars(s, chars);
    // The length test above counts units, but one unit can take three bytes: ten euro signs pass a
    // limit of 20 there and fail here with 30 bytes. In this case out still holds the whole text,
    // while the early refusal leaves it empty.
    return out.size() <= limit;
}

// Takes and clears the pending Java exception, as its toString().
std::string TakeException(JNIEnv* env)
{
    jthrowable ex = env->ExceptionOccurred();
    if (!ex)
        return "unknown Java failure";
    // Must come before the lookups below, since JNI forbids most calls while an exception is
    // pending; ex keeps the object usable.
    env->ExceptionClear();
    std::string text = "Java exception";
    if (jclass cls = env->FindClass("java/lang/Object")) {
        jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
        if (toString) {
            auto s = static_cast<jstring>(env->CallObjectMethod(ex, toString));
            // If toString itself throws, its result is not read and the plain "Java exception"
            // stays.
            if (!env->ExceptionCheck() && !FromJava(env, s, text))
                text = "Java exception (its description is longer than " +
                       std::to_string(Engine::NativeMessages::MAX_TEXT) + " bytes)";
            env->ExceptionClear();
            env->DeleteLocalRef(s);
        }
        env->DeleteLocalRef(cls);
    }
    // Covers a failed FindClass or GetMethodID above, which leaves an exception of its own.
    env->ExceptionClear();
    env->DeleteLocalRef(ex);
    return text;
}

// Returns a local reference that the caller deletes. The length is passed along, so a zero
// character inside the text does not end it.
jstring NewJavaString(JNIEnv* env, const std::string& utf8)
{
    const std::u16string u = ToUtf16(utf8);
    return env->NewString(reinterpret_cast<const jchar*>(u.data()), jsize(u.size()));
}

// Runs on whichever Java thread calls sendMessage. Null arguments arrive as empty strings; one
// argument over the limit drops the whole message, and the log names the first such argument.
void JNICALL SendMessageNative(JNIEnv* env, jclass, jstring objectName, jstring methodName, jstring text)
{
    std::string object, method, message;
    const char* tooLong = !FromJava(env, objectName, object)   ? "object name"
                          : !FromJava(env, methodName, method) ? "method name"
                          : !FromJava(env, text, message)      ? "text"
                                                               : nullptr;
    if (tooLong) {
        Engine::Log::Errorf("Native bridge: dropped a message from the Java side whose {} is longer than {} bytes",
                            tooLong, Engine::NativeMessages::MAX_TEXT);
        return;
    }
    Engine::NativeMessages::Post(object, method, message);
}

// FindClass wants slashes: "java.lang.Object" becomes "java/lang/Object".
std::string SlashName(std::string dotted)
{
    std::replace(dotted.begin(), dotted.end(), '.', '/');
    return dotted;
}

// What JNI_OnLoad took, for the VM that loaded the library.
struct Loaded {
    JavaVM* vm = nullptr;
    jclass bridgeClass = nullptr; // global reference
    // While false, Open tries the registration again.
    bool messagesRegistered = false;
};

Loaded& TheLoaded()
{
    static Loaded loaded;
    return loaded;
}

} // namespace

JniHostChannel::JniHostChannel(JavaVM* vm, std::string className) : m_Vm(vm), m_ClassName(std::move(className)) {}

JniHostChannel::~JniHostChannel() { Close(); }

// A JNIEnv is valid only on its own thread, so it is asked for at each use and not kept in a
// member. A thread unknown to the VM is attached here.
JNIEnv* JniHostChannel::Env(std::string& error)
{
    if (!m_Vm) {
        error = "no Java VM";
        return nullptr;
    }
    void* env = nullptr;
    jint r = m_Vm->GetEnv(&env, JNI_VERSION_1_6);
    if (r == JNI_EDETACHED)
        r = m_Vm->AttachCurrentThread(&env, nullptr);
    if (r != JNI_OK || !env) {
        error = "cannot attach the thread to the Java VM";
        return nullptr;
    }
    return static_cast<JNIEnv*>(env);
}

bool JniHostChannel::RegisterEngineMessages(JNIEnv* env, std::string& error)
{
    jclass cls = env->FindClass("com/kestrowin/engine/EngineMessages");
    if (!cls) {
        error = "class com.kestrowin.engine.EngineMessages not found: " + TakeException(env);
        return false;
    }
    // The descriptor, three Strings and no result, must match both the Java declaration and the
    // parameters of SendMessageNative. The casts serve jni.h versions whose fields are plain char
    // pointers.
    JNINativeMethod method{const_cast<char*>("sendMessage"),
                           const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                           reinterpret_cast<void*>(&SendMessageNative)};
    const bool ok = env->RegisterNatives(cls, &method, 1) == JNI_OK;
    if (!ok)
        error = "cannot register EngineMessages.sendMessage: " + TakeException(env);
    env->DeleteLocalRef(cls);
    return ok;
}

jint JniHostChannel::OnLoad(JavaVM* vm)
{
    // Releases the reference of an earlier load before the record is overwritten, and leaves the
    // record empty if the environment check fails.
    ForgetLoaded();
    void* raw = nullptr;
    if (!vm || vm->GetEnv(&raw, JNI_VERSION_1_6) != JNI_OK || !raw) {
        Engine::Log::Error("Native bridge: the Java VM gives the loading thread no JNI 1.6 environment");
        return JNI_ERR;
    }
    auto* env = static_cast<JNIEnv*>(raw);
    Loaded& loaded = TheLoaded();
    loaded.vm = vm;
    const std::string name = KWNativeBridge::NAME_HOST_BRIDGE_CLASS;
    if (jclass local = env->FindClass(SlashName(name).c_str())) {
        loaded.bridgeClass = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
    } else {
        // TakeException also clears the failed lookup's exception, without which the registration
        // below could not call FindClass.
        Engine::Log::Errorf("Native bridge: class {} not found when the library loaded: {}", name, TakeException(env));
    }
    std::string error;
    loaded.messagesRegistered = RegisterEngineMessages(env, error);
    if (!loaded.messagesRegistered)
        Engine::Log::Errorf("Native bridge: {}", error);
    KWNativeBridge::SetJavaVM(vm);
    return JNI_VERSION_1_6;
}

jclass JniHostChannel::LoadedClass(JavaVM* vm)
{
    const Loaded& loaded = TheLoaded();
    // References belong to one VM, so a different or null vm gets null.
    return vm && loaded.vm == vm ? loaded.bridgeClass : nullptr;
}

void JniHostChannel::ForgetLoaded()
{
    Loaded& loaded = TheLoaded();
    if (loaded.bridgeClass && loaded.vm) {
        void* env = nullptr;
        if (loaded.vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK && env)
            static_cast<JNIEnv*>(env)->DeleteGlobalRef(loaded.bridgeClass);
    }
    loaded = Loaded{};
}

bool JniHostChannel::Open(std::string& error)
{
    JNIEnv* env = Env(error);
    if (!env)
        return false;
    // Opening again replaces the old reference instead of leaking it. With no environment, the
    // function has already returned and the old one stays.
    Close();
    // The class the library's load took sees the app's class loader; this
    // thread may not.
    if (jclass held = m_ClassName == KWNativeBridge::NAME_HOST_BRIDGE_CLASS ? LoadedClass(m_Vm) : nullptr) {
        // A separate global reference, so that Close can delete it while the shared record keeps
        // its own.
        m_Class = static_cast<jclass>(env->NewGlobalRef(held));
        if (TheLoaded().messagesRegistered)
            return true;
        return RegisterEngineMessages(env, error);
    }
    jclass local = env->FindClass(SlashName(m_ClassName).c_str());
    if (!local) {
        error = "class " + m_ClassName + " not found: " + TakeException(env);
        return false;
    }
    m_Class = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return RegisterEngineMessages(env, error);
}

void JniHostChannel::Close()
{
    // Makes a second Close harmless, as when the destructor follows an explicit one.
    if (!m_Class)
        return;
    std::string ignored;
    if (JNIEnv* env = Env(ignored))
        env->DeleteGlobalRef(m_Class);
    m_Class = nullptr;
}

// Here a is required and b may be null; the signature must name as many Strings as are passed.
// True means that the Java method returned without throwing.
bool JniHostChannel::CallStatic(const char* method, const char* signature, const std::string* a,
                                const std::string* b, std::string& error)
{
    JNIEnv* env = Env(error);
    if (!env)
        return false;
    if (!m_Class) {
        error = "the class " + m_ClassName + " is not open";
        return false;
    }
    jmethodID id = env->GetStaticMethodID(m_Class, method, signature);
    if (!id) {
        error = m_ClassName + "." + method + " not found: " + TakeException(env);
        return false;
    }
    jstring ja = NewJavaString(env, *a);
    jstring jb = b ? NewJavaString(env, *b) : nullptr;
    if (b)
        env->CallStaticVoidMethod(m_Class, id, ja, jb);
    else
        env->CallStaticVoidMethod(m_Class, id, ja);
    const bool failed = env->ExceptionCheck();
    if (failed)
        error = m_ClassName + "." + method + " threw " + TakeException(env);
    // On an attached native thread no return to Java frees local references, so they would pile up
    // with every call.
    env->DeleteLocalRef(ja);
    if (jb)
        env->DeleteLocalRef(jb);
    return !failed;
}

bool JniHostChannel::SetReceiver(const std::string& objectName, const std::string& methodName, std::string& error)
{
    return CallStatic("setReceiver", "(Ljava/lang/String;Ljava/lang/String;)V", &objectName, &methodName, error);
}

bool JniHostChannel::ReceiveFromHost(const std::string& text, std::string& error)
{
    return CallStatic("receiveFromHost", "(Ljava/lang/String;)V", &text, nullptr, error);
}

} // namespace KWFramework
