// The file layer's speed on one ~4 MB mix of the data games ship (text, 16-bit pixels, binary
// records, already-compressed bytes):
//   - DecompressBlock against zlib's inflate and LZ4's safe decoder (MB/s of output);
//   - the compressed size against zlib level 6 (and LZ4), as counters of BM_CompressedSizes;
//   - a cached threaded sequential read against a plain (direct) read of the same file;
//   - opening a file in a plain folder through the file layer against the system's open + fstat.
// The decoders are timed in CPU time, which other work on a shared machine disturbs least; the
// reads in real time, since the threaded read's work happens on the file's own thread.
// Run: build/bin/bench_file
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "archive_builder.h"
#include "engine/file/decompress.h"
#include "engine/file/file.h"

namespace {

std::string MakeMixedData() {
  std::mt19937 rng(12345);
  std::string out;
  // 1 MB of text: sentences from a small vocabulary.
  const char* words[] = {"the",   "player", "target", "score",  "level", "round", "sound",
                         "image", "mouse",  "button", "window", "frame", "time",  "damage",
                         "start", "over",   "and",    "of",     "to",    "in",    "is",
                         "a",     "with",   "on",     "for",    "graph"};
  while (out.size() < (1u << 20)) {
    out += words[rng() % 26];
    out += rng() % 9 == 0 ? ".\n" : " ";
  }
  // 1 MB of 16-bit pixels: flat areas, gradients and some noise, 256 pixels a row.
  for (int y = 0; y < 2048; ++y)
    for (int x = 0; x < 256; ++x) {
      uint16_t p = (x / 32 + y / 64) % 3 == 0
                       ? 0xF81F
                       : static_cast<uint16_t>((x >> 3) << 11 | (y & 63) << 5 | (x + y) % 32);
      if (rng() % 16 == 0) p ^= rng() & 0x0821;
      out += static_cast<char>(p & 0xFF);
      out += static_cast<char>(p >> 8);
    }
  // 1 MB of records: ids counting up, small values, floats.
  for (uint32_t id = 0; out.size() < (3u << 20); ++id) {
    float f = static_cast<float>(id % 100) * 0.25f;
    uint32_t fields[4] = {id, id % 7, static_cast<uint32_t>(rng() % 300), 0};
    std::memcpy(&fields[3], &f, 4);
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
  }
  // 1 MB of bytes that no compressor shrinks (already-compressed sound and images).
  while (out.size() < (4u << 20)) out += static_cast<char>(rng());
  return out;
}

const std::string& Data() {
  static const std::string data = MakeMixedData();
  return data;
}

const std::string& KraBlock() {
  static const std::string block = kra::CompressBlock(Data());
  return block;
}

const std::string& ZlibStream() {
  static const std::string stream = [] {
    uLongf size = compressBound(Data().size());
    std::string s(size, '\0');
    compress2(reinterpret_cast<Bytef*>(s.data()), &size,
              reinterpret_cast<const Bytef*>(Data().data()), Data().size(), 6);
    s.resize(size);
    return s;
  }();
  return stream;
}

const std::string& Lz4Stream() {
  static const std::string stream = [] {
    std::string s(LZ4_compressBound(static_cast<int>(Data().size())), '\0');
    int n = LZ4_compress_default(Data().data(), s.data(), static_cast<int>(Data().size()),
                                 static_cast<int>(s.size()));
    s.resize(n);
    return s;
  }();
  return stream;
}

// Times `decode` (which fills `out` and returns the bytes it produced) and checks its output.
template <typename Decode>
void TimeDecoder(benchmark::State& state, Decode decode) {
  std::string out(Data().size(), '\0');
  for (auto _ : state) {
    int64_t n = decode(out.data(), out.size());
    benchmark::DoNotOptimize(n);
    if (n != static_cast<int64_t>(out.size())) state.SkipWithError("did not decode");
  }
  if (out != Data()) state.SkipWithError("wrong bytes");
  state.SetBytesProcessed(state.iterations() * Data().size());
}

void BM_DecompressBlock(benchmark::State& state) {
  TimeDecoder(state, [](char* out, size_t size) {
    return temlo::DecompressBlock(KraBlock().data(), KraBlock().size(), out, size);
  });
}
BENCHMARK(BM_DecompressBlock)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
  TimeDecoder(state, [](char* out, size_t size) -> int64_t {
    uLongf got = size;
    int r = uncompress(reinterpret_cast<Bytef*>(out), &got,
                       reinterpret_cast<const Bytef*>(ZlibStream().data()), ZlibStream().size());
    return r == Z_OK ? static_cast<int64_t>(got) : -1;
  });
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

void BM_Lz4DecompressSafe(benchmark::State& state) {
  TimeDecoder(state, [](char* out, size_t size) -> int64_t {
    return LZ4_decompress_safe(Lz4Stream().data(), out, static_cast<int>(Lz4Stream().size()),
                               static_cast<int>(size));
  });
}
BENCHMARK(BM_Lz4DecompressSafe)->Unit(benchmark::kMillisecond);

// Compressed size as a share of the original (lower is better), for the three schemes; the time
// is the kra tool's compression.
void BM_CompressedSizes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kra::CompressBlock(Data()));
  double size = static_cast<double>(Data().size());
  state.counters["kra"] = KraBlock().size() / size;
  state.counters["zlib6"] = ZlibStream().size() / size;
  state.counters["lz4"] = Lz4Stream().size() / size;
  state.SetBytesProcessed(state.iterations() * Data().size());
}
BENCHMARK(BM_CompressedSizes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The mixed data as a file in the temporary folder.
const std::string& DataFile() {
  static const std::string path = [] {
    char name[] = "/tmp/temlo-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      if (write(fd, Data().data(), Data().size()) != static_cast<ssize_t>(Data().size()))
        std::fprintf(stderr, "cannot write %s\n", name);
      close(fd);
    }
    return std::string(name);
  }();
  // Registered once the path is made, so that it runs before the path is destroyed.
  static const bool removed_at_exit = std::atexit([] { unlink(DataFile().c_str()); }) == 0;
  (void)removed_at_exit;
  return path;
}

