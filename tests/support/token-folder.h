// A scratch folder for token files and the files their file: values name, removed with everything in it.
#ifndef VANTOR_TEST_TOKEN_FOLDER_H
#define VANTOR_TEST_TOKEN_FOLDER_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TokenFolder {
  public:
    TokenFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-objects.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            root_ = pattern;
        EXPECT_FALSE(root_.empty()) << "no scratch folder";
    }
    TokenFolder(const TokenFolder &) = delete;
    TokenFolder &operator=(const TokenFolder &) = delete;
    ~TokenFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Writes the bytes to name (folders on the way are made) and returns its full path.
    std::string write(const std::string &name, const std::string &bytes) {
        std::filesystem::path file = root_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << "cannot write " << file;
        return file.string();
    }
    std::string path(const std::string &name = "") const { return (root_ / name).string(); }

  private:
    std::filesystem::path root_;
};

#endif
