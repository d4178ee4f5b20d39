// A rectangle in screen or client coordinates: left, top inclusive; right, bottom exclusive.
#pragma once

namespace temlo {

struct Rect {
  int left, top, right, bottom;
};

}  // namespace temlo
