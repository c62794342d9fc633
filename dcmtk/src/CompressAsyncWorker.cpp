#include "CompressAsyncWorker.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpeg/djrploss.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/ofstd/ofstd.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "CodecRegistration.h"
#include "FileSearch.h"
#include "InputJson.h"
#include "StorageFiles.h"
#include "TransferSyntaxProposal.h"

namespace {

// Whether both names lead to one file, however they are spelled (relative or
// absolute, "./", doubled slashes, symbolic links).
bool isSameFile(const OFString& a, const OFString& b)
{
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The syntaxes after Explicit VR Big Endian in the toolkit's list are the compressed
// ones; Deflated is compressed as a whole stream and so re-encoded freely.
bool isCompressed(E_TransferSyntax xfer)
{
    return xfer > EXS_BigEndianExplicit && xfer != EXS_DeflatedLittleEndianExplicit;
}

// (0002,0010) of the meta header; none for a bare data set or a header without it.
E_TransferSyntax metaHeaderXfer(DcmFileFormat& file)
{
    OFString uid;
    if (file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid).bad() || uid.empty())
        return EXS_Unknown;
    return DcmXfer(uid.c_str()).getXfer();
}

// A DICOMDIR is known by its Media Storage SOP Class, whatever its name.
bool isMediaDirectory(DcmFileFormat& file)
{
    OFString sopClass;
    return file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass).good() &&
           sopClass == UID_MediaStorageDirectoryStorage;
}

// A file that shows itself as DICOM (the "DICM" prefix after the preamble, or a meta
// header that can be read) but does not load is a broken DICOM file, not another kind.
bool looksLikeDicom(const OFString& path)
{
    char prefix[132];
    std::ifstream stream(path.c_str(), std::ios::binary);
    if (stream.read(prefix, sizeof prefix) && std::memcmp(prefix + 128, "DICM", 4) == 0)
        return true;
    DcmFileFormat meta;
    return meta.loadFile(path, EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_metaOnly).good() &&
           meta.getMetaInfo()->card() > 0;
}

std::unique_ptr<DcmRepresentationParameter> representationFor(E_TransferSyntax xfer,
                                                              int lossyQuality)
{
    switch (xfer) {
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
        return std::make_unique<DJ_RPLossy>(lossyQuality);
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
        return std::make_unique<DJ_RPLossless>(6, 0);
    default:
        return nullptr;  // the registered codec's defaults
    }
}

std::string countsText(int written, int kept, int failed)
{
    return std::to_string(written) + " written, " + std::to_string(kept) +
           " kept in their original transfer syntax, " + std::to_string(failed) + " failed";
}

}  // namespace

CompressAsyncWorker::CompressAsyncWorker(std::string request, Napi::Function& callback)
    : BaseAsyncWorker(std::move(request), callback)
{
    ns::registerCodecs();
}

void CompressAsyncWorker::Execute(const ExecutionProgress&)
{
    const ns::sInput input = ns::parseInputJson(_input);
    EnableVerboseLogging(input.verbose);
    if (input.sourcePath.empty()) return SetErrorJson("No source path set");
    if (input.storagePath.empty()) return SetErrorJson("No target path set");

    // No syntax requested means Implicit VR Little Endian.
    const E_TransferSyntax target = input.writeTransfer.empty()
                                        ? EXS_LittleEndianImplicit
                                        : ns::transferSyntaxOf(input.writeTransfer);
    DCMNET_INFO("write transfer syntax: " << DcmXfer(target).getXferName());
    DCMNET_INFO("determining input files from path: " << input.sourcePath);

    const OFString sourcePath = input.sourcePath.c_str();
    ns::FolderListing listing;
    if (ns::isFolder(sourcePath)) listing = ns::listFilesRecursively(sourcePath);
    else if (ns::isRegularFile(sourcePath)) listing.files.push_back(sourcePath);
    if (listing.files.empty() && listing.unreadable.empty())
        return SetErrorJson("Invalid source path set, no DICOM files found");

    const OFString outputFolder = input.storagePath.c_str();
    if (!OFStandard::dirExists(outputFolder))
        return SetErrorJson("Invalid storage path set, directory does not exist");

    // Folders the listing could not read failed; so does a listed file that cannot
    // be opened any more (see recompress).
    int written = 0, kept = 0, failed = static_cast<int>(listing.unreadable.size());
    size_t done = 0;
    for (const OFString& file : listing.files) {
        switch (recompress(file, outputFolder, target, input.lossyQuality,
                           input.enableRecompression)) {
        case Outcome::Written: ++written; break;
        case Outcome::Kept: ++kept; break;
        case Outcome::Failed: ++failed; break;
        case Outcome::NotDicom:
        case Outcome::Directory: break;
        }
        ++done;
        DCMNET_INFO("Compress progress: "
                    << static_cast<int>(static_cast<float>(done) / listing.files.size() * 100));
    }

    // Every DICOM file must have reached the wanted syntax for the job to succeed.
    if (written == 0 && kept == 0 && failed == 0)
        return SetErrorJson("No valid DICOM files found or there was an issue");
    if (written == 0)
        return SetErrorJson("No valid DICOM files found or there was an issue: " +
                            countsText(written, kept, failed));
    if (kept > 0 || failed > 0)
        return SetErrorJson("Not every file was recompressed: " + countsText(written, kept, failed));
    _container = {{"written", written}, {"kept", kept}, {"failed", failed}};
}

