/*
 * Tests the two steps that turn query responses into JSON. ns::collectResponseElements picks the
 * requested top-level attributes from a response identifier and converts their text to UTF-8 by
 * the character set in effect. ns::findResultText renders a list of such responses as a JSON
 * array, with one object per response, keyed by eight-hex-digit tags. Each attribute object holds
 * the vr and, when there is one, a Value array. The helpers build a request list with empty values
 * and extract a single attribute object.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <nlohmann/json.hpp>

#include "FindResult.h"

using nlohmann::json;

namespace {

std::list<ns::DicomElement> requested(std::initializer_list<DcmTagKey> tags)
{
    // Each tag gets an empty value, in the order given, with duplicates kept.
    std::list<ns::DicomElement> list;
    for (const DcmTagKey& tag : tags) list.push_back({tag, ""});
    return list;
}

json attribute(const DcmTagKey& tag, const std::string& text)
{
    // Renders one response holding one element and returns that element's attribute object: the
    // value of the first member of the first array item.
    const json array = json::parse(ns::findResultText({{{tag, text}}}));
    return array.at(0).begin().value();
}

}  // namespace

TEST(FindResult, ShapeOfOneResponse)
{
    // A PN value becomes an object with an Alphabetic member. An empty IS value leaves out Value
    // altogether.
    EXPECT_EQ(ns::findResultText({{{DCM_PatientName, "DOE^JOHN"},
                                   {DCM_NumberOfStudyRelatedInstances, ""}}}),
              R"([{"00100010":{"Value":[{"Alphabetic":"DOE^JOHN"}],"vr":"PN"},)"
              R"("00201208":{"vr":"IS"}}])");
    // No responses is an empty array; a response without requested attributes an
    // empty object; a tag collected twice one member.
    EXPECT_EQ(ns::findResultText({}), "[]");
    // When a tag appears twice, the later value wins: MR is the one rendered.
    EXPECT_EQ(ns::findResultText({{}, {{DCM_Modality, "CT"}, {DCM_Modality, "MR"}}}),
              R"([{},{"00080060":{"Value":["MR"],"vr":"CS"}}])");
}

TEST(FindResult, ValuesByValueRepresentation)
{
    struct Case {
        DcmTagKey tag;
        const char* text;
        const char* expected;  // the attribute object
    };
    // Numbers are read from the start of each backslash-separated part: 12abc gives 12, " -7"
    // gives -7 and x gives null. 2147483648 is one past the largest 32-bit int, so the whole Value
    // is dropped. 0.1 as DS comes out as the single-precision float nearest 0.1, widened to
    // double. Empty US, UL, DS and IS leave out Value, while empty CS gives an empty array. A
    // trailing backslash adds no value, but a leading or doubled one adds an empty one. PN is
    // never split.
    const Case cases[] = {
        {DCM_NumberOfStudyRelatedInstances, "1\\2\\x", R"({"Value":[1,2,null],"vr":"IS"})"},
        {DCM_NumberOfStudyRelatedInstances, "12abc", R"({"Value":[12],"vr":"IS"})"},
        {DCM_NumberOfStudyRelatedInstances, " -7", R"({"Value":[-7],"vr":"IS"})"},
        {DCM_NumberOfStudyRelatedInstances, "2147483648", R"({"vr":"IS"})"},
        {DCM_Rows, "", R"({"vr":"US"})"},
        {DCM_SimpleFrameList, "", R"({"vr":"UL"})"},
        {DCM_SliceThickness, "0.1", R"({"Value":[0.10000000149011612],"vr":"DS"})"},
        {DCM_SliceThickness, "", R"({"vr":"DS"})"},
        {DCM_SliceThickness, "1.5\\abc", R"({"Value":[1.5,null],"vr":"DS"})"},
        {DCM_Modality, "", R"({"Value":[],"vr":"CS"})"},
        {DCM_ModalitiesInStudy, "CT\\MR", R"({"Value":["CT","MR"],"vr":"CS"})"},
        {DCM_ModalitiesInStudy, "CT\\", R"({"Value":["CT"],"vr":"CS"})"},
        {DCM_ModalitiesInStudy, "\\MR", R"({"Value":["","MR"],"vr":"CS"})"},
        {DCM_ModalitiesInStudy, "CT\\\\MR", R"({"Value":["CT","","MR"],"vr":"CS"})"},
        {DCM_PatientName, "", R"({"Value":[{"Alphabetic":""}],"vr":"PN"})"},
        {DCM_PatientName, "A^B\\C^D", R"({"Value":[{"Alphabetic":"A^B\\C^D"}],"vr":"PN"})"},
        {DCM_StudyDate, "20240101", R"({"Value":["20240101"],"vr":"DA"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attribute(c.tag, c.text), json::parse(c.expected))
            << c.tag.toString() << " " << c.text;
}

TEST(FindResult, TextsThatAreNotUtf8BecomeReplacementCharacters)
{
    // The byte FC on its own is not valid UTF-8, so it becomes U+FFFD (EF BF BD). The other value
    // and the second response come through unchanged.
    const std::string text = ns::findResultText(
        {{{DCM_PatientName, "M\xfcller"}, {DCM_PatientID, "P1"}}, {{DCM_PatientID, "P2"}}});
    const json array = json::parse(text);
    EXPECT_EQ(array[0]["00100010"]["Value"][0]["Alphabetic"], "M\xef\xbf\xbdller");
    EXPECT_EQ(array[0]["00100020"]["Value"][0], "P1");
    EXPECT_EQ(array[1]["00100020"]["Value"][0], "P2");
}

TEST(FindResult, ResponseTextsArriveInUtf8)
{
    struct Case {
        const char* declared;  // (0008,0005) of the response, or none
        const char* requestCharset;
        const char* name;  // PatientName as received
        const char* expected;
    };
    // The set used is the response's own SpecificCharacterSet if present, else the one passed for
    // the request, else ISO 8859-1. ISO 8859-1 also stands in for a term that is not known. In ISO
    // 8859-1 the byte FC is ü, which UTF-8 writes as C3 BC.
    const Case cases[] = {
        {"ISO_IR 100", "", "M\xfcller^J\xf6rg", "M\xc3\xbcller^J\xc3\xb6rg"},
        {nullptr, "ISO_IR 100", "M\xfcller", "M\xc3\xbcller"},
        {"ISO_IR 100", "ISO_IR 192", "M\xfcller", "M\xc3\xbcller"},  // the response's own wins
        {nullptr, "", "M\xfcller", "M\xc3\xbcller"},                  // read as ISO 8859-1
        {"ISO_IR 999", "", "M\xfcller", "M\xc3\xbcller"},             // unknown set: ISO 8859-1
        {"ISO_IR 144", "", "\xb8\xd2\xd0", "\xd0\x98\xd0\xb2\xd0\xb0"},  // Cyrillic
        {"ISO_IR 192", "", "M\xc3\xbcller", "M\xc3\xbcller"},
    };
    for (const Case& c : cases) {
        DcmDataset identifier;
        if (c.declared) identifier.putAndInsertString(DCM_SpecificCharacterSet, c.declared);
        identifier.putAndInsertString(DCM_PatientName, c.name);
        const auto collected =
            ns::collectResponseElements(identifier, c.requestCharset, requested({DCM_PatientName}));
        ASSERT_EQ(collected.size(), 1u);
        EXPECT_EQ(collected.front().value, c.expected) << (c.declared ? c.declared : "none");
    }
}

TEST(FindResult, AValueInvalidInItsCharacterSetSpoilsOnlyItself)
{
    DcmDataset identifier;
    identifier.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    identifier.putAndInsertString(DCM_PatientName, "M\xfcller");  // not UTF-8
    identifier.putAndInsertString(DCM_StudyDescription, "K\xc3\xb6rper");
    // Each value is converted on its own. The declared UTF-8 fits StudyDescription, while
    // PatientName's lone FC byte fails and ends as U+FFFD without touching its neighbour.
    const auto collected = ns::collectResponseElements(
        identifier, "", requested({DCM_PatientName, DCM_StudyDescription}));
    const json array = json::parse(ns::findResultText({collected}));
    EXPECT_EQ(array[0]["00100010"]["Value"][0]["Alphabetic"], "M\xef\xbf\xbdller");
    EXPECT_EQ(array[0]["00081030"]["Value"][0], "K\xc3\xb6rper");
}

TEST(FindResult, CollectsRequestedTopLevelTextsOnce)
{
    DcmDataset identifier;
    identifier.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    identifier.putAndInsertString(DCM_PatientName, "J\xf6rg");
    identifier.putAndInsertString(DCM_PatientID, "");
    DcmItem* item = nullptr;
    identifier.findOrCreateSequenceItem(DCM_ReferencedStudySequence, item);
    item->putAndInsertString(DCM_StudyDate, "20240101");

    // Collected elements follow the request order. The repeated PatientName still yields a third
    // element, with the same converted value.
    const auto collected = ns::collectResponseElements(
        identifier, "",
        requested({DCM_PatientID, DCM_PatientName, DCM_StudyDate, DCM_ReferencedStudySequence,
                   DCM_PatientName}));
    // Absent and nested attributes and sequences are left out; an empty one is kept; a
    // tag requested twice is converted once.
    ASSERT_EQ(collected.size(), 3u);
    auto it = collected.begin();
    EXPECT_EQ(it->tag, DCM_PatientID);
    EXPECT_EQ(it->value, "");
    EXPECT_EQ((++it)->value, "J\xc3\xb6rg");
    EXPECT_EQ((++it)->value, "J\xc3\xb6rg");
}
