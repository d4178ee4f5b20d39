// Stream-like sounds: sources, the six-second ring buffer fed 3 to 4 seconds ahead of its play
// cursor, loops, the end, and ring buffers shared between sounds of one format.
//
// Ring arithmetic: offsets are bytes in [0, ring size); a distance "from a to b" is (b - a) taken
// round the ring. The window is the four seconds behind the write position: while playing, the
// cursor must be inside it for feeding to go on (outside, it has either run past the written data
// or fallen behind a write position that ran ahead, and the step writes nothing).
#include "engine/sound/sound_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/alloc.h"
#include "engine/core/log.h"
#include "engine/sound/mixer.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

// The capabilities AddSreamSound creates each ring buffer with.
constexpr unsigned kRingBufferCaps = kBufferCapsStatic | kBufferCapsCtrlVolume | kBufferCapsCtrlPan |
                                     kBufferCapsCtrlFrequency | kBufferCapsGlobalFocus |
                                     kBufferCapsGetCurrentPosition2;  // 0x180E2
constexpr int kRingSeconds = 6;
constexpr int kWindowSeconds = 4;
// Lead units are 1/128 s, so 384 units are 3 seconds.
constexpr int kLeadUnits = 384;  // the wanted lead: 3 seconds in 1/128 s
// The offsets MakeWaveImage writes: 12 bytes of RIFF head, 8 of fmt chunk head, an 18-byte format
// record and 8 of data chunk head.
constexpr int kWaveHeaderSize = 46;

// Wraps any offset, negative ones too, into [0, ring); the second modulo is needed because % keeps
// the dividend's sign. Ring(-100, 1000) = (-100 + 1000) % 1000 = 900.
int Ring(int offset, int ring) { return ((offset % ring) + ring) % ring; }
// The forward distance round the ring: Distance(900, 100, 1000) = Ring(-800) = 200. Equal points
// give 0, never a full ring.
int Distance(int from, int to, int ring) { return Ring(to - from, ring); }
// Rounds down to whole sample frames so that no write splits a frame: 22050 bytes with a block of
// 4 give 22048.
int WholeBlocks(int64_t bytes, int block) { return static_cast<int>(bytes / block * block); }

// The sound whose ring buffer e plays through: itself, or the sound it borrows from.
SoundEntry* Lender(SoundEntry* e) {
  // Null when the borrowed-from handle is no longer live; every caller checks.
  return e->stream.union_handle == -1 ? e : GetSound(e->stream.union_handle);
}

// Null when the lender is gone or has no ring of its own.
MixerBuffer* RingOf(SoundEntry* e) {
  SoundEntry* lender = Lender(e);
  return lender && lender->buffers[0].valid ? lender->buffers[0].buffer : nullptr;
}

// The owner of a ring buffer is the sound that played it last; before anyone has, its own sound.
bool OwnsRing(SoundEntry* e) {
  SoundEntry* lender = Lender(e);
  if (!lender) return false;
  int owner = lender->stream.current_owner;
  return owner == e->handle || (owner == -1 && lender == e);
}

// Only the play cursor is asked for; the write cursor is passed as null.
int PlayCursor(MixerBuffer* ring) {
  int play = 0;
  g_sound.mixer->GetCurrentPosition(ring, &play, nullptr);
  return play;
}

// Counts what the cursor moved over since the last look. Once the cursor passes the place where
// a loop restarted, the count starts again from the loop's start.
void UpdatePlayed(SoundEntry* e, MixerBuffer* ring, int ring_size) {
  int cursor = PlayCursor(ring);
  int moved = Distance(e->stream.last_cursor, cursor, ring_size);
  // Example: ring 1000, last cursor 900, cursor now 100, so 200 bytes moved; with the restart at
  // 950, 50 bytes lie before it, so played_bytes becomes loop_start + 150.
  if (e->stream.loop_pending && moved > 0) {
    int to_restart = Distance(e->stream.last_cursor, e->stream.loop_restart_position, ring_size);
    if (to_restart < moved) {
      e->stream.played_bytes = e->stream.loop_start + (moved - to_restart);
      e->stream.loop_pending = 0;
      e->stream.last_cursor = cursor;
      return;
    }
  }
  e->stream.played_bytes += moved;
  e->stream.last_cursor = cursor;
}