// Reads the whole file front to back in chunks of range(0) bytes, again and again.
void SequentialRead(benchmark::State& state, int use_cache) {
  temlo::FileHandle h = temlo::FileOpen(DataFile().c_str(), use_cache, 1, 0);
  if (!h) {
    state.SkipWithError("cannot open the file");
    return;
  }
  std::string buffer(state.range(0), '\0');
  for (auto _ : state) {
    temlo::FileSeek(h, 0, 0);
    size_t total = 0;
    while (size_t n = temlo::FileRead(buffer.data(), 1, buffer.size(), h)) total += n;
    if (total != Data().size()) state.SkipWithError("short read");
  }
  temlo::FileClose(h);
  state.SetBytesProcessed(state.iterations() * Data().size());
}

void BM_PlainRead(benchmark::State& state) { SequentialRead(state, 0); }
void BM_CachedThreadedRead(benchmark::State& state) { SequentialRead(state, 1); }
// Chunks of 16 KB to 1 MB, timed by the clock on the wall.
void ReadChunks(benchmark::internal::Benchmark* b) {
  for (int chunk : {16 << 10, 64 << 10, 256 << 10, 1 << 20}) b->Arg(chunk);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_PlainRead)->Apply(ReadChunks);
BENCHMARK(BM_CachedThreadedRead)->Apply(ReadChunks);

// A game's folder for the open benchmarks: <tmp>/temlo-bench-XXXXXX/game/graphic/mouse.png. The
// benchmarks run in the game folder and open "graphic/mouse.png", as games name their files.
const std::string& GameFolder() {
  static const std::string game = [] {
    char name[] = "/tmp/temlo-bench-XXXXXX";
    std::string root = mkdtemp(name) ? name : "";
    std::string folder = root + "/game";
    if (root.empty() || mkdir(folder.c_str(), 0755) != 0 ||
        mkdir((folder + "/graphic").c_str(), 0755) != 0)
      std::fprintf(stderr, "cannot make %s\n", folder.c_str());
    if (FILE* f = std::fopen((folder + "/graphic/mouse.png").c_str(), "wb")) {
      std::fputs("a picture", f);
      std::fclose(f);
    }
    return folder;
  }();
  static const bool removed_at_exit = std::atexit([] {
                                        const std::string& g = GameFolder();
                                        unlink((g + "/graphic/mouse.png").c_str());
                                        rmdir((g + "/graphic").c_str());
                                        rmdir(g.c_str());
                                        rmdir(g.substr(0, g.rfind('/')).c_str());
                                      }) == 0;
  (void)removed_at_exit;
  return game;
}

// Runs a benchmark in the game folder.
class InGameFolder {
 public:
  InGameFolder() {
    if (!getcwd(previous_, sizeof previous_) || chdir(GameFolder().c_str()) != 0)
      std::fprintf(stderr, "cannot enter %s\n", GameFolder().c_str());
  }
  ~InGameFolder() {
    if (chdir(previous_) != 0) std::fprintf(stderr, "cannot go back to %s\n", previous_);
  }

 private:
  char previous_[4096] = {};
};

constexpr const char* kGameFile = "graphic/mouse.png";

// FileOpen and FileClose of a file in a plain folder through the installed (archive-aware) table:
// the folders from the root down looked at for archives standing in for them, then the plain
// file opened.
void BM_OpenFileInPlainFolder(benchmark::State& state) {
  InGameFolder here;
  for (auto _ : state) {
    temlo::FileHandle h = temlo::FileOpen(kGameFile);
    if (!h) {
      state.SkipWithError("cannot open the file");
      break;
    }
    temlo::FileClose(h);
  }
}
BENCHMARK(BM_OpenFileInPlainFolder)->Unit(benchmark::kMicrosecond);

// The system's own: open, fstat and close of the same path.
void BM_OpenAndFstat(benchmark::State& state) {
  InGameFolder here;
  for (auto _ : state) {
    int fd = open(kGameFile, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    benchmark::DoNotOptimize(st.st_size);
    close(fd);
  }
}
BENCHMARK(BM_OpenAndFstat)->Unit(benchmark::kMicrosecond);

// One empty request handed to a waiting thread and handed back, the way a threaded file hands
// over the reads its cache cannot serve (one lock, a request flag and a done flag, each waited
// for on its own condition variable): what such a request costs beyond its work.
void BM_EventHandOver(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable to_thread, to_caller;
  bool requested = false, done = true, stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      to_thread.wait(held, [&] { return requested; });
      requested = false;
      done = true;
      to_caller.notify_all();
      if (stop) return;
    }
  });
  auto hand_over = [&](bool last) {
    std::unique_lock<std::mutex> held(lock);
    to_caller.wait(held, [&] { return done; });
    stop = last;
    done = false;
    requested = true;
    to_thread.notify_one();
    to_caller.wait(held, [&] { return done; });
  };
  for (auto _ : state) hand_over(false);
  hand_over(true);
  worker.join();
}
BENCHMARK(BM_EventHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
