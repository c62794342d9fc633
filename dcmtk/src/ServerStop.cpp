#include "ServerStop.h"

namespace {

makeOFConditionConst(serverStoppingConst, 1025, 1, OF_error, "server is shutting down");

}  // namespace

const OFCondition ServerStop::stopped(serverStoppingConst);

void ServerStop::stopAll(std::chrono::milliseconds grace, std::chrono::milliseconds limit)
{
    // Outside the lock: listeners may end waits that a server must leave before it ends.
    signal_.raise();
    std::unique_lock<std::mutex> lock(mutex_);
    const auto allEnded = [this] { return servers_ == 0; };
    if (ended_.wait_for(lock, grace, allEnded)) return;
    // Whatever still waits on a connection now fails at once.
    sockets_.shutAll();
    ended_.wait_for(lock, limit - grace, allEnded);
}

ServerStop::Server::Server(ServerStop& stop) : stop_(stop)
{
    std::lock_guard<std::mutex> lock(stop_.mutex_);
    ++stop_.servers_;
}

ServerStop::Server::~Server()
{
    std::lock_guard<std::mutex> lock(stop_.mutex_);
    --stop_.servers_;
    stop_.ended_.notify_all();
}
