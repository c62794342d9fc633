#include "ServerStop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AssociationAccess.h"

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
    // Whatever is still inside a message now ends with a failed receipt.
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

ServerStop::Association::Association(ServerStop& stop, T_ASC_Association* assoc)
    : stop_(stop), socket_(-1)
{
    const int socket = ns::associationSocket(assoc);
    if (socket >= 0) socket_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (socket_ < 0) return;
    std::lock_guard<std::mutex> lock(stop_.mutex_);
    if (stop_.forcing_) ::shutdown(socket_, SHUT_RDWR);
    stop_.sockets_.insert(socket_);
}

ServerStop::Association::~Association()
{
    if (socket_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(stop_.mutex_);
        stop_.sockets_.erase(socket_);
    }
    ::close(socket_);
}
