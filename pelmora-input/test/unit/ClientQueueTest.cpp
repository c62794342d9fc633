/*
 * Checks that ClientQueue::enqueue starts a batch at the latest of three times: when it was sent,
 * the end another instance is known to reach, and the end of this queue's own earlier batches. It
 * also checks that endUs and handledBy follow from that start. Only the start returned for the
 * last batch is compared.
 */
#include <gtest/gtest.h>

#include "platform/x11/ClientQueue.h"

namespace pelmora {
namespace {

TEST(ClientQueue, PressesAreHandledAfterEveryPressKnownBeforeThem) {
  constexpr std::int64_t perPress = ClientQueue::kPerPress.count();
  constexpr std::int64_t behind = std::chrono::microseconds(ClientQueue::kMaxBehind).count();
  struct Batch {
    std::int64_t knownEndUs;
    std::int64_t sentAtUs;
    std::size_t presses;
  };
  struct Case {
    const char* what;
    std::vector<Batch> batches;
    std::int64_t lastStartUs;  // when the client starts on the last batch
  };
  const Case cases[] = {
      {"an idle client starts when they are sent", {{0, 1000, 5}}, 1000},
      {"another instance's presses known to end later", {{90000, 1000, 5}}, 90000},
      {"this instance's earlier presses still queued", {{0, 1000, 3500}, {0, 2000, 1}}, 1000 + 3500 * perPress},
      {"the later of both", {{0, 1000, 10}, {500000, 2000, 1}}, 500000},
      {"an idle gap empties the queue", {{0, 1000, 10}, {0, 900000, 1}}, 900000},
  };
  for (const Case& c : cases) {
    ClientQueue queue;
    std::int64_t start = 0;
    for (const Batch& batch : c.batches) start = queue.enqueue(batch.knownEndUs, batch.sentAtUs, batch.presses);
    EXPECT_EQ(start, c.lastStartUs) << c.what;
    EXPECT_EQ(queue.endUs(), start + static_cast<std::int64_t>(c.batches.back().presses) * perPress) << c.what;
    // handledBy adds the fixed kMaxBehind allowance on top of the presses' own time; with a start
    // of 1000 and 3 presses it expects 1000 + 3 * perPress + behind.
    EXPECT_EQ(ClientQueue::handledBy(start, 3), start + 3 * perPress + behind) << c.what;
  }
}

}  // namespace
}  // namespace pelmora
