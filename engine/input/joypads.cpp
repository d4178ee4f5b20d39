// Game controllers: found and opened at input start-up, logged one by one, released at shutdown.
// The game reads none of them; an opened controller is kept with its names and whether it can
// vibrate.
#include <cstring>

#include "engine/core/log.h"
#include "engine/input/input.h"

namespace temlo {

void OpenPads() {
  LogWrite("ジョイパッドの初期化... \n");
  const int attached = platform::CountPads();
  for (int i = 0; i < attached && g_input.pad_count < kMaxPads; ++i) {
    LogWrite("入力装置を見つけました\n");
    platform::PadInfo info{};
    void* device = platform::OpenPad(i, &info);
    if (!device) {
      LogWrite("入力装置の取得に失敗しました\n");
      continue;
    }
    LogIndent();
    LogWriteFormat("デバイスの登録名:%s", info.name);
    LogWriteFormat("デバイスの製品登録名:%s", info.product);
    LogUnindent();
    if (!info.is_controller) {
      LogWrite("ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
      platform::ClosePad(device);
      continue;
    }
    // A controller's axes already come scaled, with the same range and dead zone on every
    // controller; cooperation and notification need no setting.
    Pad& pad = g_input.pads[g_input.pad_count++];
    pad.device = device;
    std::memcpy(pad.name, info.name, sizeof pad.name);
    std::memcpy(pad.product, info.product, sizeof pad.product);
    pad.has_effects = info.has_rumble;
    if (!pad.has_effects) LogWrite("周期的エフェクトの作成に失敗しました。\n");
    LogWrite("ジョイパッドの追加は正常に終了しました\n");
  }
  LogWrite("ジョイパッドの初期化は正常に終了しました\n");
}

int CountAttachedPads() {
  const int attached = platform::CountPads();
  platform::EndPads();
  return attached < kMaxPads ? attached : kMaxPads;
}

void ReleasePads() {
  for (int i = 0; i < g_input.pad_count; ++i) platform::ClosePad(g_input.pads[i].device);
  std::memset(g_input.pads, 0, sizeof g_input.pads);
  g_input.pad_count = 0;
  platform::EndPads();
}

}  // namespace temlo
