// Helpers shared by the test groups.
#pragma once

#include <string>

namespace temlo::test {

// Makes a fresh temporary folder, makes it the current directory for the life of the object and
// removes it afterwards. Engine tests run inside one, so that their Log.txt and files never meet
// another test's, even when CTest runs tests in parallel.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

// Sets an environment variable for the life of the object (null: unsets it); the previous value
// comes back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool was_set_ = false;
  std::string previous_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace temlo::test
