// A whole game's assets loaded into graphs and sounds: 200 PNG sprites (a third with "_a" alpha
// companions, a third keyed by the transparent color), 10 JPEG backgrounds, 30 WAV effects and
// 3 Ogg Vorbis tunes (game_assets.h), in software mode (16- and 32-bit screens) and in hardware
// mode (OpenGL on SDL's offscreen driver: EGL on Mesa llvmpipe), by the engine from a plain
// folder, from compressed and from stored KRA archives of the same files, and by SDL2_image and
// SDL2_mixer from the folder, in one run.
//
// What each side does per file:
//   engine  LoadGraphFile (decode, the "_a" companion looked for beside every image, conversion
//           into the graph's layout, texture upload or MEMIMG); LoadSoundFile with 3 play buffers
//           for the effects (the whole file decoded into memory); the tunes with create-sound
//           type 3 (streamed from their file: opened and the first 4 seconds decoded).
//   SDL2    IMG_Load (plus the companion, its gray copied into the alpha of an ARGB8888 copy of
//           the sprite); hardware: SDL_CreateTextureFromSurface (keyed sprites with
//           SDL_SetColorKey first, which that call turns into alpha); software:
//           SDL_ConvertSurfaceFormat into the screen's format (ARGB8888 for sprites with alpha,
//           color key set on keyed ones). Mix_LoadWAV for the effects (whole decode, converted to
//           the device format, which the files already have); Mix_LoadMUS for the tunes (the file
//           opened and its headers read; nothing decoded until it plays).
//
// Cases (real time; counter cpu_ms is the whole process's processor time, rasteriser and file
// threads included, per load):
//   Game/<who>/<mode>/<cache>   the whole game; who: engine_folder, engine_compressed,
//                               engine_stored, sdl_folder; mode: soft16, soft32, hard32;
//                               cache: cold (the files' pages dropped before every load) or warm.
//   Read/<who>/<cache>          every file read whole into memory: the engine's file layer
//                               (archives: reading, descrambling, decompressing), SDL_RWops, and
//                               open/read/close of the C library (os) as the floor.
//   Decompress/engine           the archive's block decompression of every file, in memory.
//   Decode/<who>/<what>         from bytes in memory: images (LoadStandardImage / IMG_Load_RW),
//                               effects and tunes decoded whole (the sound converter /
//                               Mix_LoadWAV_RW).
//   Sounds/<who>/<what>         the effects (whole) or the tunes (streamed) loaded from the
//                               folder as the whole game loads them (warm).
//   Build/<who>/<mode>          graphs / textures / converted surfaces from decoded images:
//                               the conversion and, in hardware mode, the upload.
//
//   SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy build/bin/bench_load
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "engine/core/alloc.h"
#include "engine/file/archive.h"
#include "engine/file/decompress.h"
#include "engine/file/file.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_device.h"
#include "engine/image/image_decode.h"
#include "engine/sound/sound_converter.h"
#include "game_assets.h"
#include "temlo/temlo.h"

