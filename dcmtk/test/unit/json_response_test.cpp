#include <gtest/gtest.h>

#include "JsonResponse.h"

using nlohmann::json;

TEST(JsonResponse, EnvelopeBytes)
{
    struct Case {
        ns::eStatus status;
        std::string message;
        json container;
        std::string expected;
    };
    // Each expected string is compared byte for byte, so key order, spacing and escape case all
    // matter.
    const Case cases[] = {
        {ns::SUCCESS, "request succeeded", nullptr,
         R"({"code":0,"container":null,"message":"request succeeded","status":"success"})"},
        {ns::FAILURE, "Source not set", nullptr,
         R"({"code":2,"container":null,"message":"Source not set","status":"failure"})"},
        {ns::PENDING, "line\n\t\"quoted\" \\ \x01", nullptr,
         R"({"code":1,"container":null,"message":"line\n\t\"quoted\" \\ \u0001","status":"pending"})"},
        // DEL and everything above it is escaped with lower-case hexadecimal digits.
        {ns::PENDING, "caf\xC3\xA9 \x7F \xEF\xBF\xBF", nullptr,
         R"({"code":1,"container":null,"message":"caf\u00e9 \u007f \uffff","status":"pending"})"},
        // Beyond U+FFFF: a surrogate pair.
        {ns::SUCCESS, "\xF0\x9F\x98\x80", nullptr,
         R"({"code":0,"container":null,"message":"\ud83d\ude00","status":"success"})"},
        // Invalid UTF-8 becomes U+FFFD, in the message and in the container alike.
        {ns::SUCCESS, "a\xFFz", json::array({"b\xC3"}),
         R"({"code":0,"container":["b\ufffd"],"message":"a\ufffdz","status":"success"})"},
        {ns::SUCCESS, "", json{{"b", 1}, {"a", "x"}},
         R"({"code":0,"container":{"a":"x","b":1},"message":"","status":"success"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ns::createJsonResponse(c.status, c.message, c.container), c.expected);
}

TEST(JsonResponse, ContainerIsCopied)
{
    json container = json::array({1, 2});
    ns::createJsonResponse(ns::SUCCESS, "m", container);
    // The caller's array must still be [1, 2] after the call.
    EXPECT_EQ(container, json::array({1, 2}));
}