void Silence(const PcmFormat& f, uint8_t* p, int bytes) {
  // 8-bit samples are unsigned, so their silence is 0x7F rather than 0.
  std::memset(p, f.bits_per_sample == 8 ? 0x7F : 0, bytes);
}

void CloseSource(StreamSource& s) {
  if (s.converter.initialized) CloseSoundConverter(&s.converter);
  TEMLO_FREE(s.image);
  s.image = nullptr;
  // The stream is closed only when it is this source's own memory stream or a type 3 stream from a
  // path; any other type 3 stream stays with its caller.
  if (s.has_memory_stream || (s.owns_file && s.type == 3)) s.stream.ops.close(s.stream.data);
  s.has_memory_stream = 0;
  s.owns_file = 0;
}

// Bytes the whole stream holds, read into engine memory. 0, or -1 (logged when out of memory).
int ReadWholeStream(const DataStream& s, uint8_t** image, int* size) {
  // Length by seeking to the end (origin 2) and telling, then back to the start; a failed tell
  // (-1) refuses the stream.
  s.ops.seek(s.data, 0, 2);
  int length = s.ops.tell(s.data);
  s.ops.seek(s.data, 0, 0);
  if (length < 0) return -1;
  // At least one byte, so that a null result always means the allocation failed.
  auto* data = static_cast<uint8_t*>(TEMLO_ALLOC(std::max(length, 1)));
  if (!data) return LogLine("ストリームの読み込みに必要なメモリの確保に失敗しました");
  // Read as one item of `length` bytes, so a short read fails as a whole.
  if (length > 0 && s.ops.read(data, length, 1, s.data) != 1) {
    TEMLO_FREE(data);
    return -1;
  }
  *image = data;
  *size = length;
  return 0;
}

// A PCM WAVE image of decoded sound: header, format record, data.
uint8_t* MakeWaveImage(const PcmFormat& f, const uint8_t* pcm, int size, int* image_size) {
  *image_size = kWaveHeaderSize + size;
  auto* w = static_cast<uint8_t*>(TEMLO_ALLOC(*image_size));
  if (!w) return nullptr;
  std::memcpy(w, "RIFF", 4);
  // The RIFF size counts everything after the "RIFF" tag and this field.
  WriteLe32(w + 4, static_cast<uint32_t>(*image_size - 8));
  std::memcpy(w + 8, "WAVEfmt ", 8);
  WriteLe32(w + 16, kPcmFormatSize);
  PcmFormatToBytes(f, w + 20);
  std::memcpy(w + 38, "data", 4);
  WriteLe32(w + 42, static_cast<uint32_t>(size));
  std::memcpy(w + kWaveHeaderSize, pcm, size);
  return w;
}

// Opens source `s` of the given type over `stream`. 0, or -1 (logged); on failure nothing of the
// source is left open.
int OpenSource(StreamSource& s, const DataStream& stream, int type, int* copied) {
  // Type 1 is read like type 0: the whole sound is decoded now.
  if (type == 1) type = 0;  // no source of its own: decoded in advance like type 0
  s.type = type;
  stream.ops.seek(stream.data, 0, 0);
  // Type 3 decodes from the caller's stream while playing; copied 0 tells the caller to keep that
  // stream open.
  if (type == 3) {
    s.stream = stream;
    if (OpenSoundConverter(s.stream, &s.converter) != 0) return LogLine("音声データのオープンに失敗しました");
    *copied = 0;
    return 0;
  }
  uint8_t* copy = nullptr;
  int size = 0;
  // Types 0 and 2 read the whole stream into memory; copied 1 lets the caller close its stream.
  if (ReadWholeStream(stream, &copy, &size) != 0) return LogLine("音声データの読み込みに失敗しました");
  // Type 0 decodes the copy into PCM and swaps it for a PCM WAVE image, so playing only copies
  // samples; the temporary memory stream, converter and compressed copy are freed on every path.
  if (type == 0) {
    DataStream memory;
    SoundConverter c;
    uint8_t* pcm = nullptr;
    int pcm_size = 0;
    PcmFormat f;
    if (MakeMemoryStream(copy, size, &memory) != 0) {
      TEMLO_FREE(copy);
      return LogLine("音声データのオープンに失敗しました");
    }
    int opened = OpenSoundConverter(memory, &c);
    int converted = opened == 0 ? ConvertWholeSound(&c, &pcm, &pcm_size, &f) : -1;
    if (opened == 0) CloseSoundConverter(&c);
    memory.ops.close(memory.data);
    TEMLO_FREE(copy);
    if (opened != 0) return LogLine("音声データのオープンに失敗しました");
    if (converted != 0) return LogLine("音声データの変換に失敗しました");
    copy = MakeWaveImage(f, pcm, pcm_size, &size);
    TEMLO_FREE(pcm);
    if (!copy) return LogLine("音声データの変換に失敗しました");
  }
  // The image becomes the source's own memory stream; if its converter fails, CloseSource frees
  // the image and closes that stream.
  if (MakeMemoryStream(copy, size, &s.stream) != 0) {
    TEMLO_FREE(copy);
    return LogLine("音声データのオープンに失敗しました");
  }
  s.image = copy;
  s.image_size = size;
  s.has_memory_stream = 1;
  if (OpenSoundConverter(s.stream, &s.converter) != 0) {
    CloseSource(s);
    return LogLine("音声データのオープンに失敗しました");
  }
  *copied = 1;
  return 0;
}

