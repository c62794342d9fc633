/*
 *  JPEG-LS encoder over CharLS: logger and conditions.
 */
#include "dcmjls/djutils.h"

#include "dcmtk/dcmdata/dcerror.h"

#include "djcharls.h"

OFLogger DCM_dcmjlsLogger = OFLog::getLogger("dcmtk.dcmjls");

// Above the toolkit's own JPEG-LS condition codes, so that none compares equal to them.
static const unsigned short charlsConditionBase = 0x100;

OFCondition DJCharLSCondition(int charlsError)
{
  const DJCharLSApi *api = DJCharLSLoad();
  // The text comes from the loaded library. Without the library, or without a message, "unknown
  // error" is used.
  const char *message = api != NULL ? api->errorMessage(OFstatic_cast(charls_jpegls_errc, charlsError)) : NULL;
  OFString text = "JPEG-LS encoder (CharLS): ";
  text += message != NULL ? message : "unknown error";
  // For example, CharLS error 5 becomes code 0x105.
  return makeOFCondition(OFM_dcmjpls, OFstatic_cast(unsigned short, charlsConditionBase + charlsError),
                         OF_error, text.c_str());
}

OFCondition DJCharLSUnavailable()
{
  OFString text = "JPEG-LS encoder: CharLS cannot be loaded: ";
  text += DJCharLSLoadError();
  // The code is one below the base, so it differs from every code made by DJCharLSCondition for a
  // non-negative error.
  return makeOFCondition(OFM_dcmjpls, charlsConditionBase - 1, OF_error, text.c_str());
}

OFString DJCharLSLibraryVersionString()
{
  const DJCharLSApi *api = DJCharLSLoad();
  OFString text = "dcmjls JPEG-LS encoder, CharLS ";
  // When the library cannot be loaded, "(not loaded)" stands in place of the version.
  text += api != NULL ? api->versionString() : "(not loaded)";
  return text;
}
