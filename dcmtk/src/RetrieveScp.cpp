/*
 * Runs a store-only SCP, one association at a time. acceptAssociation waits in one-second slices,
 * accepts Verification and every storage SOP class with a preference list of transfer syntaxes,
 * checks the application context and acknowledges. processCommands then reads commands until the
 * link ends or the stop is raised, answering C-ECHO and passing each C-STORE to storeSCP. There
 * the data set is received into a DcmFileFormat, and storeSCPCallback, guided by a StoreContext,
 * either writes it under the study's folder or encodes it as base64, announcing each success as a
 * pending envelope.
 */
#include "RetrieveScp.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/ofstd/ofstd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "AssociationAccess.h"
#include "JsonResponse.h"
#include "StorageFiles.h"
#include "base64.h"

namespace {

// The standard DICOM application context name; any other proposed name gets the association
// rejected.
const char* const applicationContext = "1.2.840.10008.3.1.1.1";
// Largest PDU, in bytes, accepted on incoming associations.
const long maxReceivePdu = 16384;

// Most wanted first; the explicit syntax of the host's own byte order before the other.
const char** acceptedTransferSyntaxes()
{
    // Computed once, on the first call; it decides which of the two explicit VR syntaxes comes
    // first.
    static const bool littleEndianHost = gLocalByteOrder == EBO_LittleEndian;
    static const char* syntaxes[] = {
        UID_JPEG2000TransferSyntax,
        UID_JPEG2000LosslessOnlyTransferSyntax,
        UID_JPEGProcess2_4TransferSyntax,
        UID_JPEGProcess1TransferSyntax,
        UID_JPEGProcess14SV1TransferSyntax,
        UID_JPEGLSLossyTransferSyntax,
        UID_JPEGLSLosslessTransferSyntax,
        UID_RLELosslessTransferSyntax,
        UID_MPEG2MainProfileAtMainLevelTransferSyntax,
        UID_MPEG2MainProfileAtHighLevelTransferSyntax,
        UID_MPEG4HighProfileLevel4_1TransferSyntax,
        UID_MPEG4BDcompatibleHighProfileLevel4_1TransferSyntax,
        UID_MPEG4HighProfileLevel4_2_For2DVideoTransferSyntax,
        UID_MPEG4HighProfileLevel4_2_For3DVideoTransferSyntax,
        UID_MPEG4StereoHighProfileLevel4_2TransferSyntax,
        UID_HEVCMainProfileLevel5_1TransferSyntax,
        UID_HEVCMain10ProfileLevel5_1TransferSyntax,
        UID_DeflatedExplicitVRLittleEndianTransferSyntax,
        littleEndianHost ? UID_LittleEndianExplicitTransferSyntax
                         : UID_BigEndianExplicitTransferSyntax,
        littleEndianHost ? UID_BigEndianExplicitTransferSyntax
                         : UID_LittleEndianExplicitTransferSyntax,
        UID_LittleEndianImplicitTransferSyntax,
    };
    // The array is static, so the pointer stays valid for every later caller.
    return syntaxes;
}
// Must match the array's entries: 18 compressed or deflated syntaxes, two explicit and one
// implicit give 21.
const int acceptedTransferSyntaxCount = 21;

void writeError(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    // Flushed at once so each diagnostic line shows up even while the server keeps running.
    std::fflush(stderr);
}

// Drops the association, first waiting up to three minutes for the peer to close
// when waitForPeer is set, and destroys it; the condition of the step that failed.
OFCondition dropAndDestroy(T_ASC_Association* assoc, bool waitForPeer)
{
    OFCondition cond = waitForPeer ? ASC_dropSCPAssociation(assoc, 180) : ASC_dropAssociation(assoc);
    if (cond.bad()) {
        writeError(cond.text());
        return cond;
    }
    // Reached only when the drop succeeded; a failed drop returns its condition without destroying
    // the association.
    cond = ASC_destroyAssociation(&assoc);
    if (cond.bad()) writeError(cond.text());
    return cond;
}

// What storeSCPCallback needs to file or hand over one instance.
struct StoreContext {
    // True files the instance on disk, false hands it over as base64.
    bool writeFile;
    std::string fileName;  // the Affected SOP Instance UID plus ".dcm"
    OFString outputFolder;
    // The caller's DcmFileFormat, whose data set the store provider fills.
    DcmFileFormat* file;  // receives the data set
    // Points at the caller's sink, which must outlive the store.
    const RetrieveScp::Announce* announce;
};

// The value starts empty and the lookup's result is ignored, so a missing tag gives an empty
// string.
OFString firstValue(DcmDataset* dataset, const DcmTagKey& tag)
{
    OFString value;
    dataset->findAndGetOFString(tag, value);
    return value;
}

// Wraps the fields in a PENDING envelope and passes its text to the sink.
void announce(const StoreContext& context, const char* message, nlohmann::json container)
{
    (*context.announce)(ns::createJsonResponse(ns::PENDING, message, container));
}

// Writes the instance to <output>/<Study Instance UID>/<SOP Instance UID>.dcm; the
// response status, success unless something failed.
DIC_US fileInstance(const StoreContext& context, DcmFileFormat& file, const OFString& study,
                    const OFString& series, const OFString& sop)
{
    // Both UIDs become names in the output folder: only valid UIDs may.
    if (!ns::isValidUid(study.c_str()) || !ns::isValidUid(sop.c_str())) {
        writeError("refusing instance whose UIDs are no valid file names: Study Instance UID \"" +
                   std::string(study.c_str()) + "\", SOP Instance UID \"" + sop.c_str() + "\"");
        // Every refusal here uses the out-of-resources status, so the peer sees the same code for
        // a bad UID, a folder failure or a write failure.
        return STATUS_STORE_Refused_OutOfResources;
    }
    OFString studyFolder, path;
    // E.g. output folder "/data" and study "1.2.3" give "/data/1.2.3".
    OFStandard::combineDirAndFilename(studyFolder, context.outputFolder, study, OFTrue);
    if (ns::ensureFolder(studyFolder, context.outputFolder).bad()) {
        writeError(std::string("failed to create directory ") + studyFolder.c_str());
        return STATUS_STORE_Refused_OutOfResources;
    }
    OFStandard::combineDirAndFilename(path, studyFolder, context.fileName.c_str(), OFTrue);
    // The file keeps the transfer syntax the data set arrived in.
    const OFCondition cond =
        ns::saveFileAtomically(file, path, file.getDataset()->getOriginalXfer());
    if (cond.bad()) {
        writeError(cond.text());
        writeError(std::string("cannot write DICOM file ") + path.c_str());
        return STATUS_STORE_Refused_OutOfResources;
    }
    // Announced only once the file was saved, so a listener never gets a path that does not exist.
    announce(context, "FILE_STORAGE",
             {{"Filepath", path.c_str()},
              {"SOPInstanceUID", sop.c_str()},
              {"SeriesInstanceUID", series.c_str()},
              {"StudyInstanceUID", study.c_str()}});
    return STATUS_Success;
}

// Encodes the whole file as the toolkit writes it and hands it over as base64.
DIC_US handOverInstance(const StoreContext& context, DcmFileFormat& file, const OFString& study,
                        const OFString& series, const OFString& sop)
{
    // The buffer is both sized and written in the syntax the data set arrived in.
    const E_TransferSyntax xfer = file.getDataset()->getOriginalXfer();
    try {
        // Meta information is built before the length is computed, so the length covers it.
        file.validateMetaInfo(xfer, EWM_fileformat);
        file.removeInvalidGroups();
        // The explicit-length size of the whole file; the buffer is allocated to exactly that many
        // bytes.
        const Uint32 length = file.calcElementLength(xfer, EET_ExplicitLength);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[length]);
        DcmOutputBufferStream stream(buffer.get(), length);
        if (stream.status().bad()) {
            writeError(stream.status().text());
            return STATUS_STORE_Refused_OutOfResources;
        }
        // transferInit and transferEnd bracket the write so it starts from a fresh transfer state.
        file.transferInit();
        const OFCondition cond = file.write(stream, xfer, EET_ExplicitLength, nullptr,
                                            EGL_recalcGL, EPD_noChange, 0, 0, 0,
                                            EWM_createNewMeta);
        file.transferEnd();
        if (cond.bad()) {
            writeError(cond.text());
            return STATUS_STORE_Refused_OutOfResources;
        }
        void* written = nullptr;
        offile_off_t writtenLength = 0;
        // Only the writtenLength bytes the stream reports as written are encoded.
        stream.flushBuffer(written, writtenLength);
        announce(context, "BUFFER_STORAGE",
                 {{"SOPInstanceUID", sop.c_str()},
                  {"SeriesInstanceUID", series.c_str()},
                  {"StudyInstanceUID", study.c_str()},
                  {"base64", base64_encode(buffer.get(), static_cast<size_t>(writtenLength),
                                           false)}});
        return STATUS_Success;
    } catch (const std::exception& e) {
        writeError(std::string("exception: ") + e.what());
        return STATUS_STORE_Refused_OutOfResources;
    }
}

