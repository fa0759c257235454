#pragma once
// ZIP archives in memory over libzip: reading entries with a size cap (an
// upload may be a ZIP bomb) and writing a small archive from given entries.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

struct zip;

namespace taruvo::zipfile {

// An archive read from bytes that the caller keeps alive and unchanged for
// as long as the archive is open. Not for use by two threads at once.
class Archive {
public:
    // Not a ZIP (or a damaged directory) is an Invalid error.
    static Result<Archive> Open(std::string_view bytes);

    bool Contains(const std::string& name) const;
    // The entry's uncompressed bytes, read in pieces: past `max_bytes` it
    // stops with "bagian <name> terlalu besar", whatever size the entry
    // declares. A missing, encrypted or damaged entry is an Invalid error.
    Result<std::string> Read(const std::string& name, size_t max_bytes) const;

    // Every entry's name as stored, in the archive's own order; an entry's
    // position in this list is its index for ReadAt.
    std::vector<std::string> Names() const;
    // Read by index, with the same cap and refusals as Read.
    Result<std::string> ReadAt(size_t index, size_t max_bytes) const;

private:
    struct Closer {
        void operator()(::zip* archive) const;
    };
    explicit Archive(::zip* archive) : archive_(archive) {}
    std::unique_ptr<::zip, Closer> archive_;
};

struct Entry {
    std::string name;
    std::string data;
};

enum class Compression { Deflate, Store };

// A ZIP of the given entries in this order.
Result<std::string> Write(const std::vector<Entry>& entries, Compression compression = Compression::Deflate);

}  // namespace taruvo::zipfile
