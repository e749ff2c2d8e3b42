// Loaded into the command-line program with LD_PRELOAD: just before SQLite closes a
// connection, appends that connection's settings to the file named by
// QUORIN_SQLITE_PROBE_LOG, one line per connection:
//   <file>\t<readonly 0|1>\t<foreign_keys>\t<journal_mode>\t<synchronous>\t<busy_timeout>
// With QUORIN_STEP_FAULT_SQL set, a disk that stops answering in the middle of a read:
// once QUORIN_STEP_FAULT_AFTER rows (default 0) have come from statements whose text
// begins with QUORIN_STEP_FAULT_SQL, every further step of such a statement fails
// with SQLITE_IOERR.
#include "stepfault.h"

#include <sqlite3.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Pragma(sqlite3 *db, const char *name)
{
    std::string sql = std::string("PRAGMA ") + name;
    sqlite3_stmt *stmt = nullptr;
    std::string value = "?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(stmt, 0);
        value = text ? reinterpret_cast<const char *>(text) : "";
    }
    sqlite3_finalize(stmt);
    return value;
}

void Record(sqlite3 *db)
{
    const char *log = std::getenv("QUORIN_SQLITE_PROBE_LOG");
    if (!log || !db)
        return;
    const char *file = sqlite3_db_filename(db, "main");
    const std::string line = std::string(file ? file : "") + '\t' + std::to_string(sqlite3_db_readonly(db, "main"))
        + '\t' + Pragma(db, "foreign_keys") + '\t' + Pragma(db, "journal_mode") + '\t' + Pragma(db, "synchronous")
        + '\t' + Pragma(db, "busy_timeout") + '\n';
    if (std::FILE *f = std::fopen(log, "a")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
}

template<typename F> F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int sqlite3_close(sqlite3 *db)
{
    Record(db);
    static auto real = Next<int (*)(sqlite3 *)>("sqlite3_close");
    return real(db);
}

extern "C" int sqlite3_close_v2(sqlite3 *db)
{
    Record(db);
    static auto real = Next<int (*)(sqlite3 *)>("sqlite3_close_v2");
    return real(db);
}

extern "C" int sqlite3_step(sqlite3_stmt *stmt)
{
    static auto real = Next<int (*)(sqlite3_stmt *)>("sqlite3_step");
    static quorin::reliability::StepFault fault{std::getenv("QUORIN_STEP_FAULT_SQL"),
                                                std::getenv("QUORIN_STEP_FAULT_AFTER")
                                                    ? std::atol(std::getenv("QUORIN_STEP_FAULT_AFTER")) : 0};
    return fault.step(stmt, real);
}
