#pragma once

// The transport layer of the servers' networks. Every connection it makes, accepted
// or requested (a C-MOVE's sub-association), is known to the server stop from the
// moment it exists, so that a host that exits can shut it in any phase. Its set-up
// must be over within a total deadline, however slowly the peer trickles, and a read
// or send that makes no progress for too long fails (a send shuts the connection).
// Connections still setting up can be closed at once, as no stopping server serves them.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmlayer.h>

#include <chrono>
#include <functional>

#include "ServerStop.h"
#include "ShuttableSockets.h"

class ServerConnections : public DcmTransportLayer {
public:
    // Limits of every connection: the time from its creation to the end of its
    // association set-up, and the longest a read or send waits for progress.
    ServerConnections(ServerStop& stop, std::chrono::seconds setup, std::chrono::seconds stall);

    DcmTransportConnection* createConnection(DcmNativeSocketType openSocket,
                                             OFBool useSecureLayer) override;

    // Makes network use this layer for its connections for as long as both live.
    OFCondition serve(T_ASC_Network* network);

    // Called on the thread that creates each connection, as soon as it exists (an
    // accepted one before its association request is read).
    void onEachConnection(std::function<void()> listener) { listener_ = std::move(listener); }

    // Shuts every connection whose set-up is not over, now and from now on.
    void closeSetUps() { settingUp_.shutAll(); }

private:
    ServerStop& stop_;
    ShuttableSockets settingUp_;
    std::chrono::seconds setup_;
    std::chrono::seconds stall_;
    std::function<void()> listener_;
};
