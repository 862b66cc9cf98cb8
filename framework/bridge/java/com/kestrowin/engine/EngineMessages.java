package com.kestrowin.engine;

/**
 * The engine's door for the app's Java side: a text for the operation of a
 * named scene object. Any Java thread may call it; the engine delivers the
 * message on its main thread in a later frame.
 */
public final class EngineMessages {
    private EngineMessages() {}

    public static native void sendMessage(String objectName, String methodName, String text);
}