namespace {

using load_bench::Asset;
using load_bench::AssetKind;
using load_bench::GameAssets;

constexpr int kWidth = 640, kHeight = 480;

enum class Who { kEngineFolder, kEngineCompressed, kEngineStored, kSdlFolder, kOs };
enum class Mode { kSoft16, kSoft32, kHard32 };

const char* WhoName(Who w) {
  switch (w) {
    case Who::kEngineFolder: return "engine_folder";
    case Who::kEngineCompressed: return "engine_compressed";
    case Who::kEngineStored: return "engine_stored";
    case Who::kSdlFolder: return "sdl_folder";
    case Who::kOs: return "os_folder";
  }
  return "";
}
const char* ModeName(Mode m) { return m == Mode::kSoft16 ? "soft16" : m == Mode::kSoft32 ? "soft32" : "hard32"; }
bool IsEngine(Who w) { return w == Who::kEngineFolder || w == Who::kEngineCompressed || w == Who::kEngineStored; }

// --- The game on disk ------------------------------------------------------------------------------

struct Game {
  load_bench::GameRoots roots;
  std::vector<std::string> folder_files;
  bool cold_possible = false;
};

const Game& TheGame() {
  static const Game game = [] {
    Game g;
    std::string error;
    if (!load_bench::PrepareGame(LOAD_BENCH_DATA_DIR, &g.roots, &error)) {
      std::fprintf(stderr, "bench_load: cannot make the assets: %s\n", error.c_str());
      std::exit(1);
    }
    g.folder_files = load_bench::FolderFiles(g.roots);
    g.cold_possible = load_bench::EvictFromPageCache(g.folder_files);
    return g;
  }();
  return game;
}

const std::string& RootOf(Who w) {
  const Game& g = TheGame();
  return w == Who::kEngineCompressed ? g.roots.compressed : w == Who::kEngineStored ? g.roots.stored : g.roots.folder;
}

// The files on disk a load of `who` reads.
std::vector<std::string> DiskFiles(Who w) {
  if (w == Who::kEngineCompressed || w == Who::kEngineStored) return load_bench::ArchiveFiles(RootOf(w));
  return TheGame().folder_files;
}

std::string PathOf(Who w, const Asset& a, bool companion = false) {
  return RootOf(w) + "/" + a.folder + "/" + (companion ? a.CompanionName() : a.name);
}

// Puts the files in the wanted state before a load; false when a cold load was asked for and the
// pages could not be dropped.
bool SetCache(Who w, bool cold) {
  const std::vector<std::string> files = DiskFiles(w);
  if (cold) return load_bench::EvictFromPageCache(files);
  load_bench::WarmPageCache(files);
  return true;
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times the body between two untimed steps, adding the processor time of the timed part.
class Timer {
 public:
  explicit Timer(benchmark::State& state) : state_(state) {}
  void Start() {
    state_.ResumeTiming();
    cpu_start_ = ProcessCpuMs();
  }
  void Stop() {
    cpu_ms_ += ProcessCpuMs() - cpu_start_;
    state_.PauseTiming();
  }
  void Report() {
    const double n = static_cast<double>(state_.iterations());
    state_.counters["cpu_ms"] = n > 0 ? cpu_ms_ / n : 0.0;
  }

 private:
  benchmark::State& state_;
  double cpu_start_ = 0, cpu_ms_ = 0;
};

// --- The engine ------------------------------------------------------------------------------------

// The engine started on SDL's video driver of the environment, for the mode.
class EngineSession {
 public:
  explicit EngineSession(Mode mode) : hardware_(mode == Mode::kHard32) {
    SetPlatformBackend("sdl");
    // A name of its own for the double-start check, so that engine tests running beside the
    // benchmark neither refuse it nor are refused.
    SetWindowCaption("bench_load");
    SetUseHardware(hardware_ ? 1 : 0);
    ChangeWindowMode(1);
    SetScreenMode(kWidth, kHeight, mode == Mode::kSoft16 ? 16 : 32, 0);
    SetVSyncWait(0);
    ok_ = InitEngine() == 0 && temlo::g_render_device &&
          (temlo::g_render_device->hardware != 0) == hardware_;
  }
  ~EngineSession() { EndEngine(); }
  bool ok() const { return ok_; }
  // Waits until the device has done everything asked of it.
  void Finish() const {
    if (hardware_) glFinish();
  }

 private:
  bool hardware_, ok_ = false;
};

// Loads the whole game through the public operations; the number of files that failed.
int EngineLoadGame(Who who, std::vector<int>* graphs, std::vector<int>* sounds) {
  int failed = 0;
  for (const Asset& a : GameAssets()) {
    const std::string path = PathOf(who, a);
    int handle;
    if (a.IsImage()) {
      handle = LoadGraphFile(path.c_str(), 0);
      graphs->push_back(handle);
    } else {
      SetCreateSoundType(a.kind == AssetKind::kTune ? 3 : 0);
      handle = LoadSoundFile(path.c_str(), a.kind == AssetKind::kTune ? 1 : 3, -1);
      sounds->push_back(handle);
    }
    failed += handle == -1;
  }
  SetCreateSoundType(0);
  return failed;
}

void EngineRelease() {
  FreeAllGraphs();
  DeleteAllSoundHandles();
  temlo::ReleaseUnusedArchives();  // the next load opens its archives again, as a first load does
}

void EngineGame(benchmark::State& state, Who who, Mode mode, bool cold) {
  EngineSession engine(mode);
  if (!engine.ok()) return state.SkipWithError("the engine did not start in this mode");
  Timer timer(state);
  for (auto _ : state) {
    state.PauseTiming();
    if (!SetCache(who, cold)) return state.SkipWithError("the page cache cannot be dropped here");
    std::vector<int> graphs, sounds;
    timer.Start();
    const int failed = EngineLoadGame(who, &graphs, &sounds);
    engine.Finish();
    timer.Stop();
    EngineRelease();
    state.ResumeTiming();
    if (failed) return state.SkipWithError("a file did not load");
  }
  timer.Report();
}

// --- SDL2_image and SDL2_mixer ------------------------------------------------------------------------

class SdlSession {
 public:
  explicit SdlSession(Mode mode) : mode_(mode) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return;
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) return;
    audio_ = true;
    if (mode == Mode::kHard32) {
      SDL_GL_ResetAttributes();
      window_ = SDL_CreateWindow("sdl", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      renderer_ = window_ ? SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED) : nullptr;
      if (!renderer_) return;
    }
    ok_ = true;
  }
  ~SdlSession() {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (audio_) Mix_CloseAudio();
    Mix_Quit();
    IMG_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO);
  }
  bool ok() const { return ok_; }
  Mode mode() const { return mode_; }
  SDL_Renderer* renderer() const { return renderer_; }
  void Finish() const {
    if (!renderer_) return;
    SDL_RenderFlush(renderer_);
    glFinish();
  }

 private:
  Mode mode_;
  bool ok_ = false, audio_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

