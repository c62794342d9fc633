/*
 * Points a DcmSCU at the target, with the source's AE title as its own, before it connects.
 */
#include "ScuAddress.h"

namespace ns {

void addressScu(DcmSCU& scu, const sIdent& source, const sIdent& target)
{
    scu.setAETitle(source.aet.c_str());
    scu.setPeerHostName(target.ip.c_str());
    scu.setPeerPort(static_cast<Uint16>(target.port));
    scu.setPeerAETitle(target.aet.c_str());
}

}  // namespace ns
