#pragma once
// The networking library in one include: buffers, queue, events and ping,
// connections and the front end. Nothing here includes the socket layer.
#include "net/Bits.h"
#include "net/ByteBuffer.h"
#include "net/Converter.h"
#include "net/EventDispatcher.h"
#include "net/GPing.h"
#include "net/GQueue.h"
#include "net/IPEndPoint.h"
#include "net/L.h"
#include "net/Network.h"
#include "net/SocketError.h"
#include "net/StreamByteBuffer.h"
#include "net/TcpSocket.h"
#include "net/UdpSocket.h"
