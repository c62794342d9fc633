#include "AssociationAccess.h"

#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/dulstruc.h>

#include <sys/socket.h>
#include <sys/time.h>

namespace ns {

namespace {

// getSocket is protected; a member pointer named through a derived class reaches it.
struct SocketAccess : DcmTransportConnection {
    static constexpr auto getter = &SocketAccess::getSocket;
};

}  // namespace

int associationSocket(T_ASC_Association* assoc)
{
    if (assoc == nullptr || assoc->DULassociation == nullptr) return -1;
    DcmTransportConnection* connection = DUL_getTransportConnection(assoc->DULassociation);
    return connection == nullptr ? -1 : (connection->*SocketAccess::getter)();
}

void setReceiveTimeout(T_ASC_Association* assoc, int seconds)
{
    const int socket = associationSocket(assoc);
    if (socket < 0 || seconds <= 0) return;
    const timeval timeout{seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

bool hasUnreadPdvs(T_ASC_Association* assoc)
{
    if (assoc == nullptr || assoc->DULassociation == nullptr) return false;
    // The upper layer's own key (dulstruc.h): pdvIndex is -1 once every PDV of the
    // last PDU has been taken.
    const auto* key = reinterpret_cast<const PRIVATE_ASSOCIATIONKEY*>(assoc->DULassociation);
    return key->pdvIndex >= 0 && key->pdvIndex < key->pdvCount;
}

}  // namespace ns