// What a load made: textures (hardware) or converted surfaces (software), sounds.
struct SdlLoaded {
  std::vector<SDL_Texture*> textures;
  std::vector<SDL_Surface*> surfaces;
  std::vector<Mix_Chunk*> chunks;
  std::vector<Mix_Music*> music;
  ~SdlLoaded() {
    for (SDL_Texture* t : textures) SDL_DestroyTexture(t);
    for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
    for (Mix_Chunk* c : chunks) Mix_FreeChunk(c);
    for (Mix_Music* m : music) Mix_FreeMusic(m);
  }
};

// An ARGB8888 copy of the sprite with the companion's gray as its alpha; none on failure.
SDL_Surface* WithCompanionAlpha(SDL_Surface* sprite, SDL_Surface* companion) {
  SDL_Surface* out = SDL_ConvertSurfaceFormat(sprite, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!out) return nullptr;
  SDL_Surface* gray = companion;
  // An 8-bit gray file comes as indices into a gray ramp; anything else is converted first.
  const bool indexed = companion->format->format == SDL_PIXELFORMAT_INDEX8 && companion->format->palette;
  if (!indexed) gray = SDL_ConvertSurfaceFormat(companion, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!gray || gray->w < out->w || gray->h < out->h) {
    if (gray && gray != companion) SDL_FreeSurface(gray);
    SDL_FreeSurface(out);
    return nullptr;
  }
  for (int y = 0; y < out->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + y * out->pitch);
    const uint8_t* src = static_cast<const uint8_t*>(gray->pixels) + y * gray->pitch;
    if (indexed) {
      const SDL_Color* palette = gray->format->palette->colors;
      for (int x = 0; x < out->w; ++x) row[x] = (row[x] & 0xFFFFFFu) | uint32_t{palette[src[x]].r} << 24;
    } else {
      const auto* argb = reinterpret_cast<const uint32_t*>(src);
      for (int x = 0; x < out->w; ++x) row[x] = (row[x] & 0xFFFFFFu) | (argb[x] >> 16 & 0xFF) << 24;
    }
  }
  if (gray != companion) SDL_FreeSurface(gray);
  return out;
}

