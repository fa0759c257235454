/*
 * Wraps libzip for ZIP archives held in memory. Archive::Open lays a buffer source over the
 * caller's bytes, which is why those bytes must stay alive, and opens it read-only. Read finds an
 * entry by name and passes it to ReadAt, which inflates in fixed pieces under a byte cap. Write
 * opens an archive on an empty in-memory target and adds a buffer source for each entry. zip_close
 * then has libzip write everything into the target, and source_bytes copies it out. Reading
 * failures are Invalid errors; writing failures are internal errors.
 */
#include "common/zip_archive.hpp"

#include <zip.h>

#include <fmt/format.h>

namespace taruvo::zipfile {

namespace {

// Entries are inflated in pieces of this size, so a bomb is stopped after at
// most one piece past the cap.
constexpr size_t kReadPiece = 16 * 1024;

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;

// Joins the step's Indonesian description with libzip's text for the error.
Error zip_failure(std::string_view what, zip_error_t* error) {
    return Error::internal(fmt::format("{}: {}", what, zip_error_strerror(error)));
}

// The bytes a finished in-memory source holds.
Result<std::string> source_bytes(zip_source_t* source) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return fail(zip_failure("gagal membaca arsip ZIP", zip_source_error(source)));
    if (zip_source_open(source) != 0) return fail(zip_failure("gagal membuka arsip ZIP", zip_source_error(source)));
    // The buffer is sized from the stat, and a read that returns fewer bytes counts as a failure.
    std::string bytes(stat.size, '\0');
    zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
    // Closed before the check, so the source is closed on both paths.
    zip_source_close(source);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        return fail(zip_failure("gagal membaca arsip ZIP", zip_source_error(source)));
    return bytes;
}

}  // namespace

void Archive::Closer::operator()(::zip* archive) const { zip_discard(archive); }

Result<Archive> Archive::Open(std::string_view bytes) {
    // libzip takes no bytes at all for an empty archive; an upload it is not.
    if (bytes.empty()) return fail(Error::invalid("bukan berkas ZIP yang sah"));
    zip_error_t error;
    zip_error_init(&error);
    // The last flag is 0, so libzip never frees the caller's bytes.
    SourcePtr source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    if (!source) return fail(Error::invalid("bukan berkas ZIP yang sah"));
    // If opening fails, libzip leaves the source with the caller, and SourcePtr frees it on
    // return.
    zip_t* archive = zip_open_from_source(source.get(), ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) return fail(Error::invalid("bukan berkas ZIP yang sah"));
    source.release();  // the archive owns it now
    return Archive(archive);
}

bool Archive::Contains(const std::string& name) const {
    // Flags 0: the whole stored name must match exactly, case included.
    return zip_name_locate(archive_.get(), name.c_str(), 0) >= 0;
}

Result<std::string> Archive::Read(const std::string& name, size_t max_bytes) const {
    zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
    if (index < 0) return fail(Error::invalid(fmt::format("bagian {} tidak ada", name)));
    return ReadAt(static_cast<size_t>(index), max_bytes);
}

std::vector<std::string> Archive::Names() const {
    std::vector<std::string> names;
    zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
        // An entry whose name cannot be read shows as an empty string, so positions stay equal to
        // indexes.
        names.emplace_back(name ? name : "");
    }
    return names;
}

Result<std::string> Archive::ReadAt(size_t index, size_t max_bytes) const {
    const char* stored = zip_get_name(archive_.get(), index, ZIP_FL_ENC_GUESS);
    // Used only in messages; an entry without a name shows as "#" and its index.
    const std::string name = stored ? stored : fmt::format("#{}", index);
    // This fails for entries that cannot be opened, such as encrypted ones without a password;
    // that becomes the Invalid error below.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) return fail(Error::invalid(fmt::format("bagian {} tidak dapat dibuka", name)));
    // Never sized from what the entry declares: grown as bytes really arrive.
    std::string data;
    char piece[kReadPiece];
    for (;;) {
        zip_int64_t got = zip_fread(file.get(), piece, sizeof piece);
        if (got < 0) return fail(Error::invalid(fmt::format("bagian {} rusak", name)));
        // A read of zero bytes marks the end of the entry.
        if (got == 0) return data;
        // Subtracting instead of adding avoids overflow. With max_bytes 64 MiB, 64 MiB - 10 KiB
        // already held and 16 KiB arriving, the read is refused and data never exceeds the cap.
        if (static_cast<size_t>(got) > max_bytes - data.size())  // data.size() <= max_bytes so far
            return fail(Error::invalid(fmt::format("bagian {} terlalu besar", name)));
        data.append(piece, static_cast<size_t>(got));
    }
}

Result<std::string> Write(const std::vector<Entry>& entries, Compression compression) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable buffer that receives the finished archive.
    SourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!target) return fail(zip_failure("gagal membuat arsip ZIP", &error));
    zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        Error failure = zip_failure("gagal membuat arsip ZIP", &error);
        zip_error_fini(&error);
        return fail(failure);
    }
    zip_error_fini(&error);
    zip_source_keep(target.get());  // still ours after the archive is closed
    for (const Entry& entry : entries) {
        // The source refers to entry.data without freeing it; libzip reads the data during
        // zip_close, while `entries` is still alive.
        zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing, and
        // ZIP_FL_ENC_UTF_8 marks names as UTF-8.
        zip_int64_t index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        // Compression is set per entry; with Deflate, libzip's default method is left in place.
        if (index >= 0 && compression == Compression::Store)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds, so a failed add frees the
            // source here.
            if (data) zip_source_free(data);
            Error failure = Error::internal(fmt::format("gagal menambahkan {} ke arsip ZIP: {}", entry.name,
                                                        zip_strerror(archive)));
            // The target was kept at zip_source_keep, so SourcePtr still frees it after the
            // discard.
            zip_discard(archive);
            return fail(failure);
        }
    }
    // A failed close leaves the archive open, so it is discarded to release it.
    if (zip_close(archive) != 0) {
        Error failure = Error::internal(fmt::format("gagal menulis arsip ZIP: {}", zip_strerror(archive)));
        zip_discard(archive);
        return fail(failure);
    }
    return source_bytes(target.get());
}

}  // namespace taruvo::zipfile
