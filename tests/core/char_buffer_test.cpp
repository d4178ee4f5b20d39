// The text-input character buffer: which typed codes are kept.
#include <gtest/gtest.h>

#include "engine/core/char_buffer.h"

namespace temlo {
namespace {

TEST(CharBuffer, DropsControlCodesAndTurnsLineFeedIntoReturn) {
  while (TakeCharInput() != 0) {
  }
  struct Case {
    int typed;
    int stored;  // 0: dropped
  } cases[] = {{'a', 'a'}, {0x82A0, 0x82A0}, {8, 8},   {9, 9},   {10, 13}, {13, 13},
               {27, 27},   {1, 1},           {3, 3},   {22, 22}, {0, 0},   {2, 0},
               {7, 0},     {11, 0},          {12, 0},  {15, 0},  {17, 0},  {21, 0},
               {23, 0},    {26, 0},          {28, 0},  {31, 0}};
  for (const Case& c : cases) {
    StoreCharInput(c.typed);
    EXPECT_EQ(TakeCharInput(), c.stored) << c.typed;
  }
  for (int i = 0; i < 300; ++i) StoreCharInput('x');  // more than it holds: the rest is lost
  int kept = 0;
  while (TakeCharInput() != 0) ++kept;
  EXPECT_EQ(kept, 256);
}

}  // namespace
}  // namespace temlo
