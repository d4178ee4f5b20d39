// Sound handles: start-up and shutdown of the sound device, whole sounds with their rotating play
// buffers, volume, queries and deletion. A stream-like sound's own work is in sound_stream.cpp,
// which these operations call for a sound of that kind.
#include "engine/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/alloc.h"
#include "engine/core/log.h"
#include "engine/platform/audio_output.h"
#include "engine/platform/platform.h"
#include "engine/sound/mixer.h"
#include "engine/sound/sound_output.h"
#include "engine/sound/sound_state.h"
#include "engine/sound/sound_stream.h"
#include "engine/sound/tracked_object.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// Tried first for each whole sound; kPlainBufferCaps is the fallback when the mixer refuses these.
constexpr unsigned kWholeBufferCaps = kBufferCapsStatic | kBufferCapsCtrlVolume | kBufferCapsCtrlPan |
                                      kBufferCapsCtrlFrequency | kBufferCapsGlobalFocus;  // 0x80E2
constexpr unsigned kPlainBufferCaps = kBufferCapsStatic | kBufferCapsCtrlVolume | kBufferCapsCtrlPan;  // 0xC2
constexpr unsigned kSilentBufferCaps = kBufferCapsStatic | kBufferCapsGlobalFocus;  // 0x8002
// With the 16-bit stereo format of StartSilentBuffer this is 100 sample frames.
constexpr int kSilentBufferBytes = 400;
// Caps both the mixer's construction rate and the primary format's rate.
constexpr int kMaxPrimaryRate = 44100;

// Frees what a sound holds (the table frees the entry itself).
void ReleaseSoundEntry(HandleEntry* head) {
  auto* e = static_cast<SoundEntry*>(head);
  if (e->is_stream) {
    ReleaseStreamResources(e);
    return;
  }
  // Every slot is visited, not just the first buffer_count, and each is reset so no stale buffer
  // survives.
  for (PlayBuffer& b : e->buffers) {
    if (b.valid) g_sound.mixer->Release(b.buffer);
    b = PlayBuffer{};
  }
  TEMLO_FREE(e->whole.pcm);
  e->whole.pcm = nullptr;
}

// Creates the play buffers of a whole sound: the first, then duplicates sharing its samples.
void CreateWholeBuffers(SoundEntry* e, int size, const PcmFormat& format, int count) {
  // A count of zero or less leaves no buffers, so TransferPcm copies nothing and PlaySoundHandle
  // returns -1.
  e->buffer_count = 0;
  if (count <= 0) return;
  MixerBuffer* first = g_sound.mixer->CreateBuffer(format, size, kWholeBufferCaps);
  if (!first) first = g_sound.mixer->CreateBuffer(format, size, kPlainBufferCaps);
  if (!first) SoundFatalError("DirectSoundBuffer の作成に失敗しました");
  e->buffers[0] = PlayBuffer{1, first};
  e->buffer_count = 1;
  for (int i = 1; i < count; ++i) {
    // A failed duplicate stops the loop; buffer_count then holds how many buffers exist, which may
    // be fewer than asked.
    MixerBuffer* copy = g_sound.mixer->Duplicate(first);
    if (!copy) break;
    e->buffers[i] = PlayBuffer{1, copy};
    e->buffer_count = i + 1;
  }
}

// Copies the PCM into every play buffer through a lock. 0, or -1 (logged).
int TransferPcm(SoundEntry* e) {
  for (int i = 0; i < e->buffer_count; ++i) {
    if (!e->buffers[i].valid) continue;
    void *p1, *p2;
    int n1, n2;
    MixerBuffer* b = e->buffers[i].buffer;
    if (g_sound.mixer->Lock(b, 0, e->whole.pcm_size, &p1, &n1, &p2, &n2) != 0) {
      return LogLine("サウンドデータの転送に失敗しました_1");
    }
    std::memcpy(p1, e->whole.pcm, n1);
    // The lock may return its range in two parts; the second takes the PCM after the first n1
    // bytes.
    if (p2) std::memcpy(p2, e->whole.pcm + n1, n2);
    if (g_sound.mixer->Unlock(b, p1, n1, p2, n2) != 0) {
      return LogLine("サウンドデータの転送に失敗しました_2");
    }
  }
  return 0;
}