// Sample frames of one source. Ogg Vorbis takes data_size, its exact PCM bytes, because its PCM
// size holds 44100 extra frames of room; 176400 bytes with a block of 4 give 44100 frames. A zero
// block_align gives 0.
int SourceSamples(StreamSource& s) {
  const PcmFormat& f = s.converter.format;
  int size = s.converter.kind == kSoundOggVorbis ? s.converter.data_size
                                                 : GetSoundConverterPcmSize(&s.converter);
  return f.block_align ? size / f.block_align : 0;
}

// Pushes the sound onto the front of the stream list.
void AddToStreamList(SoundEntry* e) {
  e->stream.list_prev = nullptr;
  e->stream.list_next = g_sound.stream_head;
  if (g_sound.stream_head) g_sound.stream_head->stream.list_prev = e;
  g_sound.stream_head = e;
}

// Clears both links afterwards, so a second removal changes nothing.
void RemoveFromStreamList(SoundEntry* e) {
  if (e->stream.list_prev) e->stream.list_prev->stream.list_next = e->stream.list_next;
  else if (g_sound.stream_head == e) g_sound.stream_head = e->stream.list_next;
  if (e->stream.list_next) e->stream.list_next->stream.list_prev = e->stream.list_prev;
  e->stream.list_prev = e->stream.list_next = nullptr;
}

// Fills locked ring regions from the sources in turn, and ends the sound after its last data.
class StreamWriter {
 public:
  StreamWriter(SoundEntry* e, MixerBuffer* ring) : e_(e), ring_(ring) {
    // After the last data the writer adds an eighth of a second of silence: 176400 bytes/s / 8 =
    // 22050, rounded down to 22048 with 4-byte blocks.
    silence_left_ = WholeBlocks(e->format.avg_bytes_per_sec / 8, e->format.block_align);
  }

  // Fills `bytes` bytes at `p`, which is ring offset `at`.
  void Fill(uint8_t* p, int bytes, int at) {
    // A borrower's own ring_size is never set, so the size comes from the lender.
    const int ring_size = Lender(e_)->stream.ring_size;
    int done = 0;
    int empty_turns = 0;  // source changes in a row that yielded nothing
    while (done < bytes) {
      // Once ended, a Fill writes at most the writer's remaining silence and returns.
      if (e_->stream.ended) {  // after the last data: some silence, then feeding stops
        int n = std::min(bytes - done, silence_left_);
        Silence(e_->format, p + done, n);
        silence_left_ -= n;
        return;
      }
      StreamSource& s = e_->stream.sources[e_->stream.current_source];
      int got = ReadSoundConverter(&s.converter, p + done, bytes - done);
      if (got > 0) {
        done += got;
        e_->stream.source_position += got;
        empty_turns = 0;
        continue;
      }
      // Sources that give nothing even after a restart would turn for ever: end there.
      bool stuck = ++empty_turns > 2 * kMaxStreamSources + 2;
      // Passes the ring offset where the next byte lands, so a loop or end mark points at it.
      NextSource(Ring(at + done, ring_size), stuck);
    }
  }