// At the end of each received data set: checks it against the request, then files
// or hands it over. An instance answered with a failure is never announced.
void storeSCPCallback(void* callbackData, T_DIMSE_StoreProgress* progress,
                      T_DIMSE_C_StoreRQ* req, char* /*imageFileName*/, DcmDataset** imageDataSet,
                      T_DIMSE_C_StoreRSP* rsp, DcmDataset** statusDetail)
{
    // The callback also runs while data is arriving; only at the end is the data set complete.
    if (progress->state != DIMSE_StoreEnd) return;
    *statusDetail = nullptr;
    if (imageDataSet == nullptr || *imageDataSet == nullptr) {
        writeError("dataset is NULL");
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        return;
    }
    DcmDataset* dataset = *imageDataSet;
    auto& context = *static_cast<StoreContext*>(callbackData);

    // 65 bytes hold a 64-character UID and its terminator.
    char sopClass[65] = "", sopInstance[65] = "";
    if (!DU_findSOPClassAndInstanceInDataSet(dataset, sopClass, sizeof sopClass, sopInstance,
                                             sizeof sopInstance, OFFalse)) {
        rsp->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
        return;
    }
    // The file name comes from the command's instance UID, so a data set with other UIDs would be
    // filed under the wrong name.
    if (std::strcmp(sopClass, req->AffectedSOPClassUID) != 0 ||
        std::strcmp(sopInstance, req->AffectedSOPInstanceUID) != 0) {
        rsp->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
        return;
    }

    const OFString study = firstValue(dataset, DCM_StudyInstanceUID);
    const OFString series = firstValue(dataset, DCM_SeriesInstanceUID);
    const OFString sop = firstValue(dataset, DCM_SOPInstanceUID);
    DcmFileFormat& file = *context.file;
    // The chosen path's status becomes the response status, success or a refusal.
    rsp->DimseStatus = context.writeFile ? fileInstance(context, file, study, series, sop)
                                         : handOverInstance(context, file, study, series, sop);
}

}  // namespace

