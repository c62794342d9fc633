#pragma once

// The toolkit's SCU with this add-on's C-GET storage: each received instance is
// written under the storage folder, in a folder named by its Study Instance UID, as
// a file named by its SOP Instance UID, and the notifier is told of it. An instance
// that cannot be written is answered with 0xA700 and the C-GET goes on.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scu.h>

#include <cstddef>

// Told of each instance a C-GET wrote to disk. No virtual destructor: whoever makes
// an implementation destroys it as its own type.
class DcmNotifier {
public:
    virtual void sendMessage(const OFString& message, const OFString& sopInstanceUid) = 0;

protected:
    ~DcmNotifier() = default;
};

class DcmSCUExt : public DcmSCU {
public:
    // Not owned; may stay unset.
    void setNotifier(DcmNotifier* notifier) { this->notifier = notifier; }

    size_t storedInstances() const { return _stored; }
    size_t refusedInstances() const { return _refused; }

    // The file of a received data set, its study folder created when missing; empty
    // when a UID is not valid or the folder cannot be created.
    OFString createStorageFilename(DcmDataset* dataset) override;

protected:
    // Replaces the toolkit's handling, which ends the whole C-GET after one failed write.
    OFCondition handleSTORERequest(const T_ASC_PresentationContextID presID,
                                   DcmDataset* incomingObject, OFBool& continueCGETSession,
                                   Uint16& cStoreReturnStatus) override;
    void notifyInstanceStored(const OFString& filename, const OFString& sopClassUID,
                              const OFString& sopInstanceUID) const override;

private:
    bool storeInstance(DcmFileFormat& file);

    DcmNotifier* notifier = nullptr;
    OFString _knownFolder;  // the study folder made or found last
    size_t _stored = 0;
    size_t _refused = 0;
};
