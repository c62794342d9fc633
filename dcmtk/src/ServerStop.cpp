#include "ServerStop.h"

#include <sys/socket.h>

namespace {

makeOFConditionConst(serverStoppingConst, 1025, 1, OF_error, "server is shutting down");

}  // namespace

const OFCondition ServerStop::stopped(serverStoppingConst);

void ServerStop::stopAll(std::chrono::milliseconds grace, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    const auto allEnded = [this] { return servers_ == 0; };
    if (ended_.wait_for(lock, grace, allEnded)) return;
    // Whatever still waits on a connection now fails at once.
    forcing_ = true;
    for (const int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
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

void ServerStop::enrol(int socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (forcing_) ::shutdown(socket, SHUT_RDWR);
    sockets_.insert(socket);
}

void ServerStop::release(int socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(socket);
}
