// The engine's spine, inside view: the settings a program makes before start-up, the engine-wide
// state of start-up, window and message pump, and the pieces the start-up and shutdown steps are
// made of. The public operations are in temlo.h ("Start-up, window and message pump").
//
// Files: engine.cpp (InitEngine, EndEngine and their step lists), window.cpp (window start-up and
// shutdown, the window procedure, window mode, cursor), message_pump.cpp (PumpMessages, the
// inactive pause, the engine's message queue), time_base.cpp (clocks, timer accuracy test),
// system_info.cpp (the machine in the log), engine_lock.cpp, fatal.cpp, clipboard.cpp.
#pragma once

#include <thread>

#include "engine/core/engine_state.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"

namespace temlo {

constexpr const char* kDefaultClassName = "R123987A";
constexpr const char* kDefaultCaption = "Temlo";
constexpr int kMessageBatch = 5;            // messages one PumpMessages call dispatches at most


// --- message_pump.cpp ---
// One message pump without the engine lock (the body of PumpMessages): 0 while running, -1 once
// quitting. Start-up installs it as the pump the layers below call (PumpMessagesUnlocked).
int PumpWindowMessages();
// Appends a message to the engine's queue (PostMessage); false when the queue is full.
bool PostEngineMessage(const platform::Message& message);
// Forgets every queued message (window start-up).
void ClearEngineMessages();
int PendingEngineMessages();
// Copies the waiting messages, oldest first, at most `max`; returns how many. For tests.
int CopyEngineMessages(platform::Message* out, int max);
// Messages dispatched since the process started; for tests of the batch limit.
long DispatchedMessageCount();

// --- window.cpp ---
int StartWindow();
void EndWindow();
// The window procedure: handles one dispatched message.
void HandleWindowMessage(const platform::Message& message);
// Sizes the window so that its client area is the screen size times the window size rate.
// Start-up installs it as FitWindowToClient for the layers below.
void FitWindowToScreen();
// Puts the window into the style of the current window mode (the mode change, when it goes back
// to the window mode it came from).
void ApplyWindowStyle();
// The client rectangle for the screen size, centred on the desktop (windowed mode).
platform::Rect CentredClientRect();

// --- screen_mode.cpp ---
// Graphics with the font system: start (0, or -1 when no render device can run) and end.
int StartGraphicsWithFonts();
int EndGraphicsWithFonts();
// The mode change with the current values, forced (ChangeWindowMode after start-up, device
// re-creation). When the window mode changed too, previous_windowed is the one it came from
// (else -1): a mode that cannot start is then given up for the previous screen mode in the
// previous window mode. 0 or -1.
int ResetScreenMode(int previous_windowed = -1);

// --- device_recreation.cpp ---
// Device re-creation (a lost device; tests force it): every graph's textures are released, the
// device is released and created again, the textures are created again (empty), the draw target
// and the device states are applied again, the target is cleared and presented twice, the restore
// function runs (RestoreGraphsFromFiles by default) and the fonts' caches are rebuilt. In software
// mode graphs keep their pixels. 0, or -1 when no device could be created again.
int RecreateRenderDevice();

// --- engine.cpp ---
// The shutdown steps of EndEngine, without the lock (FatalError runs them too). They do nothing
// when the engine is not started, unless they undo a start-up that failed part-way.
void RunShutdownSteps(bool after_failed_start);

// --- time_base.cpp ---
// Starts the time base: timer period, then the accuracy test when the counter exists.
void StartTimeBase();
void EndTimeBase();

// --- system_info.cpp ---
void LogSystemInfo();

}  // namespace temlo
