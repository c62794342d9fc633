#include "ParseAsyncWorker.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcjson.h>

#include <ostream>
#include <streambuf>
#include <string>

#include "CodecRegistration.h"
#include "DecimalStrings.h"
#include "FileSearch.h"
#include "InputJson.h"
#include "Utf8Conversion.h"

namespace {

// A buffered stream target that appends to a string: the JSON text, tens of megabytes
// for a large file, is never copied out of a string stream.
class StringAppender : public std::streambuf {
public:
    explicit StringAppender(std::string& out) : _out(out) { setp(_buffer, _buffer + sizeof _buffer); }

protected:
    int_type overflow(int_type c) override
    {
        sync();
        if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        _out.append(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(_buffer, _buffer + sizeof _buffer);
        return 0;
    }

private:
    std::string& _out;
    char _buffer[1 << 14];
};

}  // namespace

ParseAsyncWorker::ParseAsyncWorker(std::string request, Napi::Function& callback)
    : BaseAsyncWorker(std::move(request), callback)
{
    ns::registerCodecs();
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
    std::string text;
    StringAppender appender(text);
    std::ostream json(&appender);
    DcmJsonFormatPretty format(OFFalse);
    cond = file.writeJson(json, format);
    // The writer stops half-way on what it cannot encode (compressed pixel data among
    // others) and leaves cut-off text behind: never hand that over.
    if (cond.bad())
        return SetErrorJson(std::string("Cannot write the data set as DICOM JSON: ") + cond.text());
    json.flush();
    if (!nlohmann::json::accept(text))
        return SetErrorJson("Cannot write the data set as DICOM JSON: the result is not valid JSON");
    _container = std::move(text);
}
