// Steps of start-up, shutdown and the message pump that belong to facilities this engine does not
// provide: music handled by the engine itself (programs play music with the tune player), and 3D
// drawing with its saved screen image. Each step keeps its place in the sequence and does
// nothing, so that the sequence reads as a whole.
#pragma once

namespace temlo {

// Engine music: stop and release the current music; follow its play status. Nothing to do.
void StopMusic();
void UpdateMusicStatus();

// The sine table of 3D drawing; the saved screen image drawn into the window. Nothing to do.
void BuildGraphicsSineTable();
void DrawSavedScreenImage();

}  // namespace temlo
