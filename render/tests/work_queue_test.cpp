// Work handed to the queue is all done once Wait returns, on one thread or several.
#include "render/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <vector>

namespace quelmo {
namespace {

TEST(WorkQueue, EveryPieceIsDoneByWaitAndByTheEnd) {
  for (const int threads : {0, 1, 3}) {
    std::vector<int> done(200, 0);
    std::atomic<int> count = 0;
    {
      WorkQueue queue(threads);
      for (int i = 0; i < 100; ++i)
        queue.Run([&, i] {
          done[i] = i;
          ++count;
        });
      queue.Wait();
      EXPECT_EQ(count, 100) << threads << " threads";
      // The rest are done when the queue goes.
      for (int i = 100; i < 200; ++i)
        queue.Run([&, i] {
          done[i] = i;
          ++count;
        });
    }
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(done, expected) << threads << " threads";
    EXPECT_EQ(count, 200);
  }
}

}  // namespace
}  // namespace quelmo
