#pragma once

// The transfer syntaxes the retrieving jobs propose for a presentation context,
// built from the request's preferred syntax.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/oflist.h>
#include <dcmtk/ofstd/ofstring.h>

#include <string>

namespace ns {

// The syntax a request's transfer-syntax text names (a UID or the toolkit's name),
// EXS_Unknown when it is empty or not recognised.
E_TransferSyntax transferSyntaxOf(const std::string& text);

// Appends Explicit VR Little Endian, Explicit VR Big Endian, Implicit VR Little Endian.
void addDefaultTs(OFList<OFString>& syntaxes);

// Appends the proposal for the preferred syntax: Implicit VR Little Endian alone;
// a compressed syntax followed by the defaults; otherwise the defaults, Big Endian
// first when it is preferred.
void prepareTS(E_TransferSyntax preferred, OFList<OFString>& syntaxes);

}  // namespace ns