// Reads a whole file through the file layer into engine memory. 0, or -1 (logged).
int ReadWholeFile(const char* path, uint8_t** image, int* size) {
  FileHandle file = FileOpen(path);
  if (!file) return LogWriteFormat("右記のファイルのオープンに失敗しました：%s", path);
  // Seeks to the end to take the length from the position, then rewinds for the read.
  FileSeek(file, 0, 2);
  int length = FileTell(file);
  FileSeek(file, 0, 0);
  // At least one byte is allocated so an empty file still yields a pointer the caller can free.
  auto* data = static_cast<uint8_t*>(TEMLO_ALLOC(std::max(length, 1)));
  if (length < 0 || !data) {
    TEMLO_FREE(data);
    FileClose(file);
    return LogWriteFormat("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
  }
  // A short read is not a failure: the image is zeroed and handed on, and the converter then sees
  // only zeros.
  if (length > 0 && FileRead(data, length, 1, file) != 1) std::memset(data, 0, length);
  FileClose(file);
  *image = data;
  *size = length;
  return 0;
}

void LogDeviceCaps() {
  MixerCaps caps = g_sound.mixer->Caps();
  auto ok = [&](unsigned flag) { return (caps.flags & flag) ? "OK" : "NO"; };
  LogIndent();
  LogWrite("DirectSound デバイスを列挙します\n");
  LogIndent();
  // Our one device: the mixer on the platform's audio output.
  LogWriteFormat("モジュール名:%15s  ドライバ記述:%s ", "mixer", platform::BackendName());
  // The system's sound driver beneath the platform's output.
  const std::string driver = platform::AudioDriverName();
  LogWriteFormat("オーディオドライバ：%s", driver.empty() ? "なし" : driver.c_str());
  LogUnindent();
  LogWriteFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                 caps.max_secondary_rate / 1000.0, caps.min_secondary_rate / 1000.0);
  LogWriteFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                 caps.total_hardware_memory / 1024.0, caps.free_hardware_memory / 1024.0);
  LogWrite("利用可能サンプリング精度\n");
  LogWriteFormat(" プライマリ １６bit = %s  ８bit = %s ", ok(kDeviceCapsPrimary16Bit),
                 ok(kDeviceCapsPrimary8Bit));
  LogWriteFormat(" セカンダリ １６bit = %s  ８bit = %s \n", ok(kDeviceCapsSecondary16Bit),
                 ok(kDeviceCapsSecondary8Bit));
  LogWrite("利用可能チャンネル\n");
  LogWriteFormat(" プライマリ MONO = %s  STEREO = %s ", ok(kDeviceCapsPrimaryMono),
                 ok(kDeviceCapsPrimaryStereo));
  LogWriteFormat(" セカンダリ MONO = %s  STEREO = %s \n", ok(kDeviceCapsSecondaryMono),
                 ok(kDeviceCapsSecondaryStereo));
  LogUnindent();
}

// The silent buffer keeps the device running from start-up to shutdown.
void StartSilentBuffer() {
  PcmFormat f = MakePcm16Format(2, 44100);
  MixerBuffer* b = g_sound.mixer->CreateBuffer(f, kSilentBufferBytes, kSilentBufferCaps);
  if (!b) {
    LogLine("無音バッファの作成に失敗しました");
    return;
  }
  void *p1, *p2;
  int n1, n2;
  if (g_sound.mixer->Lock(b, 0, kSilentBufferBytes, &p1, &n1, &p2, &n2) != 0) {
    LogLine("無音バッファのロックに失敗しました");
    g_sound.mixer->Release(b);
    return;
  }
  std::memset(p1, 0, n1);
  g_sound.mixer->Unlock(b, p1, n1, p2, n2);
  g_sound.mixer->Play(b, true);
  g_sound.silent = b;
}

// The output is closed before the mixer it plays is deleted.
void StopAndDeleteDevice() {
  CloseSoundOutput();
  DeleteTracked(g_sound.mixer);
  g_sound.mixer = nullptr;
  g_sound.silent = nullptr;
}

// The table of sound handles, with the release function of its entries.
HandleTable& SoundTable() {
  HandleTable& table = GetHandleTable(kHandleSound);
  // Set on every call so that any Delete through this table frees the entry's resources first.
  table.SetRelease(ReleaseSoundEntry);
  return table;
}

}  // namespace

