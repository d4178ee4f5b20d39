// The engine's log, Log.txt in the folder that was current when the engine started.
//
// Every line is stamped with the milliseconds since the log started ("%d:") and indented by one
// tab per nesting level of the start-up and shutdown steps, so the file reads as a tree of steps.
// Text is Windows-932 and written as bytes; a line feed becomes CR LF. The file is opened and
// closed for every call, so the log is complete on disk even if the process dies right after.
// Before the first start-up (no start folder yet) everything written is dropped.
#pragma once

#include <cstddef>
#include <string_view>

#include <cstdint>

#include "temlo/log.h"  // LogWrite, LogWriteFormat, LogIndent, LogUnindent

namespace temlo {

constexpr int kLogStartFolderSize = 256;

// The clock of the line stamps (milliseconds, all 32 bits). The engine's start-up sets the
// platform's clock before it starts the log; until then a monotonic clock of the machine.
void SetLogClock(uint32_t (*now_ms)());

// Deletes and re-creates Log.txt in the current directory; indent 0, start of line, start time
// now. Returns 1.
int StartLog();

// The start folder that the log file lives in (Windows-932, at most 255 bytes; longer is cut).
void SetLogStartFolder(const char* folder);
const char* GetLogStartFolder();

// The text LogWrite writes for `text`: each line feed not preceded by a carriage return becomes
// CR LF; trail bytes of two-byte characters are stepped over; from the first line feed that
// already has its CR, the rest is copied unchanged. Exposed for tests.
size_t ConvertLineEnds(std::string_view text, char* out);

// Sends a copy of a text to the debugger output channel: standard error when TEMLO_DEBUG_OUTPUT
// is set in the environment, else nowhere.
void DebugOutput(std::string_view text);

}  // namespace temlo
