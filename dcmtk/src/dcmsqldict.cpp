#include "dcmsqldict.h"

#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcdict.h"

namespace archive_index {
namespace {

// Created when the add-on is loaded and never destroyed, so that no index object
// outlives it; it loads the dictionary file on its first use.
GlobalDcmDataDictionary& indexDictionary = *new GlobalDcmDataDictionary();

class ReadLock {
public:
    ReadLock() : dictionary_(indexDictionary.rdlock()) {}
    ~ReadLock() { indexDictionary.rdunlock(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

    const DcmDataDictionary& dictionary() const { return dictionary_; }

private:
    const DcmDataDictionary& dictionary_;
};

// Runs the lookup under the dictionary's read lock, held for the lookup alone.
template <class Result, class Read>
Result lookUp(const DcmTagKey& tag, Result absent, Read read)
{
    ReadLock lock;
    const DcmDictEntry* entry = lock.dictionary().findEntry(tag, nullptr);
    return entry != nullptr ? read(*entry) : absent;
}

}  // namespace

std::string columnName(const DcmTagKey& tag)
{
    return lookUp<std::string>(tag, std::string(), [](const DcmDictEntry& entry) {
        const char* name = entry.getTagName();
        return std::string(name != nullptr ? name : "");
    });
}

bool isDateOrTimeField(const DcmTagKey& tag)
{
    return lookUp<bool>(tag, false, [](const DcmDictEntry& entry) {
        const DcmEVR vr = entry.getEVR();
        return vr == EVR_DA || vr == EVR_DT || vr == EVR_TM;
    });
}

}  // namespace archive_index
