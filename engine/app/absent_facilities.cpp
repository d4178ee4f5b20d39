// Placeholders for subsystems not written yet; see pending_subsystems.h.
#include "engine/app/absent_facilities.h"

namespace temlo {

// Music: placeholder until the tune player lands.
void StopMusic() {}
void UpdateMusicStatus() {}

// The 3D sine table and the saved screen image: placeholders until they land.
void BuildGraphicsSineTable() {}
void DrawSavedScreenImage() {}

}  // namespace temlo
