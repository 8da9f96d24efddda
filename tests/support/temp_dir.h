// SPDX-License-Identifier: BSD-2-Clause
// A temporary directory for one test, removed with everything in it.
#pragma once

#include <string>
#include <vector>

namespace quarvel::test {

class TempDir {
  public:
    // In the system's temporary folder, or in `parent` when given.
    explicit TempDir(const std::string& parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Whole-file helpers.
std::vector<unsigned char> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

}  // namespace quarvel::test
