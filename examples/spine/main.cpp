// The smallest TEMLO program: a window that stays open until it is closed.
//
// It sets the caption and windowed mode, starts the engine, pumps the window's messages until
// the window is closed, and shuts the engine down. Log.txt in the current folder then reads as a
// tree of the start-up and shutdown steps, ending with the allocation report.
#include <temlo/temlo.h>

int main() {
  SetWindowCaption("TEMLO spine");
  ChangeWindowMode(1);
  if (InitEngine() == -1) return 1;
  while (PumpMessages() == 0) {
  }
  EndEngine();
  return 0;
}
