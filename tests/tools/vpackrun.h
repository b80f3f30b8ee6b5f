// What the vpack tests share: a fixture with a temporary folder per test, a runner of the
// built vpack in it, and small helpers for files and trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vpacktest {

namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file under root by its '/'-separated relative path.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().lexically_relative(root).generic_string()] = ReadText(e.path());
    return files;
}

class VpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("zw-vpack-" + std::string(info->test_suite_name()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs vpack in the test's folder with the arguments as one shell text.
    Outcome Vpack(const std::string& args) {
        const fs::path out = dir_ / ".out", err = dir_ / ".err";
        const std::string cmd = "cd '" + dir_.string() + "' && '" VPACK_PATH "' " + args + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        Outcome r{status == -1 ? -1 : (status >> 8) & 0xFF, ReadText(out), ReadText(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    fs::path dir_;
};

} // namespace vpacktest
