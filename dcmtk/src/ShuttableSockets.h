#pragma once

// Sockets that another thread may shut all at once, so that whatever waits on them
// fails at once; a socket added after that is shut as it comes.

#include <mutex>
#include <set>

class ShuttableSockets {
public:
    void add(int socket);
    // Before the socket is closed, so that a number reused by then is never shut.
    void remove(int socket);
    // Shuts every socket added, and from now on each one added.
    void shutAll();

private:
    std::mutex mutex_;
    std::set<int> sockets_;
    bool shut_ = false;
};