RetrieveScp::RetrieveScp(const OFString& outputFolder, const OFString& aeTitle, bool writeFile,
                         ServerStop& stop)
    : _outputFolder(outputFolder), _aeTitle(aeTitle), _writeFile(writeFile), _stop(stop)
{
}

// Serves without secure transport, using the folder and AE title given at construction.
OFCondition RetrieveScp::waitForAssociation(T_ASC_Network* network, const Announce& announce)
{
    return acceptAssociation(network, false, _outputFolder, _aeTitle, announce);
}

OFCondition RetrieveScp::acceptAssociation(T_ASC_Network* network, bool secureTransport,
                                           const OFString& outputFolder, const OFString& aeTitle,
                                           const Announce& announce)
{
    // Waiting in slices lets a stopping server end between associations.
    while (!ASC_associationWaiting(network, 1))
        if (_stop.stopping()) return EC_Normal;
    T_ASC_Association* assoc = nullptr;
    OFCondition cond = ASC_receiveAssociation(network, &assoc, maxReceivePdu, nullptr,
                                              nullptr, secureTransport, DUL_BLOCK, 0);
    if (cond.bad()) {
        // A missing association request is not written out; any other receive failure is.
        if (cond != DUL_NOASSOCIATIONREQUEST)
            writeError(std::string("Receiving Assocition failed: ") + cond.text());
    } else {
        // Verification is accepted first so C-ECHO works; storage classes follow only if that
        // succeeded, with the same syntax preferences.
        const char* verification[] = {UID_VerificationSOPClass};
        cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
            assoc->params, verification, 1, acceptedTransferSyntaxes(),
            acceptedTransferSyntaxCount);
        if (cond.good())
            cond = ASC_acceptContextsWithPreferredTransferSyntaxes(
                assoc->params, dcmAllStorageSOPClassUIDs, numberOfDcmAllStorageSOPClassUIDs,
                acceptedTransferSyntaxes(), acceptedTransferSyntaxCount);
        if (cond.good()) {
            // Sets only the responding AE title; the null arguments leave the calling and called
            // titles as proposed.
            ASC_setAPTitles(assoc->params, nullptr, nullptr, aeTitle.c_str());
            char context[1024] = "";
            // A name that cannot be read leaves context empty and is rejected like a wrong one.
            if (ASC_getApplicationContextName(assoc->params, context, sizeof context).bad() ||
                std::strcmp(context, applicationContext) != 0) {
                writeError(std::string("Association Rejected: Bad Application Context Name:") +
                           context);
                // Permanent rejection by the service user, giving the unsupported application
                // context name as the reason.
                T_ASC_RejectParameters rejection = {ASC_RESULT_REJECTEDPERMANENT,
                                                    ASC_SOURCE_SERVICEUSER,
                                                    ASC_REASON_SU_APPCONTEXTNAMENOTSUPPORTED};
                const OFCondition rejected = ASC_rejectAssociation(assoc, &rejection);
                if (rejected.bad()) writeError(rejected.text());
            } else if ((cond = ASC_acknowledgeAssociation(assoc)).bad()) {
                writeError(cond.text());
            } else {
                cond = processCommands(assoc, outputFolder, announce);
                // A peer's release request ends the loop normally and is acknowledged before the
                // drop.
                if (cond == DUL_PEERREQUESTEDRELEASE) {
                    ASC_acknowledgeRelease(assoc);
                } else if (cond == DUL_PEERABORTEDASSOCIATION) {
                    writeError("Peer aborted association");
                } else if (cond == ServerStop::stopped) {
                    // Dropped below without an A-ABORT, which would wait for the idle
                    // peer to close.
                } else {
                    writeError(std::string("DIMSE failure (aborting association): ") +
                               cond.text());
                    // Any other end of the command loop, such as an unsupported command, aborts
                    // the association.
                    ASC_abortAssociation(assoc);
                }
            }
        }
    }

    // A failed receive may leave no association to drop.
    if (assoc == nullptr) return EC_Normal;
    // Waits for the peer to close in every case but a stop: after a release it waits, after
    // ServerStop::stopped it drops at once.
    return dropAndDestroy(assoc, cond != ServerStop::stopped);
}

