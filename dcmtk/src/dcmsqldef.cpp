/*
 * Supplies what dcmsqldef.h declares: a comparator that orders attributes by tag alone, a
 * formatter that sends a text value through a scratch DcmItem so it comes back as the tag's VR
 * prints it, and the fixed table of indexed attributes with the query level and key type of each.
 */
#include "dcmsqldef.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"

// Group is compared first, so (0008,0020) sorts before (0010,0010) although its element is larger;
// equal tags compare false both ways, so an ordered set of these keeps one entry per tag whatever
// its level or key type.
bool DB_FindAttrExtCompare::operator()(const DB_FindAttrExt& a, const DB_FindAttrExt& b) const
{
    if (a.tag.getGroup() != b.tag.getGroup()) return a.tag.getGroup() < b.tag.getGroup();
    return a.tag.getElement() < b.tag.getElement();
}

std::string DcmSmallDcmElm::valueField() const
{
    // A scratch item lets the toolkit parse the text with the tag's VR and print it back.
    DcmItem item;
    // The element is owned by the scratch item and is read only while that item exists.
    DcmElement* element = nullptr;
    OFString text;
    // Any failing step, for example text the tag's VR cannot take, falls through to returning the
    // stored text as it is rather than a partial result.
    if (item.putAndInsertOFStringArray(tag, value.c_str()).good() &&
        item.findAndGetElement(tag, element).good() &&
        element->getOFStringArray(text, OFFalse /*normalize*/).good()) {
        return std::string(text.c_str(), text.length());
    }
    return value;
}

std::vector<DB_FindAttrExt> definedAttribs()
{
    // Short aliases keep each row to tag, level and key type; U marks the single unique key of
    // study, series and image, R a required key and O an optional one, and the patient level has
    // no U.
    const DB_KEY_TYPE U = UNIQUE_KEY;
    const DB_KEY_TYPE R = REQUIRED_KEY;
    const DB_KEY_TYPE O = OPTIONAL_KEY;
    const DB_LEVEL P = PATIENT_LEVEL;
    const DB_LEVEL ST = STUDY_LEVEL;
    const DB_LEVEL SE = SERIE_LEVEL;
    const DB_LEVEL I = IMAGE_LEVEL;
    // Rows run from patient to image level; the vector is built anew on each call, so callers get
    // their own copy.
    return {
        {DCM_PatientBirthDate, P, O},
        {DCM_PatientSex, P, O},
        {DCM_PatientName, P, R},
        {DCM_PatientID, P, R},
        {DCM_PatientBirthTime, P, O},
        {DCM_RETIRED_OtherPatientIDs, P, O},
        {DCM_OtherPatientNames, P, O},
        {DCM_EthnicGroup, P, O},
        {DCM_PatientComments, P, O},
        {DCM_NumberOfPatientRelatedStudies, P, O},
        {DCM_NumberOfPatientRelatedSeries, P, O},
        {DCM_NumberOfPatientRelatedInstances, P, O},

        {DCM_SpecificCharacterSet, ST, O},
        {DCM_StudyDate, ST, R},
        {DCM_StudyTime, ST, R},
        {DCM_StudyID, ST, R},
        {DCM_AccessionNumber, ST, R},
        {DCM_ReferringPhysicianName, ST, O},
        {DCM_StudyDescription, ST, O},
        {DCM_NameOfPhysiciansReadingStudy, ST, O},
        {DCM_StudyInstanceUID, ST, U},
        {DCM_RETIRED_OtherStudyNumbers, ST, O},
        {DCM_AdmittingDiagnosesDescription, ST, O},
        {DCM_PatientAge, ST, O},
        {DCM_PatientSize, ST, O},
        {DCM_PatientWeight, ST, O},
        {DCM_Occupation, ST, O},
        {DCM_AdditionalPatientHistory, ST, O},
        {DCM_NumberOfStudyRelatedSeries, ST, O},
        {DCM_NumberOfStudyRelatedInstances, ST, O},
        {DCM_ModalitiesInStudy, ST, O},

        {DCM_SeriesNumber, SE, R},
        {DCM_SeriesInstanceUID, SE, U},
        {DCM_Modality, SE, O},
        {DCM_SeriesDescription, SE, O},
        {DCM_SeriesDate, SE, O},
        {DCM_SeriesTime, SE, O},
        {DCM_BodyPartExamined, SE, O},
        {DCM_PatientPosition, SE, O},
        {DCM_ProtocolName, SE, O},
        {DCM_NumberOfSeriesRelatedInstances, SE, O},

        {DCM_InstanceNumber, I, R},
        {DCM_SOPInstanceUID, I, U},
        {DCM_SliceLocation, I, O},
        {DCM_ImageType, I, O},
        {DCM_NumberOfFrames, I, O},
        {DCM_Rows, I, O},
        {DCM_Columns, I, O},
        {DCM_WindowWidth, I, O},
        {DCM_WindowCenter, I, O},
        {DCM_PhotometricInterpretation, I, O},
        {DCM_RescaleSlope, I, O},
        {DCM_RescaleIntercept, I, O},
        {DCM_SamplesPerPixel, I, O},
        {DCM_PixelSpacing, I, O},
        {DCM_BitsAllocated, I, O},
        {DCM_BitsStored, I, O},
        {DCM_HighBit, I, O},
        {DCM_PixelRepresentation, I, O},
        {DCM_ImagePositionPatient, I, O},
        {DCM_ImageOrientationPatient, I, O},
        {DCM_SOPClassUID, I, R},
        // Not a data-set value: the index keeps the stored file's path in this column.
        {DcmTagKey(0x0011, 0x0011), I, O},
    };
}
