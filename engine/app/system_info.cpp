// The description of the machine that start-up writes to the log: engine version, operating
// system, processor features and speed.
#include <cstdio>

#include "engine/app/engine.h"
#include "engine/core/log.h"

namespace temlo {
namespace {

constexpr const char* kEngineVersion = "3.00f";
// The system version code other parts test: Linux counts as the newest system the engine knows.
constexpr int kOsCodeNewest = 0x109;

void LogOs() {
  LogWrite("ＯＳ  ");
  platform::OsVersion v;
  platform::GetOsVersion(&v);
  char text[320];
  std::snprintf(text, sizeof text, "%s ( Build %d %s )", v.name, v.build, v.extra);
  LogWriteFormat("%s", text);
  g_engine.os_code = kOsCodeNewest;
}

void LogCpu() {
  platform::CpuFacts cpu;
  platform::GetCpuFacts(&cpu);
  if (!cpu.has_cpuid) {
    g_engine.cpu_level = 0;
  } else if (cpu.mmx && cpu.sse && cpu.sse2) {
    g_engine.cpu_level = 5;
  } else if (cpu.mmx && cpu.sse) {
    g_engine.cpu_level = 4;
  } else if (cpu.mmx) {
    g_engine.cpu_level = 3;
  } else {
    g_engine.cpu_level = 1;
  }

  // Speed: cycles counted over 100 ms of busy waiting.
  if (cpu.has_cpuid && cpu.has_tsc) {
    uint64_t before = platform::ReadCycleCounter();
    platform::BusyWaitMs(100);
    uint64_t cycles = platform::ReadCycleCounter() - before;
    g_engine.cpu_mhz = static_cast<int>(static_cast<double>(cycles) * 0.00001);
    LogWriteFormat("ＣＰＵ動作速度：大体%.2fGHz", g_engine.cpu_mhz * 0.001);
  }

  switch (g_engine.cpu_level) {
    case 0:
      LogWrite("ＣＰＵＩＤ命令は使えません\n");
      return;
    case 1:
      LogWrite("ＭＭＸは使えません\n");
      break;
    default:
      LogWrite("ＭＭＸ命令を使用します\n");
      if (g_engine.cpu_level >= 4) LogWrite("ＳＳＥ命令が使用可能です\n");
      if (g_engine.cpu_level >= 5) LogWrite("ＳＳＥ２命令が使用可能です\n");
      break;
  }
  LogWrite("ＣＰＵベンダ：");
  LogWrite(cpu.vendor);
  LogWrite("\n");
  if (cpu.brand[0]) LogWriteFormat("ＣＰＵ名：%s", cpu.brand);
}

}  // namespace

void LogSystemInfo() {
  LogWrite("システムの情報を出力します\n");
  LogIndent();
  char version[64];
  std::snprintf(version, sizeof version, "ＴＥＭＬＯ Ver%s\n", kEngineVersion);
  LogWrite(version);
  LogOs();
  LogCpu();
  LogUnindent();
}

}  // namespace temlo
