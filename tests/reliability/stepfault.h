#pragma once

// A disk that stops answering in the middle of a read, for a stand-in sqlite3_step:
// once `after` rows have come from statements whose text begins with `sql`, every
// further step of such a statement fails with SQLITE_IOERR. Other statements, and
// every statement while `sql` is null, go to SQLite's own step unchanged.
#include <sqlite3.h>

#include <cstring>

namespace quorin::reliability {

struct StepFault {
    const char *sql = nullptr;
    long after = 0;
    long rows = 0; // rows read so far from the matching statements

    int step(sqlite3_stmt *stmt, int (*real)(sqlite3_stmt *))
    {
        const char *text = sql && stmt ? sqlite3_sql(stmt) : nullptr;
        if (!text || std::strncmp(text, sql, std::strlen(sql)) != 0)
            return real(stmt);
        if (rows >= after)
            return SQLITE_IOERR;
        const int rc = real(stmt);
        if (rc == SQLITE_ROW)
            ++rows;
        return rc;
    }
};

} // namespace quorin::reliability
