// A fixture for tests of CSV results files: a fresh temporary directory per
// test, one CSV path in it, and whole-file writes and reads of that path.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class CsvFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvane-csv-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/out.csv";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void write_file(const std::string& bytes) {
    FILE* file = fopen(path_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }

  std::string read_file() {
    std::string bytes;
    FILE* file = fopen(path_.c_str(), "rb");
    if (!file) return bytes;
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, file)) > 0) bytes.append(block, count);
    fclose(file);
    return bytes;
  }

  std::string dir_;
  std::string path_;
};
