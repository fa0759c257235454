#pragma once
// Independent readers for the tests: a script run by Debian's python3 (with
// openpyxl and python-docx) on a file our code wrote.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace taruvo::test {

// A private folder, removed with everything in it afterwards.
class TempDir {
public:
    TempDir() {
        std::string name = (std::filesystem::temp_directory_path() / "taruvo-test-XXXXXX").string();
        if (::mkdtemp(name.data())) path_ = name;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs /usr/bin/python3 with `script`, giving it the path of a file that
// holds `bytes` as its one argument; the exit status and everything it
// printed (standard output and error).
inline std::pair<int, std::string> RunPythonOn(const std::string& script, const std::string& bytes,
                                               const std::string& file_name = "book.xlsx") {
    TempDir dir;
    if (dir.path().empty()) return {-1, "mkdtemp failed"};
    const auto file = dir.path() / file_name, check = dir.path() / "check.py";
    std::ofstream(file, std::ios::binary) << bytes;
    std::ofstream(check, std::ios::binary) << script;
    FILE* pipe = ::popen(("/usr/bin/python3 '" + check.string() + "' '" + file.string() + "' 2>&1").c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    return {::pclose(pipe), output};
}

}  // namespace taruvo::test
