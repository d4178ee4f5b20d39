// Steps of facilities the engine does not provide; see absent_facilities.h.
#include "engine/app/absent_facilities.h"

namespace temlo {

// Engine music: the engine has none to stop or follow.
void StopMusic() {}
void UpdateMusicStatus() {}

// 3D drawing: the engine has none, so no sine table and no saved screen image.
void BuildGraphicsSineTable() {}
void DrawSavedScreenImage() {}

}  // namespace temlo
