#pragma once

// Ends the servers of one host when the host exits. Server loops and association
// handlers look at stopping() between messages, and waits inside a store end through
// the signal; connections still open when the grace period is over (inside a message
// or a send) are shut, so that what waits on them fails at once.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ShuttableSockets.h"
#include "StopSignal.h"

class ServerStop {
public:
    // What a handler returns when it ends an association because its server stops.
    static const OFCondition stopped;

    bool stopping() const { return signal_.raised(); }
    // Raised when the servers are told to stop.
    StopSignal& signal() { return signal_; }

    // Stops every server and returns once all have ended, or once limit has passed.
    void stopAll(std::chrono::milliseconds grace, std::chrono::milliseconds limit);

    // A running server, which stopAll waits for.
    class Server {
    public:
        explicit Server(ServerStop& stop);
        ~Server();
        Server(const Server&) = delete;
        Server& operator=(const Server&) = delete;

    private:
        ServerStop& stop_;
    };

    // A connection of a server, from its creation until just before its socket is
    // closed: stopAll may shut it meanwhile (at once when it is shutting them already).
    void enrol(int socket) { sockets_.add(socket); }
    void release(int socket) { sockets_.remove(socket); }

private:
    StopSignal signal_;
    std::mutex mutex_;
    std::condition_variable ended_;
    int servers_ = 0;
    ShuttableSockets sockets_;
};