CompressAsyncWorker::Outcome CompressAsyncWorker::recompress(const OFString& inputFile,
                                                             const OFString& outputFolder,
                                                             E_TransferSyntax target,
                                                             int lossyQuality,
                                                             bool enableRecompression)
{
    DcmFileFormat file;
    OFCondition cond = file.loadFile(inputFile, EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
    if (cond.bad()) {
        // Gone since the listing, or not readable: no sign that it is not DICOM.
        const std::string reason = ns::unreadableReason(inputFile);
        if (!reason.empty()) {
            DCMNET_WARN("cannot read: " << inputFile << ": " << reason);
            return Outcome::Failed;
        }
        DCMNET_WARN("Failed loading file: " << inputFile << ": " << cond.text());
        return looksLikeDicom(inputFile) ? Outcome::Failed : Outcome::NotDicom;
    }
    if (isMediaDirectory(file)) {
        DCMNET_WARN("DICOMDIR left out: " << inputFile);
        return Outcome::Directory;
    }
    DcmDataset* dataset = file.getDataset();

    char sopClass[128], sopInstance[128];
    if (!DU_findSOPClassAndInstanceInDataSet(dataset, sopClass, sizeof sopClass, sopInstance,
                                             sizeof sopInstance, OFFalse)) {
        DCMNET_WARN("Failed reading SOPInstanceUid in file: " << inputFile);
        return Outcome::Failed;
    }
    // The UID becomes a file name: anything but a valid UID could leave the folder.
    if (!ns::isValidUid(sopInstance)) {
        DCMNET_WARN("SOP Instance UID is not a valid UID, not usable as a file name: "
                    << sopInstance << " in file: " << inputFile);
        return Outcome::Failed;
    }

    OFString outputFile;
    OFStandard::combineDirAndFilename(outputFile, outputFolder, sopInstance, OFTrue);
    DCMNET_INFO("output: " << outputFile);
    const bool inPlace = isSameFile(inputFile, outputFile);

    const E_TransferSyntax inputXfer = metaHeaderXfer(file);
    E_TransferSyntax written = target;
    if (!enableRecompression) {
        DCMNET_INFO("Recompressing files is disabled");
        if (isCompressed(inputXfer)) {
            written = inputXfer;
            DCMNET_INFO("File is compressed, not recompressing...");
        }
    }
    if (written == inputXfer && inPlace) {
        DCMNET_INFO("file has correct Xfer already skipping...");
        return Outcome::Written;
    }

    // Values are read from the input lazily; the input may be replaced below.
    cond = file.loadAllDataIntoMemory();
    if (cond.bad()) {
        DCMNET_WARN("Failed reading file: " << inputFile << ": " << cond.text());
        return Outcome::Failed;
    }

    Outcome outcome = Outcome::Written;
    const std::unique_ptr<DcmRepresentationParameter> parameter =
        representationFor(written, lossyQuality);
    if (parameter) DCMNET_INFO("Compression quality: " << lossyQuality);
    cond = dataset->chooseRepresentation(written, parameter.get());
    if (cond.good() && !file.canWriteXfer(written, inputXfer))
        cond = makeOFCondition(OFM_dcmdata, 0, OF_error,
                               "the data set cannot be written in this transfer syntax");
    if (cond.bad()) {
        DCMNET_WARN("Failed compressing file: " << inputFile
                                                << " keeping original: " << cond.text());
        // A data set without meta header was read in its original syntax.
        written = inputXfer == EXS_Unknown ? dataset->getOriginalXfer() : inputXfer;
        cond = dataset->chooseRepresentation(written, nullptr);
        if (cond.bad()) {
            DCMNET_WARN("Something went wrong: " << inputFile << ": " << cond.text());
            return Outcome::Failed;
        }
        outcome = Outcome::Kept;
    }

    // Written beside the output and renamed over it: an input that is the output
    // (under any spelling) is replaced only by a complete file. The meta header is
    // made anew, so that it describes the rewritten data set.
    cond = ns::saveFileAtomically(file, outputFile, written, EWM_createNewMeta);
    if (cond.bad()) {
        DCMNET_WARN("Failed writing file to: " << outputFile << ": " << cond.text());
        return Outcome::Failed;
    }
    return outcome;
}
