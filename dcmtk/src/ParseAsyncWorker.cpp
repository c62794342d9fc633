#include "ParseAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcjson.h>

#include <sstream>

#include "CodecRegistration.h"
#include "DecimalStrings.h"
#include "FileSearch.h"
#include "InputJson.h"
#include "Utf8Conversion.h"

namespace {

bool codecsRegistered = false;

}  // namespace

ParseAsyncWorker::ParseAsyncWorker(std::string request, Napi::Function& callback)
    : BaseAsyncWorker(std::move(request), callback)
{
    ns::registerCodecs(codecsRegistered);
}

void ParseAsyncWorker::Execute(const ExecutionProgress&)
{
    const ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    if (input.sourcePath.empty()) return SetErrorJson("No source path set");

    // Only a regular file is opened: a named pipe would wait for a writer.
    if (!ns::isRegularFile(input.sourcePath.c_str()))
        return SetErrorJson("Invalid source path set, no DICOM files found");
    DcmFileFormat file;
    OFCondition cond = file.loadFile(OFFilename(input.sourcePath.c_str(), OFFalse), EXS_Unknown,
                                     EGL_noChange, 4096, ERM_autoDetect);
    if (cond.bad()) return SetErrorJson("Invalid source path set, no DICOM files found");

    // Text in the declared character sets becomes UTF-8 (and the data set says so), as
    // dcm2json does; values that cannot be converted lose only their unreadable bytes.
    ns::convertToUtf8(*file.getDataset());
    // "1." is a decimal string the writer would print as a number JSON rejects.
    ns::completeDecimalPoints(*file.getDataset());

    // The file format's writer wraps the data set in braces (the data set's own writes
    // none in 3.6.7); without its meta-information option the meta header stays out.
    std::ostringstream json;
    DcmJsonFormatPretty format(OFFalse);
    cond = file.writeJson(json, format);
    // The writer stops half-way on what it cannot encode (compressed pixel data among
    // others) and leaves cut-off text behind: never hand that over.
    if (cond.bad())
        return SetErrorJson(std::string("Cannot write the data set as DICOM JSON: ") + cond.text());
    std::string text = json.str();
    if (!nlohmann::json::accept(text))
        return SetErrorJson("Cannot write the data set as DICOM JSON: the result is not valid JSON");
    _container = std::move(text);
}
