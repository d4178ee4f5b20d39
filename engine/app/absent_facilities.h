// Placeholders for the subsystems that start-up, shutdown and the message pump call but that
// are not written yet. Each does only what start-up needs to go on. When a subsystem lands, its
// engineer deletes its lines here (and in pending_subsystems.cpp) and the real one takes over
// under the same name.
#pragma once

namespace temlo {

// Music: stop and release the current music; follow its play status. Placeholder.
void StopMusic();
void UpdateMusicStatus();

// The sine table of the 3D drawing; the saved screen image drawn into the window. Placeholders.
void BuildGraphicsSineTable();
void DrawSavedScreenImage();

}  // namespace temlo
