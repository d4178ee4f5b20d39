// TEMLO: the log. Included by temlo.h; a file that only logs may include this header alone.
//
// The engine writes its progress and failures to Log.txt in the folder that was current when
// InitEngine ran; a program may add its own lines. Text is Windows-932.
#pragma once

// Appends text to the log (a line feed is written as CR LF). Always returns -1, so that a failing
// operation can log and fail in one step: `return LogWrite("...\n");`.
int LogWrite(const char* text);
// printf-style into a 1024-byte buffer, plus one line feed. Returns -1.
int LogWriteFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One more / one less tab in front of each new line.
int LogIndent();
int LogUnindent();
