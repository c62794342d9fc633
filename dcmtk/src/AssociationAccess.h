#pragma once

// What the toolkit keeps to itself about an association: whether a PDU already read
// holds PDVs that no one has taken yet.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>

namespace ns {

// Whether the next PDV is already in memory: a peer may put its next command into the
// PDU that ended its last message, and then nothing more arrives on the socket.
bool hasUnreadPdvs(T_ASC_Association* assoc);

}  // namespace ns