OFCondition RetrieveScp::processCommands(T_ASC_Association* assoc, const OFString& outputFolder,
                                         const Announce& announce)
{
    OFCondition cond = EC_Normal;
    // No data and out of resources keep the loop going; any other bad condition, including a peer
    // release or abort, ends it and is returned.
    while (cond.good() || cond == DIMSE_NODATAAVAILABLE || cond == DIMSE_OUTOFRESOURCES) {
        // Waiting for the next message in slices lets a stopping server end an idle
        // association.
        while (!ns::hasUnreadPdvs(assoc) && !ASC_dataWaiting(assoc, 1))
            if (_stop.stopping()) return ServerStop::stopped;
        T_ASC_PresentationContextID presID = 0;
        T_DIMSE_Message msg;
        DcmDataset* statusDetail = nullptr;
        cond = DIMSE_receiveCommand(assoc, DIMSE_BLOCKING, 0, &presID, &msg, &statusDetail);
        // The command's status detail is not used and is freed at once.
        delete statusDetail;
        // A bad receive goes straight back to the loop test, which ends the loop unless the
        // condition is no data or out of resources.
        if (cond.bad()) continue;
        switch (msg.CommandField) {
        case DIMSE_C_STORE_RQ:
            cond = storeSCP(assoc, &msg, presID, outputFolder, announce);
            break;
        case DIMSE_C_ECHO_RQ:
            cond = echoSCP(assoc, &msg, presID);
            break;
        default:
            // An unsupported command ends the loop with DIMSE_BADCOMMANDTYPE, so the caller aborts
            // the association.
            cond = DIMSE_BADCOMMANDTYPE;
            writeError("unsupported DIMSE command received");
            break;
        }
    }
    return cond;
}

OFCondition RetrieveScp::storeSCP(T_ASC_Association* assoc, T_DIMSE_Message* msg,
                                  T_ASC_PresentationContextID presID,
                                  const OFString& outputFolder, const Announce& announce)
{
    T_DIMSE_C_StoreRQ* req = &msg->msg.CStoreRQ;
    DcmFileFormat file;
    // The file name is built from the command's instance UID; the callback checks that the data
    // set agrees before using it.
    StoreContext context{_writeFile, std::string(req->AffectedSOPInstanceUID) + ".dcm",
                         outputFolder, &file, &announce};
    // The provider reads straight into the file's own data set, so the callback's file holds what
    // arrived.
    DcmDataset* dataset = file.getDataset();
    const OFCondition cond = DIMSE_storeProvider(assoc, presID, req, nullptr, OFTrue, &dataset,
                                                 storeSCPCallback, &context, DIMSE_BLOCKING, 0);
    // The failing condition is still returned, so the command loop decides whether the association
    // goes on.
    if (cond.bad()) writeError(std::string("Store SCP failed: ") + cond.text());
    return cond;
}

OFCondition RetrieveScp::echoSCP(T_ASC_Association* assoc, T_DIMSE_Message* msg,
                                 T_ASC_PresentationContextID presID)
{
    // Answers every echo with success on the presentation context it arrived on.
    return DIMSE_sendEchoResponse(assoc, presID, &msg->msg.CEchoRQ, STATUS_Success, nullptr);
}
