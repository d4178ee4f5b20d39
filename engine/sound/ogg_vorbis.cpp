// Ogg Vorbis files for the converter, through vorbisfile with the engine's stream as its data
// source. Output is 16-bit signed little-endian. The sound has the format of its first link; a
// later link of another format ends it (its samples would be misread), and so does a decoding
// error that persists (a single hole in the stream is stepped over). A file whose announced length
// does not fit the converter's int sizes is refused.
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstdint>

#include "engine/core/alloc.h"
#include "engine/sound/converter_kinds.h"

namespace temlo {
namespace {

constexpr int kMaxHolesInARow = 16;
// Sample frames a whole-sound buffer holds beyond the announced length.
constexpr uint64_t kSpareFrames = 44100;

const DataStream& StreamOf(void* source) { return static_cast<SoundConverter*>(source)->stream; }

size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
  const DataStream& s = StreamOf(source);
  return s.ops.read(ptr, size, count, s.data);
}
int OggSeek(void* source, ogg_int64_t offset, int whence) {
  const DataStream& s = StreamOf(source);
  return s.ops.seek(s.data, static_cast<int>(offset), whence);
}
int OggClose(void*) { return 0; }
long OggTell(void* source) {
  const DataStream& s = StreamOf(source);
  return s.ops.tell(s.data);
}

// The sample-frame count comes from the granule position of the file's last page, which a damaged
// or hostile file sets to anything. The PCM byte count, with the room to spare that a whole-sound
// buffer gets, must fit an int; the bound is taken in unsigned 64 bits before anything is
// multiplied.
bool LengthFits(ogg_int64_t frames, int channels) {
  if (frames < 0) return false;
  const uint64_t frame_bytes = static_cast<uint64_t>(channels) * 2;
  return static_cast<uint64_t>(frames) <= INT_MAX / frame_bytes - kSpareFrames;
}

}  // namespace

int OpenOggVorbis(SoundConverter* c) {
  auto* vf = static_cast<OggVorbis_File*>(TEMLO_ALLOC_ZEROED(sizeof(OggVorbis_File)));
  if (!vf) return -1;
  ov_callbacks callbacks = {OggRead, OggSeek, OggClose, OggTell};
  if (ov_open_callbacks(c, vf, nullptr, 0, callbacks) != 0) {
    TEMLO_FREE(vf);  // a failed open has already cleared the decoder
    return -1;
  }
  c->vorbis = vf;
  c->vorbis_open = 1;
  vorbis_info* info = ov_info(vf, -1);
  const ogg_int64_t total = ov_pcm_total(vf, -1);
  if (!info || info->channels < 1 || info->channels > kMaxSoundChannels ||
      info->rate < static_cast<long>(kMinSoundRate) || info->rate > static_cast<long>(kMaxSoundRate) ||
      !LengthFits(total, info->channels)) {
    CloseOggVorbis(c);
    return -1;
  }
  c->kind = kSoundOggVorbis;
  c->vorbis_bytes_per_sample = 2;
  c->format = MakePcm16Format(info->channels, static_cast<uint32_t>(info->rate));
  c->data_start = 0;
  c->data_size = static_cast<int>(total * info->channels * 2);
  return 0;
}

int RefillOggVorbis(SoundConverter* c) {
  for (int holes = 0; holes < kMaxHolesInARow; ++holes) {
    int link = 0;
    long got = ov_read(c->vorbis, reinterpret_cast<char*>(c->buffer), c->buffer_size, 0, 2, 1, &link);
    if (got == OV_HOLE) continue;
    if (got <= 0) return 0;
    vorbis_info* info = ov_info(c->vorbis, link);
    if (!info || info->channels != c->format.channels ||
        info->rate != static_cast<long>(c->format.samples_per_sec)) {
      return 0;
    }
    return static_cast<int>(got);
  }
  return 0;
}

int SeekOggVorbis(SoundConverter* c, int sample) {
  return ov_pcm_seek(c->vorbis, sample) == 0 ? 0 : -1;
}

void CloseOggVorbis(SoundConverter* c) {
  if (c->vorbis_open) {
    ov_clear(c->vorbis);
    c->vorbis_open = 0;
  }
  TEMLO_FREE(c->vorbis);
  c->vorbis = nullptr;
}

}  // namespace temlo
