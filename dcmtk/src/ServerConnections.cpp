#include "ServerConnections.h"

#include <dcmtk/dcmnet/dcmtrans.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for events on socket for at most limit; poll's result.
int waitFor(int socket, short events, Clock::duration limit)
{
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(limit, Clock::duration::zero()));
    pollfd entry{socket, events, 0};
    int result;
    do {
        result = ::poll(&entry, 1, static_cast<int>(std::min<long long>(ms.count(), 1 << 30)));
    } while (result < 0 && errno == EINTR);
    return result;
}

// A TCP connection that the stop may shut. Until its association is set up, every
// read is bounded by one deadline; set-up is over at the first send that follows a
// receipt (the acceptor's answer, or the requestor's first message).
class ServerConnection : public DcmTCPConnection {
public:
    ServerConnection(DcmNativeSocketType socket, ServerStop& stop, ShuttableSockets& settingUp,
                     Clock::time_point setupDeadline, Clock::duration stall)
        : DcmTCPConnection(socket), stop_(stop), settingUp_(settingUp),
          setupDeadline_(setupDeadline), stall_(stall)
    {
        // The toolkit's own default lets a read inside a PDU wait a minute.
        const timeval timeout{std::chrono::duration_cast<std::chrono::seconds>(stall).count(), 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        stop_.enrol(socket);
        settingUp_.add(socket);
    }

    ~ServerConnection() override { closeTransportConnection(); }

    ssize_t read(void* buf, size_t nbyte) override
    {
        if (inSetup()) {
            received_ = true;
            if (waitFor(getSocket(), POLLIN, setupDeadline_ - Clock::now()) == 0) {
                ::shutdown(getSocket(), SHUT_RDWR);
                errno = ETIMEDOUT;
                return -1;
            }
        }
        return DcmTCPConnection::read(buf, nbyte);
    }

    OFBool networkDataAvailable(int timeout) override
    {
        if (!inSetup()) return DcmTCPConnection::networkDataAvailable(timeout);
        received_ = true;
        const Clock::duration limit =
            std::min<Clock::duration>(std::chrono::seconds(timeout), setupDeadline_ - Clock::now());
        return waitFor(getSocket(), POLLIN, limit) > 0;
    }

    // Sends everything, waiting at most the stall limit for each bit of progress;
    // the count sent (short on failure), or -1 when nothing could be sent.
    ssize_t write(void* buf, size_t nbyte) override
    {
        if (received_ && !setupOver_) {
            setupOver_ = true;
            settingUp_.remove(getSocket());
        }
        const char* data = static_cast<const char*>(buf);
        size_t sent = 0;
        while (sent < nbyte) {
            const int ready = waitFor(getSocket(), POLLOUT, stall_);
            if (ready < 0) break;
            if (ready == 0) {
                // A peer that stopped reading: nothing more is sent or received.
                ::shutdown(getSocket(), SHUT_RDWR);
                errno = ETIMEDOUT;
                break;
            }
            const ssize_t n =
                ::send(getSocket(), data + sent, nbyte - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                break;
            }
            sent += static_cast<size_t>(n);
        }
        return sent == 0 && nbyte > 0 ? -1 : static_cast<ssize_t>(sent);
    }

    void closeTransportConnection() override
    {
        // Out of the stop's reach before the number can be reused.
        if (getSocket() != DCMNET_INVALID_SOCKET) {
            settingUp_.remove(getSocket());
            stop_.release(getSocket());
        }
        DcmTCPConnection::closeTransportConnection();
    }

private:
    bool inSetup() const { return !setupOver_; }

    ServerStop& stop_;
    ShuttableSockets& settingUp_;
    const Clock::time_point setupDeadline_;
    const Clock::duration stall_;
    bool received_ = false;
    bool setupOver_ = false;
};

}  // namespace

ServerConnections::ServerConnections(ServerStop& stop, std::chrono::seconds setup,
                                     std::chrono::seconds stall)
    : stop_(stop), setup_(setup), stall_(stall)
{
}

DcmTransportConnection* ServerConnections::createConnection(DcmNativeSocketType openSocket,
                                                            OFBool useSecureLayer)
{
    if (useSecureLayer) return nullptr;
    auto* connection =
        new ServerConnection(openSocket, stop_, settingUp_, Clock::now() + setup_, stall_);
    if (listener_) listener_();
    return connection;
}

OFCondition ServerConnections::serve(T_ASC_Network* network)
{
    return ASC_setTransportLayer(network, this, 0);
}
