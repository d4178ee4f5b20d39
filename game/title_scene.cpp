// The title scene: the logo on black with the title tune; after one second the start prompt
// appears with a one-time sound. Holding the left button starts a round.
#include <temlo/temlo.h>
#include <tuneplayer/tuneplayer.h>

#include "game.h"

namespace nepi {

namespace {
constexpr int kPromptDelayMs = 1000;
}

void TitleSceneStart(Game& game) {
  TitleScene& t = game.title;
  EnsureGraph(t.logo_graph, "graphic/logo.png");
  EnsureGraph(t.prompt_graph, "graphic/starnepi.png");
  EnsureSound(t.prompt_sound, "sound/nepi.wav");
  SetSoundVolume(255, t.prompt_sound);
  StartTune("sound/open.pttune");
  t.title_start = game.frame_start;
  t.prompt_sound_played = 0;
  game.scene_state = kStateTitle;
}

void TitleSceneFrame(Game& game) {
  TitleScene& t = game.title;
  DrawRectangle(0, 0, kScreenWidth, kScreenHeight, game.black, 1);
  DrawGraphStretched(128, 16, 480, 240, t.logo_graph, 1);
  if (MsSince(t.title_start, game.frame_start) >= kPromptDelayMs) {
    DrawGraphStretched(272, 288, 368, 320, t.prompt_graph, 1);
    if (t.prompt_sound_played == 0) {
      PlaySoundHandle(t.prompt_sound, 1, 1);
      t.prompt_sound_played = 1;
    }
  }
  DrawFormattedText(615, 459, game.white, "%d", game.displayed_fps);
  DrawGraphStretched(game.mouse_x - 16, game.mouse_y - 16, game.mouse_x + 16, game.mouse_y + 16,
                     game.cursor_graph, 1);
  PresentScreen();
  // The button being held starts the round, not a release: a button still held from the last
  // click of a round starts the next one as soon as the title shows.
  if (game.buttons & kMouseLeft) {
    game.scene_state = kStatePlayStart;
    pxtone_Tune_Stop();
    pxtone_Tune_Release();
  }
}

}  // namespace nepi
