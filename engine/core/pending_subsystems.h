// Placeholders for the subsystems that start-up, shutdown and the message pump call but that
// are not written yet. Each does only what start-up needs to go on. When a subsystem lands, its
// engineer deletes its lines here (and in pending_subsystems.cpp) and the real one takes over
// under the same name.
#pragma once

namespace temlo {

// Music: stop and release the current music; follow its play status. Placeholder.
void StopMusic();
void UpdateMusicStatus();

// Graphics (screen, render device, software renderer, with the font system). Placeholder.
int StartGraphics();  // negative on failure
int EndGraphics();
// Re-sets the screen with the current mode (after a window mode change); 0, or -1.
int ResetScreenMode();
// Installs the default restore behaviour of graphs after a lost device.
void InstallDefaultGraphRestore();
// The on-screen debug text state and its font; the software renderer's sine table.
void PrepareDebugText();
void DeleteDebugTextFont();
void BuildGraphicsSineTable();
// Window events graphics answers: a paint in windowed mode; activation changes (presenting
// again when activated); the saved screen image drawn into the window. KeepDeviceWhileInactive
// says whether a full-screen device survives losing activation (or a restore procedure exists).
void PaintWindow();
void OnWindowActivation(bool active);
bool KeepDeviceWhileInactive();
void DrawSavedScreenImage();

}  // namespace temlo

// The draw target (public). Placeholder.
int SetDrawTarget(int target);
