#pragma once
// The whole database as one SQLite file, for the backup archive. The archive
// holds a SQLite file (cbt.db) whichever engine serves, so a school's archive
// restores into a central service and the other way round.
#include <string>

#include "common/error.hpp"

namespace taruvo::repository {

class WholeDatabase {
public:
    virtual ~WholeDatabase() = default;

    // Writes what is committed now into a new SQLite file at `path` (which
    // must not exist yet), while writers go on unblocked.
    virtual Status SnapshotInto(const std::string& path) = 0;

    // The live SQLite file whose page size a restored file is given; empty
    // when the engine keeps no such file.
    virtual std::string LiveFile() const = 0;

    // Replaces the live content by a prepared SQLite file's (current schema,
    // checked whole) as one transaction: readers see the old content or the
    // new one, never a mixture.
    virtual Status ReplaceWith(const std::string& prepared_path) = 0;
};

}  // namespace taruvo::repository