 private:
  // A source with loop_count n plays n + 1 times: with n = 1 the first run-out makes repetitions
  // 1, which is not above 1, so it replays from sample 0; the second makes 2 and moves on. After
  // the last source a loop play wraps to source 0, while any other play ends with current_source
  // kept on the last index.
  void NextSource(int write_offset, bool stuck) {
    SoundEntry* e = e_;
    StreamSource& s = e->stream.sources[e->stream.current_source];
    int sample = 0;
    e->stream.repetitions += 1;
    if (stuck) {
      End(write_offset);
      return;
    }
    if (s.loop_count == -1) {
      sample = s.loop_start_sample;
      MarkLoop(write_offset, sample);
    } else if (e->stream.repetitions > s.loop_count) {
      e->stream.repetitions = 0;
      if (++e->stream.current_source >= e->stream.source_count) {
        e->stream.all_done = 1;
        if (e->play_type != kPlayLoop) {
          e->stream.current_source = e->stream.source_count - 1;
          End(write_offset);
          return;
        }
        e->stream.current_source = 0;
        MarkLoop(write_offset, 0);
      }
    }
    StreamSource& next = e->stream.sources[e->stream.current_source];
    SeekSoundConverter(&next.converter, sample);
    e->stream.source_position = sample * e->format.block_align;
  }

  // Where the sound starts again, for the current time.
  void MarkLoop(int write_offset, int sample) {
    int before = 0;
    for (int i = 0; i < e_->stream.current_source; ++i) {
      before += SourceSamples(e_->stream.sources[i]) * e_->format.block_align;
    }
    e_->stream.loop_pending = 1;
    e_->stream.loop_restart_position = write_offset;
    e_->stream.loop_start = before + sample * e_->format.block_align;
  }

  // Refill stops the ring once the cursor has moved from cursor_at_end as far as
  // end_write_position.
  void End(int write_offset) {
    e_->stream.ended = 1;
    e_->stream.end_write_position = write_offset;
    e_->stream.cursor_at_end = PlayCursor(ring_);
  }

  SoundEntry* e_;
  MixerBuffer* ring_;
  int silence_left_;
};

// Writes n bytes at the write position (from the sources, or silence) and moves the position.
int WriteRing(SoundEntry* e, MixerBuffer* ring, int n, bool silence) {
  SoundEntry* lender = Lender(e);
  const int ring_size = lender->stream.ring_size;
  if (n <= 0) return 0;
  // Before the first fill, writing starts at offset 0, where PrepareStreamSound put the cursor.
  int at = e->stream.write_position == kStreamNotWritten ? 0 : e->stream.write_position;
  void *p1, *p2;
  int n1, n2;
  // A write that wraps round the ring end locks two regions; the second starts at offset 0, hence
  // the 0 passed to its Fill.
  if (g_sound.mixer->Lock(ring, at, n, &p1, &n1, &p2, &n2) != 0) return -1;
  if (silence) {
    Silence(e->format, static_cast<uint8_t*>(p1), n1);
    if (p2) Silence(e->format, static_cast<uint8_t*>(p2), n2);
  } else {
    StreamWriter writer(e, ring);
    writer.Fill(static_cast<uint8_t*>(p1), n1, at);
    if (p2) writer.Fill(static_cast<uint8_t*>(p2), n2, 0);
  }
  g_sound.mixer->Unlock(ring, p1, n1, p2, n2);
  // The position moves by n whatever Fill wrote; a failed lock returns before changing anything.
  e->stream.write_position = Ring(at + n, ring_size);
  const int window = kWindowSeconds * static_cast<int>(e->format.avg_bytes_per_sec);
  // The window is the four seconds of a six-second ring behind the write position.
  e->stream.window_start = Ring(e->stream.write_position - window, ring_size);
  // PlayStreamSound compares this to decide whether its sound must be filled afresh.
  lender->stream.current_feeder = e->handle;
  return 0;
}

// Example: ring 1000, window start 300, write position 700: a cursor at 500 lies 200 in, within
// 400; one at 800 lies 500 in, outside.
bool CursorInWindow(SoundEntry* e, int cursor, int ring_size) {
  return Distance(e->stream.window_start, cursor, ring_size) <=
         Distance(e->stream.window_start, e->stream.write_position, ring_size);
}

