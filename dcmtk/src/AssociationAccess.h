#pragma once

// What the toolkit keeps to itself about an association: its socket, which servers
// need to bound a stalled receipt and to end a connection from another thread, and
// whether a PDU already read holds PDVs that no one has taken yet.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

namespace ns {

// The association's socket, or -1 when it has none.
int associationSocket(T_ASC_Association* assoc);

// Makes every blocking receipt on the association's socket fail after the given
// number of seconds without data (nothing for 0 or less).
void setReceiveTimeout(T_ASC_Association* assoc, int seconds);

// Whether the next PDV is already in memory: a peer may put its next command into the
// PDU that ended its last message, and then nothing more arrives on the socket.
bool hasUnreadPdvs(T_ASC_Association* assoc);

}  // namespace ns
