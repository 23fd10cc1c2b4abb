// When the window draws: after input, the frame that takes it in and the one that shows it, then
// on while frames differ; a repaint request or a settling toolkit gives one more.
#include "quorl-ui/frame_pacer.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(FramePacer, DrawsAfterInputUntilAFrameRepeatsTheOneBefore) {
  FramePacer pacer;
  ASSERT_TRUE(pacer.frame_due()) << "the first frames";
  pacer.frame_drawn(1, false);
  pacer.frame_drawn(1, false);
  EXPECT_FALSE(pacer.frame_due());

  // Input that changes nothing on screen: still the frame after it.
  pacer.input_arrived();
  pacer.frame_drawn(1, false);
  EXPECT_TRUE(pacer.frame_due()) << "the frame that shows what the first one changed";
  pacer.frame_drawn(1, false);
  EXPECT_FALSE(pacer.frame_due());

  // Frames that keep changing keep coming; the first repeat ends them.
  pacer.input_arrived();
  for (std::uint64_t print : {2u, 3u, 4u}) {
    pacer.frame_drawn(print, false);
    EXPECT_TRUE(pacer.frame_due()) << print;
  }
  pacer.frame_drawn(4, false);
  EXPECT_FALSE(pacer.frame_due());

  pacer.repaint_requested();
  EXPECT_TRUE(pacer.frame_due());
  pacer.frame_drawn(4, true);
  EXPECT_TRUE(pacer.frame_due()) << "the toolkit still settles";
  pacer.frame_drawn(4, false);
  EXPECT_FALSE(pacer.frame_due());
}

}  // namespace
}  // namespace quorl
