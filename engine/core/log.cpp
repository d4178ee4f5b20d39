// Log file: Log.txt in the start folder, one open-append-close cycle per call.
#include "engine/core/log.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/alloc.h"
#include "engine/core/cp932.h"
#include "engine/core/encoding.h"

namespace temlo {
namespace {

constexpr const char* kLogFileName = "Log.txt";

// Engine-wide log state. The log has no lock: each call is one complete open-append-close cycle,
// so lines of different threads interleave only at call boundaries.
struct LogState {
  char start_folder[kLogStartFolderSize];  // empty until the engine first starts: log is silent
  uint32_t start_time;                     // platform ms (all 32 bits) when the log started
  int indent;                              // tabs in front of each new line, never below 0
  int mid_line;                            // 1 when the last text did not end with a line feed
};
LogState g_log;

uint32_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}
uint32_t (*g_log_clock)() = MonotonicMs;

// The allocator's report (leaks at shutdown, the dump when memory runs out) is written here.
[[maybe_unused]] const bool g_reports_to_log = (SetAllocationReportWriter(LogWrite), true);

std::string LogPath() {
  std::string path = g_log.start_folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '/';
  path += kLogFileName;
  return ToNativePath(path);
}

}  // namespace

void SetLogClock(uint32_t (*now_ms)()) { g_log_clock = now_ms ? now_ms : MonotonicMs; }

void SetLogStartFolder(const char* folder) {
  std::snprintf(g_log.start_folder, sizeof g_log.start_folder, "%s", folder ? folder : "");
}

const char* GetLogStartFolder() { return g_log.start_folder; }

void DebugOutput(std::string_view text) {
  static const bool enabled = std::getenv("TEMLO_DEBUG_OUTPUT") != nullptr;
  if (enabled && !text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
}

size_t ConvertLineEnds(std::string_view text, char* out) {
  size_t o = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsCp932LeadByte(c) && i + 1 < text.size()) {
      out[o++] = text[i];
      out[o++] = text[++i];
      continue;
    }
    if (c == '\n') {
      if (i > 0 && text[i - 1] == '\r') {
        // Line ends are already CR LF from here on: copy the rest as it stands.
        std::memcpy(out + o, text.data() + i, text.size() - i);
        return o + (text.size() - i);
      }
      out[o++] = '\r';
    }
    out[o++] = text[i];
  }
  return o;
}

int StartLog() {
  std::string path = ToNativePath(kLogFileName);
  std::remove(path.c_str());
  if (std::FILE* f = std::fopen(path.c_str(), "wbx")) std::fclose(f);
  g_log.indent = 0;
  g_log.mid_line = 0;
  g_log.start_time = g_log_clock();
  return 1;
}

}  // namespace temlo

using namespace temlo;

int LogWrite(const char* text) {
  if (!text) return -1;
  std::string_view in(text);

  // Short texts convert in a local buffer, longer ones in a working buffer from the engine
  // allocator (a line feed can at most double the length).
  char local[512];
  char* out = local;
  if (in.size() > 255) {
    out = static_cast<char*>(TrackedAlloc(in.size() * 2, nullptr, -1));
    if (!out) return -1;  // the line cannot be written: dropped silently
  }
  size_t n = ConvertLineEnds(in, out);

  if (g_log.start_folder[0] != '\0') {
    if (std::FILE* f = std::fopen(LogPath().c_str(), "ab")) {
      if (!g_log.mid_line) {
        std::fprintf(f, "%d:", static_cast<int>(g_log_clock() - g_log.start_time));
        if (g_log.indent > 0) {
          std::string tabs(g_log.indent, '\t');
          std::fwrite(tabs.data(), 1, tabs.size(), f);
          DebugOutput(tabs);
        }
      }
      std::fwrite(out, 1, n, f);
      DebugOutput(std::string_view(out, n));
      g_log.mid_line = (n == 0 || out[n - 1] != '\n') ? 1 : 0;
      std::fclose(f);
    }
  }
  if (out != local) TrackedFree(out);
  return -1;
}

int LogWriteFormat(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int len = std::vsnprintf(buffer, sizeof buffer - 1, format, args);
  va_end(args);
  if (len < 0) len = 0;
  if (len > static_cast<int>(sizeof buffer) - 2) len = sizeof buffer - 2;
  buffer[len] = '\n';
  buffer[len + 1] = '\0';
  return LogWrite(buffer);
}

int LogIndent() {
  ++g_log.indent;
  return 0;
}

int LogUnindent() {
  if (g_log.indent > 0) --g_log.indent;
  return 0;
}
