/*
 *  JPEG-LS encoder over CharLS: logger and conditions.
 */
#ifndef DCMJLS_DJUTILS_H
#define DCMJLS_DJUTILS_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"
#include "dcmtk/oflog/oflog.h"

/// the module's logger, "dcmtk.dcmjls"
extern OFLogger DCM_dcmjlsLogger;

#define DCMJLS_DEBUG(msg) OFLOG_DEBUG(DCM_dcmjlsLogger, msg)

/** a failure reported by CharLS, as a condition of the toolkit's JPEG-LS module
 *  whose text is CharLS's own message
 *  @param charlsError a charls_jpegls_errc value other than success
 */
OFCondition DJCharLSCondition(int charlsError);

/// the failure of a coding when CharLS cannot be loaded, with the reason
OFCondition DJCharLSUnavailable();

/// one-line text naming the codec module and the CharLS version it codes with
OFString DJCharLSLibraryVersionString();

#endif
