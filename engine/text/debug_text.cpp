#include "engine/text/debug_text.h"

#include "temlo/temlo.h"

namespace temlo {
namespace {

int g_debug_font = -1;  // the debug text's font handle, -1 until first use

}  // namespace

void PrepareDebugText() { g_debug_font = -1; }

void DeleteDebugTextFont() {
  if (g_debug_font != -1) DeleteFontToHandle(g_debug_font);
  g_debug_font = -1;
}

int DebugTextFont() {
  if (CheckFontHandle(g_debug_font) != 1) g_debug_font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0);
  return g_debug_font;
}

}  // namespace temlo
