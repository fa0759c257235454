#pragma once
// Whole files in and out, for arranging data folders and checking them.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace taruvo::test {

inline void write_file(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace taruvo::test
