/*
 * Checks KeyPressBacklog::handledBy: a 250 ms allowance plus 10 ms per press, counted from the
 * first press added. If a later press is sent after the earlier presses would already be done, the
 * count restarts from that press's send.
 */
#include <gtest/gtest.h>

#include "platform/x11/KeyPressBacklog.h"

namespace pelmora {
namespace {

using std::chrono::milliseconds;

TEST(KeyPressBacklog, HandledByCountsThisInstancesPressesFromTheSparesFirstOne) {
  const KeyPressBacklog::Clock::time_point start{};
  const auto at = [&](int ms) { return start + milliseconds(ms); };
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, int>> presses;  // press number, sent at ms
    int handledBy;
  };
  // The last case: 101 presses from 0 ms need 250 + 1010 = 1260 ms. A restart from the send at 500
  // ms would give only 760, so the earlier total stands.
  const Case cases[] = {
      {"one press: at most 250 ms behind, then 10 ms", {{1, 0}}, 260},
      {"earlier presses of the instance do not count", {{3500, 0}}, 260},
      {"pressed again at once, 40 presses later", {{1, 0}, {41, 0}}, 660},
      {"pressed again after an idle gap: from its send", {{1, 0}, {31, 1500}}, 1760},
      {"a late send that the earlier presses outlast", {{1, 0}, {101, 500}}, 1260},
  };
  for (const Case& c : cases) {
    KeyPressBacklog backlog;
    for (const auto& [press, sentAt] : c.presses) backlog.add(press, at(sentAt));
    EXPECT_EQ(backlog.handledBy(), at(c.handledBy)) << c.what;
  }
}

}  // namespace
}  // namespace pelmora
