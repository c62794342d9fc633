/*
 * Tests ns::parseInputJson, which reads a request's JSON text into an ns::sInput, and
 * ns::isUsable, which judges a source or peer identity. The parser throws for text that is not
 * JSON. In the cases shown, members whose JSON has the wrong type keep their defaults. Ports and
 * quality, by contrast, are taken leniently from numbers, numeric strings and booleans.
 */
#include <gtest/gtest.h>

#include "InputJson.h"

using ns::parseInputJson;

TEST(InputJson, EmptyOrNonObjectRequestsGiveDefaults)
{
    // Valid JSON that is not an object, or is an empty object, leaves every member at its default.
    // That means lossyQuality 80, writeFile true, the other flags false, texts and lists empty,
    // and source port 0.
    for (const char* text : {"{}", "[1,2]", "42", "\"text\"", "null"}) {
        const ns::sInput in = parseInputJson(text);
        EXPECT_EQ(in.source.aet, "") << text;
        EXPECT_EQ(in.source.port, 0) << text;
        EXPECT_EQ(in.target.ip, "") << text;
        EXPECT_TRUE(in.tags.empty()) << text;
        EXPECT_TRUE(in.peers.empty()) << text;
        EXPECT_EQ(in.lossyQuality, 80) << text;
        EXPECT_FALSE(in.verbose) << text;
        EXPECT_FALSE(in.permissive) << text;
        EXPECT_FALSE(in.storeOnly) << text;
        EXPECT_TRUE(in.writeFile) << text;
        EXPECT_FALSE(in.enableRecompression) << text;
    }
}

TEST(InputJson, NotJsonThrowsParseError)
{
    // The empty string is not valid JSON either, so it throws nlohmann's parse_error rather than
    // giving defaults.
    EXPECT_THROW(parseInputJson("not json"), nlohmann::json::parse_error);
    EXPECT_THROW(parseInputJson(""), nlohmann::json::parse_error);
}

TEST(InputJson, TextsAndFlagsKeepDefaultsOnWrongTypes)
{
    // Texts are taken only from JSON strings, and flags only from JSON booleans. So "true",
    // "false" and 1 leave verbose, writeFile and storeOnly at their defaults.
    const ns::sInput in = parseInputJson(R"({
        "storagePath": "/a", "sourcePath": 5, "destination": null, "charset": ["x"],
        "writeTransfer": "1.2.840.10008.1.2.1", "netTransferPrefer": {"a": 1},
        "verbose": "true", "writeFile": "false", "permissive": true, "storeOnly": 1,
        "enableRecompression": true})");
    EXPECT_EQ(in.storagePath, "/a");
    EXPECT_EQ(in.sourcePath, "");
    EXPECT_EQ(in.destination, "");
    EXPECT_EQ(in.charset, "");
    EXPECT_EQ(in.writeTransfer, "1.2.840.10008.1.2.1");
    EXPECT_EQ(in.netTransferPrefer, "");
    EXPECT_FALSE(in.verbose);
    EXPECT_TRUE(in.writeFile);
    EXPECT_TRUE(in.permissive);
    EXPECT_FALSE(in.storeOnly);
    EXPECT_TRUE(in.enableRecompression);
}

TEST(InputJson, PortConversions)
{
    struct Case {
        const char* port;
        int expected;
    };
    // Numbers are truncated toward zero, so -3.7 gives -3. A string is read from its leading
    // number after spaces, as in " 104abc". true and false give 1 and 0, and null or an object
    // gives -1.
    const Case cases[] = {
        {"104", 104},           {"104.9", 104},       {"-3.7", -3},
        {"\"104\"", 104},       {"\" 104abc\"", 104}, {"true", 1},
        {"false", 0},           {"null", -1},         {"{}", -1},
        {"4294967401", 105},  // low 32 bits of 2^32 + 105
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(R"({"source":{"aet":"A","ip":"h","port":)") + c.port + "}}";
        EXPECT_EQ(parseInputJson(text).source.port, c.expected) << c.port;
    }
    // A source without a port gets -1, unlike a request with no source at all, whose port stays 0.
    EXPECT_EQ(parseInputJson(R"({"source":{"aet":"A","ip":"h"}})").source.port, -1);
}

TEST(InputJson, PortTextThatIsNotANumberDropsTheIdentity)
{
    // The numeric 4294967401 wraps, but a port string that is not a number, or is out of range,
    // clears aet, ip and port of the whole source.
    for (const char* port : {"\"abc\"", "\"99999999999\""}) {
        const ns::sInput in = parseInputJson(std::string(R"({"source":{"aet":"A","ip":"h","port":)") +
                                             port + "}}");
        EXPECT_EQ(in.source.aet, "") << port;
        EXPECT_EQ(in.source.ip, "") << port;
        EXPECT_EQ(in.source.port, 0) << port;
    }
}

TEST(InputJson, UsableIdentity)
{
    // A usable identity needs a non-empty aet and ip; port 1 is accepted, while 0 and -1 are
    // refused.
    EXPECT_TRUE(ns::isUsable({"A", "h", 1}));
    EXPECT_FALSE(ns::isUsable({"", "h", 104}));
    EXPECT_FALSE(ns::isUsable({"A", "", 104}));
    EXPECT_FALSE(ns::isUsable({"A", "h", 0}));
    EXPECT_FALSE(ns::isUsable({"A", "h", -1}));
}

TEST(InputJson, Lists)
{
    ns::sInput in = parseInputJson(R"({"tags":{"b":{"key":"00100020","value":"x"},
                                              "a":{"key":"00100010","value":5}}})");
    ASSERT_EQ(in.tags.size(), 2u);
    EXPECT_EQ(in.tags[0].key, "00100010");  // object members in key order
    EXPECT_EQ(in.tags[0].value, "");        // a numeric value is no text
    EXPECT_EQ(in.tags[1].key, "00100020");
    EXPECT_EQ(in.tags[1].value, "x");

    in = parseInputJson(R"({"tags":"00100010"})");
    ASSERT_EQ(in.tags.size(), 1u);
    EXPECT_EQ(in.tags[0].key, "");
    EXPECT_EQ(in.tags[0].value, "");

    EXPECT_TRUE(parseInputJson(R"({"tags":null})").tags.empty());

    in = parseInputJson(R"({"peers":[{"aet":"A","ip":"h","port":1},
                                     {"aet":"B","ip":"h","port":"abc"},
                                     {"aet":"C","ip":"h","port":3}]})");
    // Peer B's port text is not a number, and the list ends there: C is left out too, even though
    // its port is valid.
    ASSERT_EQ(in.peers.size(), 1u);
    EXPECT_EQ(in.peers[0].aet, "A");
}

TEST(InputJson, LossyQuality)
{
    struct Case {
        const char* value;
        int expected;
    };
    // Numbers and numeric strings follow the port rules, so 75.9 truncates to 75. Anything
    // unusable falls back to 80 rather than -1.
    const Case cases[] = {{"70", 70}, {"\"70\"", 70}, {"\"abc\"", 80},
                          {"75.9", 75}, {"null", 80}, {"[1]", 80}};
    for (const Case& c : cases)
        EXPECT_EQ(parseInputJson(std::string(R"({"lossyQuality":)") + c.value + "}").lossyQuality,
                  c.expected)
            << c.value;
}