// Turns a decoded image (and its companion) into what the mode draws from. False on failure.
bool SdlBuild(const SdlSession& sdl, AssetKind kind, SDL_Surface* image, SDL_Surface* companion, SdlLoaded* out) {
  if (!image) return false;
  SDL_Surface* with_alpha = nullptr;
  if (kind == AssetKind::kCompanionSprite) {
    if (!companion || !(with_alpha = WithCompanionAlpha(image, companion))) return false;
  }
  if (sdl.mode() == Mode::kHard32) {
    SDL_Surface* source = with_alpha ? with_alpha : image;
    if (kind == AssetKind::kKeyedSprite) SDL_SetColorKey(image, SDL_TRUE, SDL_MapRGB(image->format, 0, 0, 0));
    SDL_Texture* t = SDL_CreateTextureFromSurface(sdl.renderer(), source);
    if (with_alpha) SDL_FreeSurface(with_alpha);
    if (!t) return false;
    out->textures.push_back(t);
    return true;
  }
  if (with_alpha) {
    out->surfaces.push_back(with_alpha);
    return true;
  }
  const bool alpha = kind == AssetKind::kSprite;
  const Uint32 screen = sdl.mode() == Mode::kSoft16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(image, alpha ? Uint32{SDL_PIXELFORMAT_ARGB8888} : screen, 0);
  if (!converted) return false;
  if (kind == AssetKind::kKeyedSprite) SDL_SetColorKey(converted, SDL_TRUE, SDL_MapRGB(converted->format, 0, 0, 0));
  out->surfaces.push_back(converted);
  return true;
}

int SdlLoadGame(const SdlSession& sdl, SdlLoaded* out) {
  int failed = 0;
  for (const Asset& a : GameAssets()) {
    const std::string path = PathOf(Who::kSdlFolder, a);
    if (a.IsImage()) {
      SDL_Surface* image = IMG_Load(path.c_str());
      SDL_Surface* companion = a.kind == AssetKind::kCompanionSprite ? IMG_Load(PathOf(Who::kSdlFolder, a, true).c_str()) : nullptr;
      failed += !SdlBuild(sdl, a.kind, image, companion, out);
      if (image) SDL_FreeSurface(image);
      if (companion) SDL_FreeSurface(companion);
    } else if (a.kind == AssetKind::kEffect) {
      Mix_Chunk* c = Mix_LoadWAV(path.c_str());
      failed += !c;
      if (c) out->chunks.push_back(c);
    } else {
      Mix_Music* m = Mix_LoadMUS(path.c_str());
      failed += !m;
      if (m) out->music.push_back(m);
    }
  }
  return failed;
}

void SdlGame(benchmark::State& state, Mode mode, bool cold) {
  SdlSession sdl(mode);
  if (!sdl.ok()) return state.SkipWithError("SDL2 did not start in this mode");
  Timer timer(state);
  for (auto _ : state) {
    state.PauseTiming();
    if (!SetCache(Who::kSdlFolder, cold)) return state.SkipWithError("the page cache cannot be dropped here");
    auto loaded = std::make_unique<SdlLoaded>();
    timer.Start();
    const int failed = SdlLoadGame(sdl, loaded.get());
    sdl.Finish();
    timer.Stop();
    loaded.reset();
    state.ResumeTiming();
    if (failed) return state.SkipWithError("a file did not load");
  }
  timer.Report();
  SDL_RendererInfo info{};
  if (sdl.renderer() && SDL_GetRendererInfo(sdl.renderer(), &info) == 0) state.SetLabel(info.name);
}

