// SPDX-License-Identifier: MIT
// A new directory of a test's own under the temporary directory, removed with everything in it at the
// end of the scope.
#ifndef VANTOR_TEST_SCRATCH_DIRECTORY_H
#define VANTOR_TEST_SCRATCH_DIRECTORY_H

#include <stdlib.h>

#include <filesystem>
#include <string>

class ScratchDirectory {
  public:
    // The directory's name starts with prefix; its path is empty when none could be made.
    explicit ScratchDirectory(const char *prefix = "vantor") {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + ".XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

#endif
