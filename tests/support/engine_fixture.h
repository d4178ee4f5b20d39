// A fixture for tests that start the engine: a fresh temporary folder (its own Log.txt), the
// headless backend, a caption of its own (so that the double-start check of one test never
// meets another's), windowed mode and the default screen mode. The engine is ended afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace temlo::test {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Log() const { return ReadFile(dir_.File("Log.txt")); }
  const std::string& caption() const { return caption_; }

  TempDir dir_;
  std::string caption_;
};

// The lines of a log without their time stamps ("<ms>:" at the start of each line).
std::vector<std::string> LogLines(const std::string& log);

// Succeeds when each expected text begins a line, each on a later line than the one before.
::testing::AssertionResult LinesInOrder(const std::vector<std::string>& lines,
                                        const std::vector<std::string>& expected);

}  // namespace temlo::test