// --- Parts ------------------------------------------------------------------------------------------

// Every file of the game as the loaders name it (companions included), in load order.
std::vector<std::pair<const Asset*, bool>> GameFiles() {
  std::vector<std::pair<const Asset*, bool>> files;
  for (const Asset& a : GameAssets()) {
    files.push_back({&a, false});
    if (!a.CompanionName().empty()) files.push_back({&a, true});
  }
  return files;
}

// Reads a whole file through the engine's file layer (as sounds are read); bytes read.
int64_t EngineReadWhole(const std::string& path, std::vector<char>* buffer) {
  const temlo::FileHandle f = temlo::FileOpen(path.c_str(), 0, 1, 0);
  if (!f) return -1;
  temlo::FileSeek(f, 0, 2);
  const int size = temlo::FileTell(f);
  temlo::FileSeek(f, 0, 0);
  buffer->resize(static_cast<size_t>(std::max(size, 1)));
  const bool ok = size > 0 && temlo::FileRead(buffer->data(), static_cast<size_t>(size), 1, f) == 1;
  temlo::FileClose(f);
  return ok ? size : -1;
}

int64_t SdlReadWhole(const std::string& path, std::vector<char>* buffer) {
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return -1;
  const Sint64 size = SDL_RWsize(rw);
  buffer->resize(static_cast<size_t>(std::max<Sint64>(size, 1)));
  const bool ok = size > 0 && SDL_RWread(rw, buffer->data(), static_cast<size_t>(size), 1) == 1;
  SDL_RWclose(rw);
  return ok ? size : -1;
}

int64_t OsReadWhole(const std::string& path, std::vector<char>* buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat st {};
  int64_t done = -1;
  if (::fstat(fd, &st) == 0) {
    buffer->resize(static_cast<size_t>(std::max<off_t>(st.st_size, 1)));
    done = 0;
    while (done < st.st_size) {
      const ssize_t n = ::read(fd, buffer->data() + done, static_cast<size_t>(st.st_size - done));
      if (n <= 0) break;
      done += n;
    }
    if (done != st.st_size) done = -1;
  }
  ::close(fd);
  return done;
}

void ReadAll(benchmark::State& state, Who who, bool cold) {
  std::unique_ptr<EngineSession> engine;
  if (IsEngine(who)) {
    engine = std::make_unique<EngineSession>(Mode::kSoft32);
    if (!engine->ok()) return state.SkipWithError("the engine did not start");
  }
  const auto files = GameFiles();
  std::vector<char> buffer;
  int64_t bytes = 0;
  Timer timer(state);
  for (auto _ : state) {
    state.PauseTiming();
    if (!SetCache(who, cold)) return state.SkipWithError("the page cache cannot be dropped here");
    bool ok = true;
    timer.Start();
    for (const auto& [asset, companion] : files) {
      const std::string path = PathOf(who, *asset, companion);
      const int64_t n = IsEngine(who) ? EngineReadWhole(path, &buffer)
                        : who == Who::kSdlFolder ? SdlReadWhole(path, &buffer)
                                                 : OsReadWhole(path, &buffer);
      ok = ok && n > 0;
      bytes += std::max<int64_t>(n, 0);
    }
    timer.Stop();
    if (IsEngine(who)) temlo::ReleaseUnusedArchives();
    state.ResumeTiming();
    if (!ok) return state.SkipWithError("a file could not be read");
  }
  state.SetBytesProcessed(bytes);
  timer.Report();
}

// The bytes of every file, read once.
const std::vector<std::string>& FileBytes() {
  static const std::vector<std::string> bytes = [] {
    std::vector<std::string> v;
    std::vector<char> buffer;
    for (const auto& [asset, companion] : GameFiles()) {
      const int64_t n = OsReadWhole(PathOf(Who::kOs, *asset, companion), &buffer);
      v.emplace_back(buffer.data(), static_cast<size_t>(std::max<int64_t>(n, 0)));
    }
    return v;
  }();
  return bytes;
}

