// Sound files made at test time.
#include "sound_fixtures.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace temlo::test {

std::vector<int16_t> Sine(int frames, int channels, int rate, double hz, double amp) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // Each frame's value is computed once, rounded with lround and copied to every channel, so all
    // channels carry identical samples.
    auto v = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = v;
  }
  return out;
}

// Each sample becomes two little-endian bytes, so n samples give 2n bytes in the order given.
std::string Bytes(const std::vector<int16_t>& samples) {
  std::string s;
  for (int16_t v : samples) s += Le16(static_cast<uint16_t>(v));
  return s;
}

// Low byte first: 0x1234 becomes the bytes 0x34, 0x12.
std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Lower half first, so 0x12345678 is written as 78 56 34 12.
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Chunk(const std::string& id, const std::string& payload, int64_t declared) {
  // A negative `declared` writes the payload's real length; any other value is written as is, so a
  // chunk can declare a size that disagrees with its payload.
  std::string c = id + Le32(static_cast<uint32_t>(declared < 0 ? payload.size() : declared)) + payload;
  // The pad byte is added after the size was written and is not counted: a 3-byte payload gives 4
  // + 4 + 3 + 1 = 12 bytes that declare 3.
  if (payload.size() & 1) c += '\0';
  return c;
}

std::string Riff(const std::string& chunks) {
  // The size counts the "WAVE" tag and the chunks, not the eight bytes of "RIFF" and the size
  // itself.
  return "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

std::string FmtRecord(uint16_t tag, int channels, uint32_t rate, int block_align, int bits,
                      bool short_record) {
  // Byte rate is derived as rate × block_align, e.g. 44100 × 4 = 176400 for 16-bit stereo.
  std::string r = Le16(tag) + Le16(static_cast<uint16_t>(channels)) + Le32(rate) +
                  Le32(rate * block_align) + Le16(static_cast<uint16_t>(block_align)) +
                  Le16(static_cast<uint16_t>(bits));
  // The zero extra-size field makes the 18-byte record; without it the record is 16 bytes.
  if (!short_record) r += Le16(0);
  return r;
}

std::string PcmWave(const std::vector<int16_t>& samples, int channels, int rate) {
  // Tag 1, 16 bits and block align 2 × channels; the samples must already be interleaved.
  return Riff(Chunk("fmt ", FmtRecord(1, channels, rate, 2 * channels, 16)) +
              Chunk("data", Bytes(samples)));
}

std::string EncodeMp3(const std::vector<int16_t>& samples, const Mp3Options& o) {
  lame_global_flags* lame = lame_init();
  lame_set_in_samplerate(lame, o.rate);
  lame_set_out_samplerate(lame, o.rate);
  lame_set_num_channels(lame, o.channels);
  lame_set_mode(lame, o.channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame, o.bitrate_kbps);
  lame_set_bWriteVbrTag(lame, o.info_frame ? 1 : 0);
  lame_set_quality(lame, 7);
  lame_init_params(lame);
  int frames = static_cast<int>(samples.size()) / o.channels;
  // Sized frames × 5/4 + 7200 + 16384: one second at 44100 gives 55125 + 7200 + 16384 = 78709
  // bytes, shared by the encode and the flush.
  std::vector<unsigned char> out(static_cast<size_t>(frames) * 5 / 4 + 7200 + 16384);
  int n;
  if (o.channels == 1) {
    // Mono passes the same array as both the left and the right input.
    n = lame_encode_buffer(lame, samples.data(), samples.data(), frames, out.data(),
                           static_cast<int>(out.size()));
  } else {
    n = lame_encode_buffer_interleaved(lame, const_cast<short*>(samples.data()), frames, out.data(),
                                       static_cast<int>(out.size()));
  }
  // The flush writes the remaining frames right after the n bytes already encoded, so the result
  // is n + m bytes.
  int m = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
  lame_close(lame);
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n + m));
}

