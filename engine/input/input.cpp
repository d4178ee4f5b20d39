// Input start-up and shutdown: the input object, the mouse and keyboard devices, the game
// controllers, the fall-back when no input object can be had, and re-acquiring the devices when
// the window becomes active again.
//
// On our platform layer a device is a record of whether it is acquired: giving it its data format,
// its cooperative level, its buffer size and its change notification cannot fail, and neither can
// acquiring it, so the only way a device cannot be opened is that its record cannot be allocated.
#include "engine/input/input.h"

#include <cerrno>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/engine_state.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"
#include "engine/core/log.h"

namespace temlo {

InputState g_input;

namespace {

template <typename T>
T* NewRecord() {
  return static_cast<T*>(TEMLO_ALLOC_ZEROED(sizeof(T)));
}

// Obtains an input object of the given version, logging as it goes; null when none is had.
InputObject* ObtainObject(int version) {
  InputObject* object = NewRecord<InputObject>();
  if (!object) return nullptr;
  LogWrite("成功\n");
  LogIndent();
  LogWrite("引き続き初期化処理... ");
  object->version = version;
  LogWrite("初期化成功\n");
  LogUnindent();
  return object;
}

// Opens a device; a device that cannot be opened ends the program.
InputDevice* OpenDevice(const char* failure) {
  InputDevice* device = NewRecord<InputDevice>();
  if (!device) FatalError(failure);
  return device;
}

// Acquiring the keyboard makes its next read a fresh one, as a device reports its whole state
// when it is taken again.
void Acquire(InputDevice* device) {
  device->acquired = true;
  if (device == g_input.keyboard) g_input.key_event = true;
}

void CloseDevice(InputDevice*& device) {
  TEMLO_FREE(device);
  device = nullptr;
}

// Pad 1 also answers to keys: its directions to the numeric pad and the arrow keys, its buttons
// 1 to 10 to Z, X, C, A, S, D, Q, W, Escape and Space.
void AssignPadKeys() {
  for (auto& pad : g_input.pad_keys)
    for (auto& pair : pad) pair[0] = pair[1] = -1;
  static constexpr int kDirections[4][2] = {
      {0x50, 0xD0}, {0x4B, 0xCB}, {0x4D, 0xCD}, {0x48, 0xC8}};  // down, left, right, up
  static constexpr int kButtons[10] = {0x2C, 0x2D, 0x2E, 0x1E, 0x1F, 0x20, 0x10, 0x11, 0x01, 0x39};
  int slot = 0;
  for (const auto& keys : kDirections) {
    g_input.pad_keys[0][slot][0] = keys[0];
    g_input.pad_keys[0][slot][1] = keys[1];
    ++slot;
  }
  for (int key : kButtons) g_input.pad_keys[0][slot++][0] = key;
}

// No input object: the window system's key state serves the keyboard and the mouse.
void StartFallback() {
  LogIndent();
  LogWriteFormat("パッドの数は %d 個です\n", CountAttachedPads());
  LogUnindent();
  g_input.not_used = true;
  LogWrite("入力関連の初期化をしました\n");
}

}  // namespace

bool InputStarted() { return g_input.object != nullptr || g_input.not_used; }

int InitInput() {
  if (InputStarted()) return 0;
  const int no_direct_input = g_input.no_direct_input;
  g_input = InputState{};
  g_input.no_direct_input = no_direct_input;

  LogWrite("DirectInput関係初期化処理\n");
  LogIndent();
  LogWrite("DirectInput7 の取得中... ");
  g_input.object = ObtainObject(0x0700);
  if (!g_input.object) {
    LogWrite("取得に失敗。\n");
    LogWriteFormat("エラーコード 0x%x\n", ENOMEM);
    LogWrite("DirectInput8 の取得を試みます...");
    g_input.object = ObtainObject(0x0800);
    if (g_input.object) {
      g_input.version8 = 1;
    } else {
      LogWrite("取得に失敗。");
    }
  }

  if (!g_input.object) {
    LogWrite("DirectInput を使用しません。\n");
    LogUnindent();
    g_input.no_direct_input = 1;
    StartFallback();
  } else {
    if (g_engine.main_window) platform::RaiseMainWindow();
    PumpMessagesUnlocked();
    OpenPads();

    LogWrite("マウスデバイスの初期化... ");
    g_input.mouse = OpenDevice("マウスデバイスの取得に失敗しました");
    LogWrite("初期化成功\n");

    LogWrite("キーボードデバイスの初期化... ");
    g_input.keyboard = OpenDevice("キーボードデバイスの取得に失敗しました");
    // Its change notification is OnKeyboardMessage.
    g_input.keyboard->acquired = true;
    LogWrite("初期化成功\n");
    g_input.last_key_refresh = platform::TimeMs();

    LogUnindent();
    LogWrite("DirectInput 関連の初期化は正常に終了しました\n");
  }
  AssignPadKeys();
  return 0;
}

int EndInput() {
  if (g_input.not_used) {
    LogWrite("入力関連の終了処理... 完了\n");
    g_input.not_used = false;
    return 0;
  }
  if (!g_input.object) return 0;
  LogWrite("DirectInput 関連の終了処理... 完了\n");
  ReleasePads();
  CloseDevice(g_input.keyboard);
  g_input.key_event = false;
  CloseDevice(g_input.mouse);
  TEMLO_FREE(g_input.object);
  g_input.object = nullptr;
  return 0;
}

void ReacquireInput() {
  // The controllers are not acquired on our platform layer. The keyboard is let go and taken
  // again, so that keys that changed while the window was in the background are read afresh.
  if (!g_input.object || !g_input.keyboard) return;
  g_input.keyboard->acquired = false;
  Acquire(g_input.keyboard);
}

void OnKeyboardMessage() {
  if (g_input.keyboard) g_input.key_event = true;
}

void ReadKeyboardState(uint8_t out[platform::kKeyCount]) {
  if (!g_input.keyboard->acquired) Acquire(g_input.keyboard);
  platform::GetKeyState(out);
}

int ReadMouseButtons() {
  // The mouse is first acquired by its first read.
  if (!g_input.mouse->acquired) Acquire(g_input.mouse);
  return platform::GetMouseButtons() & 0xFF;
}

}  // namespace temlo