void DecompressAll(benchmark::State& state) {
  std::vector<std::string> blocks;
  std::vector<size_t> sizes;
  for (const std::string& b : FileBytes()) {
    std::string block = kra::CompressBlock(b);
    if (block.empty()) continue;  // stored as it is in the archive
    blocks.push_back(std::move(block));
    sizes.push_back(b.size());
  }
  std::vector<unsigned char> out;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      out.resize(sizes[i]);
      const int64_t n = temlo::DecompressBlock(reinterpret_cast<const unsigned char*>(blocks[i].data()), blocks[i].size(),
                                              out.data(), out.size());
      if (n != static_cast<int64_t>(sizes[i])) return state.SkipWithError("a block did not decompress");
      bytes += n;
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["blocks"] = static_cast<double>(blocks.size());
}

enum class What { kImages, kEffects, kTunes };

bool Wanted(What what, const Asset& a) {
  return what == What::kImages ? a.IsImage() : what == What::kEffects ? a.kind == AssetKind::kEffect : a.kind == AssetKind::kTune;
}

void EngineDecode(benchmark::State& state, What what) {
  EngineSession engine(Mode::kSoft32);  // the allocator and the file layer's memory streams
  if (!engine.ok()) return state.SkipWithError("the engine did not start");
  const auto files = GameFiles();
  const auto& bytes = FileBytes();
  for (auto _ : state) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (!Wanted(what, *files[i].first)) continue;
      const std::string& b = bytes[i];
      if (what == What::kImages) {
        temlo::StandardImage image{};
        if (temlo::LoadStandardImage(nullptr, b.data(), static_cast<int>(b.size()), 1, 0, 0, &image, nullptr, nullptr) != 0)
          return state.SkipWithError("an image did not decode");
        temlo::ReleaseStandardImage(&image);
        continue;
      }
      temlo::DataStream stream;
      temlo::SoundConverter converter{};
      uint8_t* pcm = nullptr;
      int size = 0;
      temlo::PcmFormat format{};
      if (temlo::MakeMemoryStream(b.data(), static_cast<int>(b.size()), &stream) != 0)
        return state.SkipWithError("no memory stream");
      const bool ok = temlo::OpenSoundConverter(stream, &converter) == 0 &&
                      temlo::ConvertWholeSound(&converter, &pcm, &size, &format) == 0;
      temlo::CloseSoundConverter(&converter);
      stream.ops.close(stream.data);
      TEMLO_FREE(pcm);
      if (!ok) return state.SkipWithError("a sound did not decode");
    }
  }
}

void SdlDecode(benchmark::State& state, What what) {
  SdlSession sdl(Mode::kSoft32);
  if (!sdl.ok()) return state.SkipWithError("SDL2 did not start");
  const auto files = GameFiles();
  const auto& bytes = FileBytes();
  for (auto _ : state) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (!Wanted(what, *files[i].first)) continue;
      SDL_RWops* rw = SDL_RWFromConstMem(bytes[i].data(), static_cast<int>(bytes[i].size()));
      if (what == What::kImages) {
        SDL_Surface* s = IMG_Load_RW(rw, 1);
        if (!s) return state.SkipWithError("an image did not decode");
        SDL_FreeSurface(s);
      } else {
        Mix_Chunk* c = Mix_LoadWAV_RW(rw, 1);
        if (!c) return state.SkipWithError("a sound did not decode");
        Mix_FreeChunk(c);
      }
    }
  }
}

