/*
 * Holds the folder, environment and file helpers the test groups share. TempDir notes the current
 * directory, makes a unique folder under the system temp path with mkdtemp and moves into it. Its
 * destructor moves back to the noted directory before removing the folder, so the removal happens
 * from outside it.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace temlo::test {

TempDir::TempDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) previous_ = buf;
  std::string tmpl = (std::filesystem::temp_directory_path() / "temlo-test-XXXXXX").string();
  if (mkdtemp(tmpl.data())) path_ = tmpl;
  // If mkdtemp or chdir fails, path_ stays empty and the destructor removes nothing.
  if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
}

TempDir::~TempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // was_set_ tells an unset variable from one set to an empty value, so the destructor restores
  // whichever of the two it was.
  if (const char* v = std::getenv(name)) {
    was_set_ = true;
    previous_ = v;
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (was_set_)
    setenv(name_.c_str(), previous_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace temlo::test
