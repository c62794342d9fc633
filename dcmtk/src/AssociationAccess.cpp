#include "AssociationAccess.h"

#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/dulstruc.h>

namespace ns {

bool hasUnreadPdvs(T_ASC_Association* assoc)
{
    if (assoc == nullptr || assoc->DULassociation == nullptr) return false;
    // The upper layer's own key (dulstruc.h): pdvIndex is -1 once every PDV of the
    // last PDU has been taken.
    const auto* key = reinterpret_cast<const PRIVATE_ASSOCIATIONKEY*>(assoc->DULassociation);
    return key->pdvIndex >= 0 && key->pdvIndex < key->pdvCount;
}

}  // namespace ns
