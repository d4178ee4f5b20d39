// Placeholders for subsystems not written yet; see pending_subsystems.h.
#include "engine/core/pending_subsystems.h"

namespace temlo {

// Music: placeholder until the tune player lands.
void StopMusic() {}
void UpdateMusicStatus() {}

// Graphics: placeholder until the screen and render device land.
int StartGraphics() { return 0; }
int EndGraphics() { return 0; }
int ResetScreenMode() { return 0; }
void InstallDefaultGraphRestore() {}
void PrepareDebugText() {}
void DeleteDebugTextFont() {}
void BuildGraphicsSineTable() {}
void PaintWindow() {}
void OnWindowActivation(bool) {}
bool KeepDeviceWhileInactive() { return true; }
void DrawSavedScreenImage() {}

}  // namespace temlo

// Screen: placeholder until the draw target lands.
int SetDrawTarget(int) { return 0; }