int Refill(SoundEntry* e) {
  // Only the prepared sound that owns its ring feeds it; any other returns 0.
  if (!e->is_stream || !OwnsRing(e) || !e->stream.prepared) return 0;
  MixerBuffer* ring = RingOf(e);
  if (!ring) return -1;
  const int ring_size = Lender(e)->stream.ring_size;
  const int avg = static_cast<int>(e->format.avg_bytes_per_sec);
  const int block = e->format.block_align;
  // The played count is brought up to date before the cursor is judged.
  UpdatePlayed(e, ring, ring_size);
  int cursor = PlayCursor(ring);
  // After the last data the ring stops once the cursor reaches the end mark; until then an eighth
  // of a second of silence at a time is written ahead while the cursor is in the window.
  if (e->stream.ended) {
    int to_end = Distance(e->stream.cursor_at_end, e->stream.end_write_position, ring_size);
    if (Distance(e->stream.cursor_at_end, cursor, ring_size) >= to_end) {
      g_sound.mixer->Stop(ring);
      e->stream.ended = 0;
      return 0;
    }
    if (CursorInWindow(e, cursor, ring_size)) WriteRing(e, ring, WholeBlocks(avg / 8, block), true);
    return 0;
  }
  // A ring that does not play only gets its first fill of four seconds; PrepareStreamSound's call
  // lands here.
  if (!BufferPlaying(ring)) {
    if (e->stream.write_position == kStreamNotWritten) {
      WriteRing(e, ring, WholeBlocks(static_cast<int64_t>(avg) * kWindowSeconds, block), false);
    }
    return 0;
  }
  if (!CursorInWindow(e, cursor, ring_size)) return -1;
  // Example: 176400 bytes/s, cursor 0, write position 352800 gives a lead of 256 units, so (384 -
  // 256) x 176400 / 128 = 176400 bytes, one second, restore the 3-second lead; at 3 seconds or
  // more an eighth of a second is still written.
  int64_t lead =
      static_cast<int64_t>(Distance(cursor, e->stream.write_position, ring_size)) * 128 / avg;
  int n = lead < kLeadUnits ? WholeBlocks((kLeadUnits - lead) * avg / 128, block)
                            : WholeBlocks(avg / 8, block);
  return WriteRing(e, ring, n, false);
}

// Moves to the start of the first source; clearing prepared makes PrepareStreamSound seek and fill
// again at the next play.
void Rewind(SoundEntry* e) {
  e->stream.current_source = 0;
  e->stream.repetitions = 0;
  e->stream.source_position = 0;
  e->stream.played_bytes = 0;
  e->stream.loop_pending = 0;
  e->stream.prepared = 0;
  e->stream.all_done = 0;
}

}  // namespace

