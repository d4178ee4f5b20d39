// The log names what really runs beneath the engine: the platform backend, the window system's
// and the sound system's drivers, and the renderer that draws (for the hardware device, the
// OpenGL implementation's own version, renderer and vendor texts).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/test_support.h"
#include "temlo/temlo.h"

namespace temlo {
namespace {

class PlatformLog : public test::EngineFixture {
 protected:
  // The SDL backend on drivers that every machine has.
  test::ScopedEnv video_{"SDL_VIDEODRIVER", "offscreen"};
  test::ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};
};

// A text of the OpenGL context that is current, asked of the implementation itself.
std::string GlText(unsigned int name) {
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = get ? get(name) : nullptr;
  return text ? reinterpret_cast<const char*>(text) : "";
}

TEST_F(PlatformLog, NamesBackendDriversAndRenderer) {
  constexpr unsigned int kGlVendor = 0x1F00, kGlRenderer = 0x1F01, kGlVersion = 0x1F02;
  const struct {
    const char* backend;
    int hardware;
  } kCases[] = {{"headless", 1}, {"sdl", 1}, {"sdl", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.backend) + (c.hardware ? " hardware" : " software"));
    ASSERT_EQ(SetPlatformBackend(c.backend), 0);
    ASSERT_EQ(SetUseHardware(c.hardware), 0);
    ASSERT_EQ(InitEngine(), 0);
    std::vector<std::string> expected;
    const bool sdl = std::string(c.backend) == "sdl";
    if (sdl) {
      SDL_version v;
      SDL_GetVersion(&v);
      expected = {"プラットフォーム：sdl（SDL " + std::to_string(v.major) + "." +
                      std::to_string(v.minor) + "." + std::to_string(v.patch) + "）",
                  "ビデオドライバ：offscreen", "\t\tオーディオドライバ：dummy"};
    } else {
      expected = {"プラットフォーム：headless", "ビデオドライバ：なし",
                  "\t\tオーディオドライバ：なし"};
    }
    // The offscreen driver carries OpenGL; the headless backend has none.
    const bool hardware = sdl && c.hardware;
    if (hardware) {
      expected.push_back("OpenGL バージョン：" + GlText(kGlVersion));
      expected.push_back("OpenGL レンダラ：" + GlText(kGlRenderer));
      expected.push_back("OpenGL ベンダ：" + GlText(kGlVendor));
    } else {
      expected.push_back("ソフトウエアレンダラで描画します");
    }
    const std::string log = Log();
    EXPECT_TRUE(test::LinesInOrder(test::LogLines(log), expected));
    EXPECT_EQ(log.find(hardware ? "ソフトウエアレンダラ" : "OpenGL"), std::string::npos);
    EndEngine();
  }
  SetUseHardware(1);
}

}  // namespace
}  // namespace temlo
