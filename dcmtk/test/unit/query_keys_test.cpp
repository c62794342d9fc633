/*
 * Tests the path from request tags to a query identifier. toElement parses an eight-digit
 * hexadecimal key into a tag and value, convertElement writes it as a "gggg,eeee=value" override
 * key, buildQueryKeys does this for a list in order, and applyOverrideKeys or buildIdentifier put
 * the keys into a dataset. toElement reports a bad key by throwing, while the others return a
 * message, empty on success, that names the offending key.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>

#include <stdexcept>

#include "InputJson.h"
#include "QueryKeys.h"

TEST(QueryKeys, WellFormedKeysGiveTagAndOverrideKey)
{
    struct Case {
        const char* key;
        const char* value;
        DcmTagKey tag;
        const char* overrideKey;
    };
    // Upper- and lower-case digits are both accepted, and the override key is written in lower
    // case, as the two Study Instance UID rows show.
    const Case cases[] = {
        {"00100010", "DOE^JOHN", DCM_PatientName, "0010,0010=DOE^JOHN"},
        {"0020000d", "", DCM_StudyInstanceUID, "0020,000d="},
        {"0020000D", "1.2.3", DCM_StudyInstanceUID, "0020,000d=1.2.3"},
        {"00080060", "CT\\MR", DCM_Modality, "0008,0060=CT\\MR"},
        {"00091010", "x", DcmTagKey(0x0009, 0x1010), "0009,1010=x"},
        // The toolkit's text form of (FFFF,FFFF), which no identifier accepts.
        {"ffffffff", "v", DcmTagKey(0xffff, 0xffff), "?\?\?\?,?\?\?\?=v"},
    };
    for (const Case& c : cases) {
        const ns::DicomElement element = ns::toElement(c.key, c.value);
        EXPECT_EQ(element.tag, c.tag) << c.key;
        EXPECT_EQ(element.value, c.value) << c.key;
        EXPECT_EQ(ns::convertElement(element), c.overrideKey) << c.key;
    }
}

TEST(QueryKeys, MalformedKeysFailNamingTheKey)
{
    // Too short, too long, not hexadecimal, an empty key (from "tags" given as a single
    // text), and forms that a lenient reader would take for another tag.
    for (const char* key : {"", "abc", "0010", "0010001", "001000100", "00100010ABC", "zzzz0010",
                            "0x100010", " 0100010", "+0100010", "(0010,0010)", "0010,0010",
                            "0010001g"}) {
        try {
            // This call must throw, so reaching the next line means the key was accepted.
            ns::toElement(key, "v");
            ADD_FAILURE() << "accepted \"" << key << "\"";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid tag key \"") + key +
                                                 "\": expected eight hexadecimal digits, group "
                                                 "then element");
        }
    }
}

TEST(QueryKeys, BuildQueryKeysKeepsOrderAndNamesFirstBadKey)
{
    std::list<ns::DicomElement> elements;
    OFList<OFString> keys;
    // An empty return means success, and the override keys must come out in the input order.
    EXPECT_EQ(ns::buildQueryKeys({{"00200010", ""}, {"00080052", "STUDY"}, {"00100010", "A*"}},
                                 elements, keys),
              "");
    EXPECT_EQ(std::vector<OFString>(keys.begin(), keys.end()),
              (std::vector<OFString>{"0020,0010=", "0008,0052=STUDY", "0010,0010=A*"}));
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements.front().tag, DCM_StudyID);

    // A bare string for "tags" yields one tag whose key is empty, which buildQueryKeys must
    // reject, quoting that empty key.
    const ns::sInput single = ns::parseInputJson(R"({"tags": "00100010"})");
    ASSERT_EQ(single.tags.size(), 1u);
    elements.clear();
    keys.clear();
    EXPECT_EQ(ns::buildQueryKeys(single.tags, elements, keys),
              "Invalid tag key \"\": expected eight hexadecimal digits, group then element");
    // The only tag failed, so no override key may be left behind.
    EXPECT_TRUE(keys.empty());
}

TEST(QueryKeys, ApplyOverrideKeysFillsTheIdentifier)
{
    DcmDataset dataset;
    const OFList<OFString> keys = [] {
        OFList<OFString> list;
        for (const char* key : {"0008,0052=STUDY", "0010,0010=", "0008,0061=CT\\MR"})
            list.push_back(key);
        return list;
    }();
    EXPECT_EQ(ns::applyOverrideKeys(&dataset, keys), "");

    OFString value;
    EXPECT_TRUE(dataset.findAndGetOFString(DCM_QueryRetrieveLevel, value).good());
    EXPECT_EQ(value, "STUDY");
    EXPECT_TRUE(dataset.tagExists(DCM_PatientName));
    // The ternary turns a failed lookup into "-", which separates a present empty value from a
    // missing one.
    EXPECT_EQ(dataset.findAndGetOFString(DCM_PatientName, value).good() ? value : "-", "");
    EXPECT_TRUE(dataset.findAndGetOFStringArray(DCM_ModalitiesInStudy, value).good());
    EXPECT_EQ(value, "CT\\MR");
    DcmElement* modalities = nullptr;
    ASSERT_TRUE(dataset.findAndGetElement(DCM_ModalitiesInStudy, modalities).good());
    // The backslash separates values, so CT\MR must be stored as two values rather than one text.
    EXPECT_EQ(modalities->getVM(), 2u);
}

TEST(QueryKeys, ApplyOverrideKeysStopsAtAKeyItCannotApply)
{
    DcmDataset dataset;
    OFList<OFString> keys;
    keys.push_back("0010,0020=P1");
    keys.push_back("?\?\?\?,?\?\?\?=x");
    keys.push_back("0010,0010=A");
    const std::string failure = ns::applyOverrideKeys(&dataset, keys);
    // rfind from position 0 only tests that the failure begins with this prefix, whatever detail
    // follows it.
    EXPECT_EQ(failure.rfind("Bad override key \"?\?\?\?,?\?\?\?=x\": ", 0), 0u) << failure;
    // Keys after the failing one must not be applied.
    EXPECT_FALSE(dataset.tagExists(DCM_PatientName));
}

TEST(QueryKeys, ValuesLongerThanTheirLengthFieldFailNamingTheKey)
{
    // Explicit VR gives most VRs a 16-bit length; the toolkit would send a longer value
    // as UN, which peers ignore, widening the query.
    struct Case {
        const char* key;
        size_t length;
        const char* failure;
    };
    // Odd lengths are reported rounded up to even: 65535 bytes shows as 65536 and 70001 as 70002,
    // both over the 65534 limit, while 65534 itself passes.
    const Case cases[] = {
        {"00100010", 65534, ""},
        {"00100010", 65535, "Value of key 00100010 too long: 65536 bytes, a PN value holds at most 65534"},
        {"00100010", 65536, "Value of key 00100010 too long: 65536 bytes, a PN value holds at most 65534"},
        {"0020000D", 70000, "Value of key 0020000D too long: 70000 bytes, a UI value holds at most 65534"},
        {"00100020", 70001, "Value of key 00100020 too long: 70002 bytes, a LO value holds at most 65534"},
        // UT has a 32-bit length.
        {"0040A160", 70000, ""},
    };
    for (const Case& c : cases) {
        std::list<ns::DicomElement> elements;
        DcmDataset identifier;
        // The level key is valid, so the result depends only on the second key and its value
        // length.
        const std::vector<ns::sTag> tags = {{"00080052", "STUDY"}, {c.key, std::string(c.length, '1')}};
        EXPECT_EQ(ns::buildIdentifier(tags, elements, identifier), c.failure) << c.key << " " << c.length;
    }
}
