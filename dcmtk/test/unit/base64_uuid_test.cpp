/*
 * Checks the Base64 encoder against fixed byte strings, in both its standard and URL-safe
 * alphabets. It also checks the version 4 UUID generator for format and distinct results, first in
 * one thread and then from eight threads at once.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "base64.h"
#include "uuid.h"

TEST(Base64, Encodes)
{
    struct Case {
        std::string bytes;
        bool urlSafe;
        std::string expected;
    };
    // Padding follows the input length modulo 3: abc needs none, ab one pad and a two. The
    // URL-safe cases show - and _ in place of + and /, with . as the pad.
    const Case cases[] = {
        {"", false, ""},
        {"abc", false, "YWJj"},
        {"ab", false, "YWI="},
        {"a", false, "YQ=="},
        {"a", true, "YQ.."},
        {"\xFB\xFF", false, "+/8="},
        {"\xFB\xFF", true, "-_8."},
        {std::string("\0\0\0\0", 4), false, "AAAAAA=="},
        {"Many hands make light work.", false, "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
    };
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(base64_encode(data, c.bytes.size(), c.urlSafe), c.expected) << c.bytes;
    }
}

TEST(Uuid, FormatAndUniqueness)
{
    // Only lowercase hex is accepted, with version digit 4 and a variant digit of 8, 9, a or b.
    const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = uuid::generate_uuid_v4();
        ASSERT_TRUE(std::regex_match(id, v4)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Uuid, ConcurrentCallersGetDistinctIds)
{
    std::vector<std::vector<std::string>> perThread(8);
    std::vector<std::thread> threads;
    for (auto& ids : perThread)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 500; ++i) ids.push_back(uuid::generate_uuid_v4());
        });
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& ids : perThread) all.insert(ids.begin(), ids.end());
    // Any UUID repeated across the 8 threads of 500 calls each makes the set smaller than 4000.
    EXPECT_EQ(all.size(), 8u * 500u);
}