int AddSreamSound(const DataStream& stream, int loop_count, int sound, int source_type,
                  int* copied, int union_handle) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  // Accepted: a fresh entry, with no PCM and no buffers, or one already stream-like.
  if (!e->is_stream && (e->whole.pcm || e->buffer_count > 0)) {
    return LogWrite("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
  }
  if (e->stream.source_count > 0) {
    MixerBuffer* ring = RingOf(e);
    // Adding is refused while the ring plays only when this sound owns it.
    if (OwnsRing(e) && BufferPlaying(ring)) {
      return LogWrite("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
    }
    if (e->stream.source_count >= kMaxStreamSources) {
      return LogWrite("ストリーム風サウンドの制御データ領域がいっぱいです\n");
    }
  }
  StreamSource& s = e->stream.sources[e->stream.source_count];
  s = StreamSource{};
  int was_copied = 0;
  // A failed open leaves the slot cleared and source_count as it was.
  if (OpenSource(s, stream, source_type, &was_copied) != 0) {
    s = StreamSource{};
    return -1;
  }
  const PcmFormat& f = s.converter.format;
  // The first source fixes the format and the ring: it borrows a stream-like lender of the same
  // format that is not itself and borrows from no one, else makes a six-second ring of its own;
  // failing to make it ends the process.
  if (e->stream.source_count == 0) {
    e->format = f;
    SoundEntry* lender = union_handle == -1 ? nullptr : GetSound(union_handle);
    if (lender && lender->is_stream && lender->stream.union_handle == -1 && lender != e &&
        SamePcmFormat(lender->format, f)) {
      e->stream.union_handle = union_handle;
      ++lender->stream.union_users;
    } else {
      e->stream.ring_size = kRingSeconds * static_cast<int>(f.avg_bytes_per_sec);
      MixerBuffer* ring = g_sound.mixer->CreateBuffer(f, e->stream.ring_size, kRingBufferCaps);
      if (!ring) SoundFatalError("ストリーム風サウンドバッファの作成に失敗しました");
      e->buffers[0] = PlayBuffer{1, ring};
      e->stream.union_handle = -1;
    }
    e->is_stream = 1;
    e->buffer_count = 1;
    e->stream.union_users = 0;
    e->stream.current_owner = -1;
    e->stream.delete_pending = 0;
    e->stream.write_position = kStreamNotWritten;
    e->stream.window_start = -1;
    AddToStreamList(e);
  } else if (!SamePcmFormat(f, e->format)) {
    CloseSource(s);
    s = StreamSource{};
    return LogLine("フォーマットの違う音声データは同時に使うことは出来ません");
  }
  // Narrowed to int8_t.
  s.loop_count = static_cast<int8_t>(loop_count);
  ++e->stream.source_count;
  // Recounted over all sources after each add.
  e->stream.total_samples = 0;
  for (int i = 0; i < e->stream.source_count; ++i) {
    e->stream.total_samples += SourceSamples(e->stream.sources[i]);
  }
  if (copied) *copied = was_copied;
  return 0;
}

int AddStreamSoundFile(const char* path, int loop_count, int sound, int source_type,
                       int union_handle) {
  SoundEntry* e = GetSound(sound);
  if (!e) return -1;
  FileHandle file = FileOpen(path);
  if (!file) return LogWriteFormat("右記のＷＡＶファイルのロードに失敗しました：%s \n", path);
  DataStream stream = MakeFileStream(file);
  int copied = 0;
  if (AddSreamSound(stream, loop_count, sound, source_type, &copied, union_handle) != 0) {
    FileClose(file);
    return LogWriteFormat("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
  }
  // A copied source no longer reads the file; type 3 keeps it open, and owns_file lets CloseSource
  // close it then.
  if (copied) FileClose(file);
  e->stream.sources[e->stream.source_count - 1].owns_file = 1;
  return 0;
}

int AddStreamSoundMemory(const void* image, int size, int loop_count, int sound, int source_type,
                         int union_handle) {
  if (!GetSound(sound)) return -1;
  DataStream stream;
  if (MakeMemoryStream(image, size, &stream) != 0) {
    return LogWrite("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
  }
  int copied = 0;
  if (AddSreamSound(stream, loop_count, sound, source_type, &copied, union_handle) != 0) {
    stream.ops.close(stream.data);
    return LogWrite("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
  }
  // A type 3 source keeps this stream; CloseSource leaves it open, since has_memory_stream and
  // owns_file are both 0.
  if (copied) stream.ops.close(stream.data);
  return 0;
}

int PrepareStreamSound(int sound) {
  SoundEntry* e = GetSound(sound);
  // Returns 0 without work unless stream-like, owning its ring, not yet prepared and not playing.
  if (!e || !e->is_stream || !OwnsRing(e) || e->stream.prepared || CheckStreamPlaying(e) == 1) {
    return 0;
  }
  MixerBuffer* ring = RingOf(e);
  if (!ring) return -1;
  g_sound.mixer->SetCurrentPosition(ring, 0);
  e->stream.write_position = kStreamNotWritten;
  e->stream.window_start = -1;
  e->stream.ended = 0;
  e->stream.last_cursor = 0;
  StreamSource& s = e->stream.sources[e->stream.current_source];
  // Resumes at source_position: 352800 bytes with a 4-byte block seek to sample 88200.
  SeekSoundConverter(&s.converter, e->stream.source_position / e->format.block_align);
  e->stream.prepared = 1;
  Refill(e);
  return 0;
}

int RefillStreamSound(int sound) {
  SoundEntry* e = GetSound(sound);
  return e ? Refill(e) : -1;
}

// 1 when play started, 0 when it already plays and from_top is 0, -1 without a ring or when the
// mixer refuses.
int PlayStreamSound(SoundEntry* e, int play_type, int from_top) {
  SoundEntry* lender = Lender(e);
  MixerBuffer* ring = RingOf(e);
  if (!ring) return -1;
  // Take the buffer: whoever plays it now stops.
  int owner = lender->stream.current_owner == -1 ? lender->handle : lender->stream.current_owner;
  if (owner != e->handle) {
    if (SoundEntry* other = GetSound(owner)) StopStreamSound(other);
    lender->stream.current_owner = e->handle;
  }
  // What this sound wrote there earlier has been overwritten by another: fill it afresh.
  if (lender->stream.current_feeder != e->handle) e->stream.prepared = 0;
  if (from_top == 0 && BufferPlaying(ring)) return 0;
  StopStreamSound(e);
  // Claimed again because StopStreamSound hands a borrower's ring back to no owner.
  lender->stream.current_owner = e->handle;
  // A changed loop bit (1 ^ 3 = 2) after the last source ran out, or a play from the top with some
  // progress, starts over from the first source.
  if ((((play_type ^ e->play_type) & kPlayLoopBit) && e->stream.all_done) ||
      (from_top == 1 && e->stream.played_bytes > 0)) {
    Rewind(e);
  }
  e->play_type = play_type;
  PrepareStreamSound(e->handle);
  // The ring always plays looping; Refill stops it after the end mark.
  if (g_sound.mixer->Play(ring, true) != 0) return -1;
  e->play_start_time = SoundTimeMs();
  return 1;
}

int StopStreamSound(SoundEntry* e) {
  if (!OwnsRing(e)) return 0;
  MixerBuffer* ring = RingOf(e);
  if (!ring) return 0;
  // The played count is brought up to date first, so the current time keeps it after the stop.
  UpdatePlayed(e, ring, Lender(e)->stream.ring_size);
  // A borrower hands the ring back; a lender stopping itself stays owner.
  if (e->stream.union_handle != -1) Lender(e)->stream.current_owner = -1;
  if (BufferPlaying(ring)) g_sound.mixer->Stop(ring);
  return 0;
}

int CheckStreamPlaying(SoundEntry* e) {
  if (!OwnsRing(e)) return 0;
  return BufferPlaying(RingOf(e)) ? 1 : 0;
}

// Milliseconds played, capped at the total: 441000 frames at 44100 Hz give 10000 ms, so 2116800
// bytes played at 176400 bytes/s, 12000 ms, give 10000.
int StreamCurrentTime(SoundEntry* e) {
  const PcmFormat& f = e->format;
  int64_t total =
      f.samples_per_sec ? static_cast<int64_t>(e->stream.total_samples) * 1000 / f.samples_per_sec : 0;
  int64_t played =
      f.avg_bytes_per_sec ? static_cast<int64_t>(e->stream.played_bytes) * 1000 / f.avg_bytes_per_sec
                          : 0;
  return static_cast<int>(std::min(total, played));
}

int DetachStreamSound(SoundEntry* e, int* lender_due) {
  *lender_due = -1;
  StopStreamSound(e);
  if (e->stream.union_handle != -1) {
    if (SoundEntry* lender = GetSound(e->stream.union_handle)) {
      --lender->stream.union_users;
      if (lender->stream.current_owner == e->handle) lender->stream.current_owner = -1;
      // A deleted lender whose last borrower goes is reported in lender_due for its caller to
      // delete.
      if (lender != e && lender->stream.delete_pending && lender->stream.union_users <= 0) {
        *lender_due = lender->handle;
      }
    }
    e->stream.union_handle = -1;
  }
  // A lender still borrowed from stays, delete pending, and returns 1.
  if (e->stream.union_users > 0) {
    e->stream.delete_pending = 1;
    return 1;
  }
  return 0;
}

void ReleaseStreamResources(SoundEntry* e) {
  RemoveFromStreamList(e);
  for (int i = 0; i < e->stream.source_count; ++i) CloseSource(e->stream.sources[i]);
  e->stream.source_count = 0;
  // Only a sound's own ring is released; a borrower's buffers[0] is not valid.
  if (e->buffers[0].valid) g_sound.mixer->Release(e->buffers[0].buffer);
  e->buffers[0] = PlayBuffer{};
}

}  // namespace temlo

// One feeding round for every stream-like sound; sounds that own no ring or are not prepared
// return at once.
int ProcessStreamSounds() {
  using namespace temlo;
  if (!g_sound.mixer) return 0;
  for (SoundEntry* e = g_sound.stream_head; e;) {
    SoundEntry* next = e->stream.list_next;
    RefillStreamSound(e->handle);
    e = next;
  }
  return 0;
}
