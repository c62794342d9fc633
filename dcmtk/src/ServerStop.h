#pragma once

// Ends the servers of one host when the host exits. Server loops and association
// handlers look at stopping() between messages; connections still inside a message
// when the grace period is over are shut, so that their receipt fails at once.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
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

    // An association in service, whose connection stopAll may shut.
    class Association {
    public:
        Association(ServerStop& stop, T_ASC_Association* assoc);
        ~Association();
        Association(const Association&) = delete;
        Association& operator=(const Association&) = delete;

    private:
        ServerStop& stop_;
        int socket_;  // a duplicate: its number stays ours when the toolkit closes its own
    };

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::atomic<bool> stopping_{false};
    bool forcing_ = false;
    int servers_ = 0;
    std::set<int> sockets_;
};