int CountMpegFrames(const std::string& s) {
  static const int kL3Mpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kL3Mpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
  int count = 0;
  size_t pos = 0;
  // Stops at the first position without the 11-bit frame sync, with a free or invalid bitrate
  // index, or with a reserved rate index; a frame whose four header bytes fit is counted even if
  // its body runs past the end.
  while (pos + 4 <= s.size()) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) break;
    int mpeg1 = (b(1) >> 3) & 1;
    int index = b(2) >> 4;
    if (index == 0 || index == 15 || ((b(2) >> 2) & 3) == 3) break;
    int bitrate = mpeg1 ? kL3Mpeg1[index] * 1000 : kL3Mpeg2[index] * 1000;
    int rate = kRates[mpeg1][(b(2) >> 2) & 3];
    int pad = (b(2) >> 1) & 1;
    // Frame length is 144 × bitrate / rate + pad for MPEG-1, 72 × for the lower-rate version: 128
    // kbps at 44100 gives 18432000 / 44100 = 417 by integer division, 418 when padded.
    pos += static_cast<size_t>((mpeg1 ? 144 : 72) * bitrate / rate + pad);
    ++count;
  }
  return count;
}

std::string EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate, float quality,
                      int packets_per_page) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, rate, quality);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::string out;
  auto put = [&](const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
  };
  ogg_packet header, comment, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  // The three header packets are flushed onto pages of their own before any audio packet enters
  // the stream.
  ogg_stream_packetin(&os, &code);
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) put(page);
  int frames = static_cast<int>(samples.size()) / channels;
  int packets = 0;
  const int kStep = 1024;
  // Feeds 1024 frames per pass; the pass after the last samples calls wrote(0) to mark the end,
  // drains the final blocks and then breaks.
  for (int done = 0;; done += kStep) {
    int n = std::min(kStep, frames - done);
    if (n <= 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
          // Interleaved int16 samples are split per channel and scaled into [-1, 1).
          buffer[c][i] = samples[static_cast<size_t>(done + i) * channels + c] / 32768.0f;
        }
      }
      vorbis_analysis_wrote(&vd, n);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        // With packets_per_page, every that many packets a flush ends the page early; otherwise
        // pageout emits a page only when libogg considers it full.
        if (packets_per_page > 0 && ++packets % packets_per_page == 0) {
          while (ogg_stream_flush(&os, &page)) put(page);
        }
        while (ogg_stream_pageout(&os, &page)) put(page);
      }
    }
    if (n <= 0) break;
  }
  while (ogg_stream_flush(&os, &page)) put(page);
  // Cleared in the reverse order of their initialisation.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::string WithLastGranule(std::string ogg, int64_t granule) {
  // Walk the pages by their headers (27 bytes, the segment table, the body) to the last one.
  size_t at = 0, last = std::string::npos, last_size = 0;
  // The walk also stops at the first position not starting with "OggS" or whose segment table runs
  // past the end.
  while (at + 27 <= ogg.size() && ogg.compare(at, 4, "OggS") == 0) {
    const size_t segments = static_cast<unsigned char>(ogg[at + 26]);
    if (at + 27 + segments > ogg.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(ogg[at + 27 + i]);
    last = at;
    last_size = 27 + segments + body;
    at += last_size;
  }
  // With no page found or a last page cut short, the file is returned unchanged.
  if (last == std::string::npos || last + last_size > ogg.size()) return ogg;
  // The granule position sits at header offset 6 as eight little-endian bytes.
  for (int i = 0; i < 8; ++i)
    ogg[last + 6 + i] = static_cast<char>(static_cast<uint64_t>(granule) >> (8 * i));
  ogg_page page;
  const size_t header = 27 + static_cast<unsigned char>(ogg[last + 26]);
  // The page struct points into the string itself, so the checksum is computed over the changed
  // bytes and written in place; without it the page's CRC no longer matches its contents.
  page.header = reinterpret_cast<unsigned char*>(&ogg[last]);
  page.header_len = static_cast<long>(header);
  page.body = reinterpret_cast<unsigned char*>(&ogg[last + header]);
  page.body_len = static_cast<long>(last_size - header);
  ogg_page_checksum_set(&page);
  return ogg;
}

}  // namespace temlo::test
