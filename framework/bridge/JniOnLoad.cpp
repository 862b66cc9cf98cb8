// The client library's entry for the Java VM. The app's Java side loads the
// library (System.loadLibrary) before the game starts; the VM then calls
// this on the loading thread.
#include "framework/bridge/JniHostChannel.h"

#include <jni.h>

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/)
{
    return KWFramework::JniHostChannel::OnLoad(vm);
}