int SoundVolumeLevel(int volume) {
  if (volume > 255) volume = 255;
  if (volume <= 0) return kMinBufferVolume;
  // Volume 128 gives 1000 * log10(128 / 255) = -299.3, truncated to -299; volume 255 gives 0.
  int level = static_cast<int>(1000.0 * std::log10(volume / 255.0));  // truncated toward zero
  return std::max(level, kMinBufferVolume);
}

int AddSoundData(int requested) {
  HandleTable& table = SoundTable();
  HandleEntry* head = nullptr;
  // -1 takes any free handle; any other value asks for that exact handle.
  int handle = requested == -1 ? table.Issue(sizeof(SoundEntry), &head)
                               : table.IssueAt(requested, sizeof(SoundEntry), &head);
  if (handle == -1) {
    if (table.last_error() == HandleError::kFull) return LogWrite("サウンドの数が許容量を越えました\n");
    if (table.last_error() == HandleError::kNoMemory) {
      return LogLine("メモリ領域の確保に失敗しました in AddSoundData");
    }
    return -1;
  }
  auto* e = static_cast<SoundEntry*>(head);
  // -1 marks the stream fields as having no union handle and no owner yet.
  e->stream.union_handle = -1;
  e->stream.current_owner = -1;
  return handle;
}

}  // namespace temlo

using namespace temlo;

