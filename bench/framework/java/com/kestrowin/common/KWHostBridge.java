package com.kestrowin.common;

import com.kestrowin.engine.EngineMessages;

/** The app's side of the bridge for the round-trip benchmark: echoes each text. */
public final class KWHostBridge {
    private static String object;
    private static String method;

    private KWHostBridge() {}

    public static void setReceiver(String objectName, String methodName) {
        object = objectName;
        method = methodName;
    }

    public static void receiveFromHost(String text) {
        EngineMessages.sendMessage(object, method, text);
    }
}
