package com.kestrowin.common;

import com.kestrowin.engine.EngineMessages;

/** The app's side of the bridge as the tests play it: answers every text. */
public final class KWHostBridge {
    private static String object;
    private static String method;
    private static int receivers;

    private KWHostBridge() {}

    public static void setReceiver(String objectName, String methodName) {
        object = objectName;
        method = methodName;
        receivers++;
    }

    public static void receiveFromHost(String text) {
        if (text.equals("throw")) {
            throw new IllegalStateException("bad request");
        }
        if (text.startsWith("long:")) {
            EngineMessages.sendMessage(object, method, "x".repeat(Integer.parseInt(text.substring(5))));
            return;
        }
        if (text.startsWith("thread:")) {
            Thread t = new Thread(() -> EngineMessages.sendMessage(object, method, "from a thread " + text.substring(7)));
            t.start();
            try {
                t.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            return;
        }
        EngineMessages.sendMessage(object, method, "answer " + receivers + " " + text + " " + text.length());
    }
}