void EngineBuild(benchmark::State& state, Mode mode) {
  EngineSession engine(mode);
  if (!engine.ok()) return state.SkipWithError("the engine did not start in this mode");
  // The decoded images, kept for every pass.
  struct Decoded {
    temlo::StandardImage image{}, alpha{};
    bool has_alpha = false;
  };
  std::vector<Decoded> decoded;
  for (const Asset& a : GameAssets()) {
    if (!a.IsImage()) continue;
    Decoded d;
    const std::string path = PathOf(Who::kEngineFolder, a);
    const int r = temlo::LoadImageWithAlpha(path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &d.image, &d.alpha, 0);
    if (r < 0) return state.SkipWithError("an image did not decode");
    d.has_alpha = r == 0;
    decoded.push_back(d);
  }
  Timer timer(state);
  for (auto _ : state) {
    state.PauseTiming();
    timer.Start();
    int failed = 0;
    for (Decoded& d : decoded) failed += temlo::BuildGraphFromImage(&d.image, d.has_alpha ? &d.alpha : nullptr) == -1;
    engine.Finish();
    timer.Stop();
    FreeAllGraphs();
    state.ResumeTiming();
    if (failed) {
      state.SkipWithError("a graph was not made");
      break;
    }
  }
  timer.Report();
  for (Decoded& d : decoded) {
    temlo::ReleaseStandardImage(&d.image);
    if (d.has_alpha) temlo::ReleaseStandardImage(&d.alpha);
  }
}

void SdlBuildAll(benchmark::State& state, Mode mode) {
  SdlSession sdl(mode);
  if (!sdl.ok()) return state.SkipWithError("SDL2 did not start in this mode");
  struct Decoded {
    AssetKind kind;
    SDL_Surface *image, *companion;
  };
  std::vector<Decoded> decoded;
  for (const Asset& a : GameAssets()) {
    if (!a.IsImage()) continue;
    Decoded d{a.kind, IMG_Load(PathOf(Who::kSdlFolder, a).c_str()),
              a.kind == AssetKind::kCompanionSprite ? IMG_Load(PathOf(Who::kSdlFolder, a, true).c_str()) : nullptr};
    decoded.push_back(d);
  }
  Timer timer(state);
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = std::make_unique<SdlLoaded>();
    timer.Start();
    int failed = 0;
    for (Decoded& d : decoded) failed += !SdlBuild(sdl, d.kind, d.image, d.companion, loaded.get());
    sdl.Finish();
    timer.Stop();
    loaded.reset();
    state.ResumeTiming();
    if (failed) {
      state.SkipWithError("a texture or surface was not made");
      break;
    }
  }
  timer.Report();
  for (Decoded& d : decoded) {
    if (d.image) SDL_FreeSurface(d.image);
    if (d.companion) SDL_FreeSurface(d.companion);
  }
}

// The game's effects or tunes loaded from the folder as the whole-game load does (warm cache).
void EngineSounds(benchmark::State& state, What what) {
  EngineSession engine(Mode::kSoft32);
  if (!engine.ok()) return state.SkipWithError("the engine did not start");
  SetCache(Who::kEngineFolder, false);
  Timer timer(state);
  for (auto _ : state) {
    state.PauseTiming();
    timer.Start();
    int failed = 0;
    SetCreateSoundType(what == What::kTunes ? 3 : 0);
    for (const Asset& a : GameAssets())
      if (Wanted(what, a))
        failed += LoadSoundFile(PathOf(Who::kEngineFolder, a).c_str(), what == What::kTunes ? 1 : 3, -1) == -1;
    SetCreateSoundType(0);
    timer.Stop();
    DeleteAllSoundHandles();
    state.ResumeTiming();
    if (failed) return state.SkipWithError("a sound did not load");
  }
  timer.Report();
}

