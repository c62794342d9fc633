/*
 * Builds the transfer syntax list a presentation context proposes, from the request's text for the
 * preferred syntax. transferSyntaxOf turns that text into the toolkit's enum. prepareTS appends
 * the preferred syntax where needed and then the three uncompressed defaults.
 */
#include "TransferSyntaxProposal.h"

#include <dcmtk/dcmdata/dcuid.h>

namespace ns {

E_TransferSyntax transferSyntaxOf(const std::string& text)
{
    // DcmXfer("") would resolve to the toolkit's virtual Big Endian Implicit syntax.
    if (text.empty()) return EXS_Unknown;
    return DcmXfer(text.c_str()).getXfer();
}

void addDefaultTs(OFList<OFString>& syntaxes)
{
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
}

// For example, an encapsulated syntax such as JPEG Lossless gives its UID followed by the three
// defaults. Explicit VR Little Endian is not encapsulated, so it gives only the defaults.
void prepareTS(E_TransferSyntax preferred, OFList<OFString>& syntaxes)
{
    switch (preferred) {
    case EXS_LittleEndianImplicit:
        syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
        return;
    case EXS_BigEndianExplicit:
        syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
        syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
        syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
        return;
    case EXS_DeflatedLittleEndianExplicit:
        syntaxes.push_back(UID_DeflatedExplicitVRLittleEndianTransferSyntax);
        break;
    default:
        // EXS_Unknown, which stands for empty or unrecognised text, gets only the defaults.
        if (preferred != EXS_Unknown) {
            const DcmXfer xfer(preferred);
            if (xfer.isEncapsulated()) syntaxes.push_back(xfer.getXferID());
        }
        break;
    }
    addDefaultTs(syntaxes);
}

}  // namespace ns