int InitSoundSystem() {
  // A second start-up is refused while a mixer exists.
  if (g_sound.mixer) return -1;
  LogWrite("DirectSound の初期化を行います\n");
  LogWrite("DirectSound インターフェースの取得を行います....  ");
  g_sound.mixer = NewTracked<Mixer>(kMaxPrimaryRate);
  if (!g_sound.mixer) return LogWrite("DirectSoundインターフェースの作成に失敗しました\n");
  LogWrite("成功\n");
  LogWrite("引き続きインターフェースの初期化処理...  ");
  // The primary format: the device's channels and depth, its highest rate up to 44.1 kHz.
  MixerCaps caps = g_sound.mixer->Caps();
  PcmFormat primary{};
  primary.format_tag = kFormatTagPcm;
  primary.channels = (caps.flags & kDeviceCapsPrimaryStereo) ? 2 : 1;
  primary.bits_per_sample = (caps.flags & kDeviceCapsPrimary16Bit) ? 16 : 8;
  // A device reporting 48000 Hz gets a primary rate of 44100.
  primary.samples_per_sec = static_cast<uint32_t>(std::min(caps.max_secondary_rate, kMaxPrimaryRate));
  primary.block_align = static_cast<uint16_t>(primary.channels * primary.bits_per_sample / 8);
  primary.avg_bytes_per_sec = primary.block_align * primary.samples_per_sec;
  // A refused primary format is only logged; start-up goes on.
  if (g_sound.mixer->SetPrimaryFormat(primary) != 0) {
    LogWrite("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }
  // Initialising for the default device is opening the platform output: without a device that
  // plays, there is no sound system.
  if (OpenSoundOutput(g_sound.mixer) != 0) {
    LogWrite("初期化に失敗しました\n");
    StopAndDeleteDevice();
    return -1;
  }
  LogWrite("成功\n");
  // A failed silent buffer is only logged, and g_sound.silent is then not set by it.
  StartSilentBuffer();
  g_sound.create_type = 0;
  g_sound.stream_head = nullptr;
  LogDeviceCaps();
  LogWrite("DirectSound の初期化は正常に終了しました\n");
  // Clears any handles left in the table before the new device is used.
  DeleteAllSoundHandles();
  return 0;
}

int EndSoundSystem() {
  if (!g_sound.mixer) return -1;
  // Handles go first, while the mixer their buffers belong to still exists.
  DeleteAllSoundHandles();
  if (g_sound.silent) {
    g_sound.mixer->Stop(g_sound.silent);
    g_sound.mixer->Release(g_sound.silent);
  }
  StopAndDeleteDevice();
  LogWrite("DirectSound の終了処理は正常に終了しました\n");
  return 0;
}

int LoadSoundFile(const char* path, int buffer_count, int union_handle) {
  if (!g_sound.mixer) return -1;
  // A nonzero create type turns the file into a stream sound and passes the type unchanged, unlike
  // the memory path below.
  if (g_sound.create_type != 0) {
    int handle = AddSoundData(-1);
    if (handle == -1) return -1;
    if (AddStreamSoundFile(path, 0, handle, g_sound.create_type, union_handle) != 0) {
      DeleteSoundHandle(handle);
      return -1;
    }
    PrepareStreamSound(handle);
    return handle;
  }
  uint8_t* image = nullptr;
  int size = 0;
  if (ReadWholeFile(path, &image, &size) != 0) {
    return LogWriteFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
  }
  // The count is clamped here because LoadSoundFromMemory refuses counts above kMaxPlayBuffers.
  int handle = LoadSoundFromMemory(image, size, std::min(buffer_count, kMaxPlayBuffers), -1);
  // The image is freed on success too, since the sound keeps its own converted PCM.
  TEMLO_FREE(image);
  if (handle == -1) return LogWriteFormat("右記の音声ファイルのロードに失敗しました_2：%s", path);
  return handle;
}

int LoadSoundFromMemory(const void* image, int size, int buffer_count, int union_handle) {
  if (!g_sound.mixer || buffer_count > kMaxPlayBuffers) return -1;
  int handle = AddSoundData(-1);
  if (handle == -1) return -1;
  if (g_sound.create_type != 0) {
    // From memory, type 3 is handled as type 2.
    int type = g_sound.create_type == 3 ? 2 : g_sound.create_type;
    if (AddStreamSoundMemory(image, size, 0, handle, type, union_handle) != 0) {
      DeleteSoundHandle(handle);
      return -1;
    }
    PrepareStreamSound(handle);
    return handle;
  }
  SoundEntry* e = GetSound(handle);
  DataStream stream;
  if (MakeMemoryStream(image, size, &stream) != 0) {
    DeleteSoundHandle(handle);
    return -1;
  }
  SoundConverter converter;
  uint8_t* pcm = nullptr;
  int pcm_size = 0;
  PcmFormat format{};
  int failed = 0;
  if (OpenSoundConverter(stream, &converter) != 0) {
    failed = LogLine("音声ファイルのＰＣＭへの変換に失敗しました");
  } else {
    if (ConvertWholeSound(&converter, &pcm, &pcm_size, &format) != 0) {
      failed = LogLine("音声ファイルを格納するメモリ領域の確保に失敗しました");
    } else if (pcm_size < format.block_align) {
      // A sound without a single sample frame cannot make a play buffer.
      failed = LogLine("音声ファイルのＰＣＭへの変換に失敗しました");
    }
    CloseSoundConverter(&converter);
  }
  // The memory stream is closed after the converter that read it, on success and on failure alike.
  stream.ops.close(stream.data);
  if (failed) {
    TEMLO_FREE(pcm);
    DeleteSoundHandle(handle);
    return -1;
  }
  CreateWholeBuffers(e, pcm_size, format, buffer_count);
  e->format = format;
  e->whole.pcm = pcm;
  e->whole.pcm_size = pcm_size;
  // Deleting the handle frees the PCM and buffers already stored in the entry, so nothing is freed
  // here.
  if (TransferPcm(e) != 0) {
    DeleteSoundHandle(handle);
    return -1;
  }
  return handle;
}

int PlaySoundHandle(int sound, int play_type, int from_top) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  if (e->is_stream) {
    int started = PlayStreamSound(e, play_type, from_top);
    // Only 1 means the stream started; any other result is returned as it stands.
    if (started != 1) return started;
    if (play_type == kPlayWait) {
      while (PumpSoundWait() == 0 && CheckSoundPlaying(sound) == 1) {
      }
    }
    return 0;
  }
  Mixer* m = g_sound.mixer;
  int& current = e->whole.current_buffer;
  // The cursor is read from the buffer playing now, before the rotation, so a play that is not
  // from the top picks up where the last one is.
  int cursor = 0;
  if (e->buffers[current].valid) {
    m->GetCurrentPosition(e->buffers[current].buffer, &cursor, nullptr);
  }
  if (e->buffer_count <= 0) return -1;
  // Rotates round the buffers: with 3 buffers and current 2, the next is 0.
  current = current + 1 >= e->buffer_count ? 0 : current + 1;
  PlayBuffer& pb = e->buffers[current];
  int status = 0;
  if (!pb.valid || m->GetStatus(pb.buffer, &status) != 0) return -1;
  if (status & kBufferStatusPlaying) {
    // A next buffer already playing is left as it is, though current has still moved on to it.
    if (from_top == 0) return 0;
    m->Stop(pb.buffer);
  }
  m->SetCurrentPosition(pb.buffer, from_top == 1 ? 0 : cursor);
  if (m->Play(pb.buffer, play_type == kPlayLoop) != 0) return -1;
  e->play_type = play_type;
  e->play_start_time = SoundTimeMs();
  if (play_type == kPlayWait) {
    while (PumpSoundWait() == 0 && CheckSoundPlaying(sound) == 1) platform::SleepMs(1);
  }
  return 0;
}

int StopSoundHandle(int sound) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  if (e->is_stream) return StopStreamSound(e);
  for (int i = 0; i < e->buffer_count; ++i) {
    if (!e->buffers[i].valid) continue;
    int status;
    // A status failure stops here, leaving later buffers untouched.
    if (g_sound.mixer->GetStatus(e->buffers[i].buffer, &status) != 0) return -1;
    if (status & kBufferStatusPlaying) g_sound.mixer->Stop(e->buffers[i].buffer);
  }
  return 0;
}

