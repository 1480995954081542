// SPDX-License-Identifier: MIT
// A journal file of a test's own in a fresh directory, its lines parsed as JSON, and the check of one
// line against its expected fields.
#ifndef VANTOR_TEST_JOURNAL_FILE_H
#define VANTOR_TEST_JOURNAL_FILE_H

#include "json.h"
#include "scratch-directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class JournalFile {
  public:
    JournalFile() : dir_("vantor-journal"), path_(dir_ / "journal.jsonl") {}

    const std::string &path() const { return path_; }
    const std::string &dir() const { return dir_.path(); }

    // Everything in the file; empty when there is no file.
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Every line parsed; a line that does not parse, or a last line without its newline, is a failure.
    std::vector<Json> lines() const {
        std::vector<Json> out;
        std::string all = text();
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "the journal ends inside a line: " << all.substr(at);
                break;
            }
            Json line;
            std::string error;
            std::string piece = all.substr(at, end - at);
            if (!parse_json(piece, &line, &error))
                ADD_FAILURE() << "journal line does not parse (" << error << "): " << piece;
            else if (line.type != Json::Type::object)
                ADD_FAILURE() << "journal line is not an object: " << piece;
            out.push_back(line);
            at = end + 1;
        }
        return out;
    }

  private:
    ScratchDirectory dir_;
    std::string path_;
};

// Checks a journal line: its number, process and thread as given, and every other field exactly as
// the expected JSON text (parsed, so the order of members does not matter).
inline void expect_line(const Json &line, const std::string &expected, unsigned long long seq, pid_t pid,
                        unsigned long long thread) {
    EXPECT_EQ(Json::Type::number, line["seq"].type) << line.dump();
    EXPECT_EQ(seq, line["seq"].number()) << line.dump();
    EXPECT_EQ(static_cast<unsigned long long>(pid), line["pid"].number()) << line.dump();
    EXPECT_EQ(thread, line["thread"].number()) << line.dump();
    Json rest = line;
    rest.members.erase("seq");
    rest.members.erase("pid");
    rest.members.erase("thread");
    EXPECT_EQ(json(expected), rest);
}

#endif
