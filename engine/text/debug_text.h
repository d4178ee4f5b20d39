// The on-screen debug text's state: its font is made on first use (16 pixels, the default face)
// and deleted at shutdown.
#pragma once

namespace temlo {

// Start-up: no debug font yet.
void PrepareDebugText();
// Shutdown: deletes the debug font if it was made.
void DeleteDebugTextFont();
// The debug font, made now when there is none (or it was deleted with all fonts); -1 when it
// cannot be made.
int DebugTextFont();

}  // namespace temlo
