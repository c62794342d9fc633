#pragma once

// Ends the servers of one host when the host exits. Server loops and association
// handlers look at stopping() between messages; connections still open when the
// grace period is over (inside a message, an association set-up or a send) are shut,
// so that what waits on them fails at once.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

class ServerStop {
public:
    // What a handler returns when it ends an association because its server stops.
    static const OFCondition stopped;

    bool stopping() const { return stopping_; }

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
    void enrol(int socket);
    void release(int socket);

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<bool> stopping_{false};
    bool forcing_ = false;
    int servers_ = 0;
    std::set<int> sockets_;
};
