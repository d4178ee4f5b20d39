// Facts about the machine for the start-up report: operating system version, physical memory,
// the processor's identification and cycle counter, and the locale's code page. The same on
// every backend: a headless run still runs on this machine.
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define TEMLO_HAVE_CPUID 1
#endif

namespace temlo::platform {

void GetOsVersion(OsVersion* out) {
  *out = OsVersion{};
  utsname u;
  if (uname(&u) != 0) {
    std::snprintf(out->name, sizeof out->name, "Linux");
    return;
  }
  // The release reads "major.minor.patch-rest": name and version from the first two numbers, the
  // patch level as the build, the kernel's own build text as the extra description.
  int major = 0, minor = 0, patch = 0;
  std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
  std::snprintf(out->name, sizeof out->name, "%.40s %d.%d", u.sysname, major, minor);
  out->build = patch;
  std::snprintf(out->extra, sizeof out->extra, "%s", u.version);
}

void GetMemoryStatus(uint64_t* total, uint64_t* available) {
  *total = 0;
  *available = 0;
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    *total = static_cast<uint64_t>(si.totalram) * si.mem_unit;
    *available = static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
  }
  // The kernel's own estimate of what programs can still get, where it gives one.
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kb;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        *available = kb * 1024ull;
        break;
      }
    }
    std::fclose(f);
  }
}

void GetCpuFacts(CpuFacts* out) {
  *out = CpuFacts{};
#ifdef TEMLO_HAVE_CPUID
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) == 0) return;
  out->has_cpuid = 1;
  __cpuid(0, a, b, c, d);
  std::memcpy(out->vendor + 0, &b, 4);
  std::memcpy(out->vendor + 4, &d, 4);
  std::memcpy(out->vendor + 8, &c, 4);
  out->vendor[12] = '\0';
  if (a >= 1) {
    __cpuid(1, a, b, c, d);
    out->has_tsc = (d >> 4) & 1;
    out->mmx = (d >> 23) & 1;
    out->sse = (d >> 25) & 1;
    out->sse2 = (d >> 26) & 1;
  }
  if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
    unsigned regs[12];
    for (unsigned leaf = 0; leaf < 3; ++leaf)
      __cpuid(0x80000002 + leaf, regs[leaf * 4], regs[leaf * 4 + 1], regs[leaf * 4 + 2],
              regs[leaf * 4 + 3]);
    std::memcpy(out->brand, regs, 48);
    out->brand[48] = '\0';
  }
#endif
}

uint64_t ReadCycleCounter() {
#ifdef TEMLO_HAVE_CPUID
  return __rdtsc();
#else
  return 0;
#endif
}

int OemCodePage() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::strncmp(v, "ko", 2) == 0 ? 949 : 932;
  }
  return 932;
}

}  // namespace temlo::platform