int CheckSoundPlaying(int sound) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  if (e->is_stream) return CheckStreamPlaying(e);
  for (int i = 0; i < e->buffer_count; ++i) {
    if (e->buffers[i].valid && BufferPlaying(e->buffers[i].buffer)) return 1;
  }
  return 0;
}

int SetSoundVolume(int volume, int sound) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  int level = SoundVolumeLevel(volume);
  // Every valid slot gets the level, whatever the kind of sound.
  for (PlayBuffer& b : e->buffers) {
    if (b.valid) g_sound.mixer->SetVolume(b.buffer, level);
  }
  return 0;
}

int DeleteSoundHandle(int sound) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  if (e->is_stream) {
    int lender_due = -1;
    int lent_out = DetachStreamSound(e, &lender_due);
    // A lender deleted while this sound borrowed its ring buffer goes with its last borrower.
    if (lender_due != -1) DeleteSoundHandle(lender_due);
    if (lent_out == 1) return 0;  // still lent out itself: goes with its last borrower
  } else if (e->buffers[0].valid) {
    StopSoundHandle(sound);
  }
  // Deletion runs ReleaseSoundEntry, set up by SoundTable, before the entry goes.
  return SoundTable().Delete(sound);
}

int DeleteAllSoundHandles() {
  HandleTable& table = SoundTable();
  // Slots up to the high-water mark are tried and empty slots skipped, so every live handle is
  // deleted.
  for (int slot = 0; slot < table.high_water(); ++slot) {
    if (HandleEntry* head = table.At(slot)) DeleteSoundHandle(head->handle);
  }
  return 0;
}

int GetSoundTotalSamples(int sound) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  if (e->is_stream) return e->stream.total_samples;
  // 176400 bytes of 16-bit stereo with block_align 4 give 44100 samples.
  return e->format.block_align ? e->whole.pcm_size / e->format.block_align : 0;
}

int GetSoundTotalTime(int sound) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  int64_t samples = GetSoundTotalSamples(sound);
  // Multiplied in 64 bits: 44100 samples at 44100 Hz give 1000 ms.
  return e->format.samples_per_sec ? static_cast<int>(samples * 1000 / e->format.samples_per_sec) : 0;
}

int GetSoundCurrentTime(int sound) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  if (e->is_stream) return StreamCurrentTime(e);
  int cursor = 0;
  if (e->buffers[e->whole.current_buffer].valid) {
    g_sound.mixer->GetCurrentPosition(e->buffers[e->whole.current_buffer].buffer, &cursor, nullptr);
  }
  int64_t per_second = static_cast<int64_t>(e->format.block_align) * e->format.samples_per_sec;
  // A cursor of 88200 bytes at 176400 bytes per second gives 500 ms; the cursor is that of the
  // current buffer only.
  return per_second ? static_cast<int>(static_cast<int64_t>(cursor) * 1000 / per_second) : 0;
}

int SetCreateSoundType(int type) {
  // Types 0 to 3; 0 makes whole sounds and any other makes stream sounds.
  if (type < 0 || type > 3) return -1;
  g_sound.create_type = type;
  return 0;
}

int GetCreateSoundType() { return g_sound.create_type; }