void SdlSounds(benchmark::State& state, What what) {
  SdlSession sdl(Mode::kSoft32);
  if (!sdl.ok()) return state.SkipWithError("SDL2 did not start");
  SetCache(Who::kSdlFolder, false);
  Timer timer(state);
  for (auto _ : state) {
    state.PauseTiming();
    auto loaded = std::make_unique<SdlLoaded>();
    timer.Start();
    int failed = 0;
    for (const Asset& a : GameAssets()) {
      if (!Wanted(what, a)) continue;
      const std::string path = PathOf(Who::kSdlFolder, a);
      if (what == What::kTunes) {
        Mix_Music* m = Mix_LoadMUS(path.c_str());
        failed += !m;
        if (m) loaded->music.push_back(m);
      } else {
        Mix_Chunk* c = Mix_LoadWAV(path.c_str());
        failed += !c;
        if (c) loaded->chunks.push_back(c);
      }
    }
    timer.Stop();
    loaded.reset();
    state.ResumeTiming();
    if (failed) return state.SkipWithError("a sound did not load");
  }
  timer.Report();
}

// --- Registration --------------------------------------------------------------------------------

void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
  benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& s) { body(s); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void RegisterAll() {
  const Who loaders[] = {Who::kEngineFolder, Who::kEngineCompressed, Who::kEngineStored, Who::kSdlFolder};
  for (Mode mode : {Mode::kSoft16, Mode::kSoft32, Mode::kHard32})
    for (bool cold : {true, false})
      for (Who who : loaders) {
        const std::string name = std::string("Game/") + WhoName(who) + "/" + ModeName(mode) + (cold ? "/cold" : "/warm");
        if (IsEngine(who))
          Register(name, [=](benchmark::State& s) { EngineGame(s, who, mode, cold); });
        else
          Register(name, [=](benchmark::State& s) { SdlGame(s, mode, cold); });
      }
  for (bool cold : {true, false})
    for (Who who : {Who::kEngineFolder, Who::kEngineCompressed, Who::kEngineStored, Who::kSdlFolder, Who::kOs})
      Register(std::string("Read/") + WhoName(who) + (cold ? "/cold" : "/warm"),
               [=](benchmark::State& s) { ReadAll(s, who, cold); });
  Register("Decompress/engine", DecompressAll);
  const std::pair<What, const char*> kinds[] = {{What::kImages, "images"}, {What::kEffects, "effects"}, {What::kTunes, "tunes"}};
  for (const auto& [what, name] : kinds) {
    Register(std::string("Decode/engine/") + name, [what = what](benchmark::State& s) { EngineDecode(s, what); });
    Register(std::string("Decode/sdl/") + name, [what = what](benchmark::State& s) { SdlDecode(s, what); });
  }
  for (const auto& [what, name] : kinds) {
    if (what == What::kImages) continue;
    Register(std::string("Sounds/engine/") + name, [what = what](benchmark::State& s) { EngineSounds(s, what); });
    Register(std::string("Sounds/sdl/") + name, [what = what](benchmark::State& s) { SdlSounds(s, what); });
  }
  for (Mode mode : {Mode::kSoft16, Mode::kSoft32, Mode::kHard32}) {
    Register(std::string("Build/engine/") + ModeName(mode), [=](benchmark::State& s) { EngineBuild(s, mode); });
    Register(std::string("Build/sdl/") + ModeName(mode), [=](benchmark::State& s) { SdlBuildAll(s, mode); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Game& game = TheGame();
  benchmark::AddCustomContext("assets", LOAD_BENCH_DATA_DIR);
  benchmark::AddCustomContext(
      "asset_bytes", std::to_string(load_bench::TotalBytes(game.folder_files)) + " in " +
                         std::to_string(game.folder_files.size()) + " files; archives " +
                         std::to_string(load_bench::TotalBytes(load_bench::ArchiveFiles(game.roots.compressed))) +
                         " compressed, " + std::to_string(load_bench::TotalBytes(load_bench::ArchiveFiles(game.roots.stored))) +
                         " stored");
  benchmark::AddCustomContext("cold_cache", game.cold_possible ? "pages dropped per file (posix_fadvise)" : "not possible here: cold cases skip");
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
