// Another program on the working database: takes a lock, holds it, then writes one
// Site and ends.
//   quorin_lockholder DATABASE write|all HOLD_MS READY_FILE SITE
// "write" holds the write lock (readers go on); "all" keeps every other connection
// out, readers too. READY_FILE is created once the lock is held.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

static int Fail(sqlite3 *db, const char *what)
{
    std::fprintf(stderr, "quorin_lockholder: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no connection");
    return 1;
}

int main(int argc, char *argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: quorin_lockholder DATABASE write|all HOLD_MS READY_FILE SITE\n");
        return 2;
    }
    const bool all = std::strcmp(argv[2], "all") == 0;
    const int holdMs = std::atoi(argv[3]);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return Fail(db, "open");
    sqlite3_busy_timeout(db, 10000);
    if (all && sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(db, "locking mode");
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(db, "begin");
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO web (url) VALUES (?)", -1, &insert, nullptr) != SQLITE_OK)
        return Fail(db, "prepare");
    sqlite3_bind_text(insert, 1, argv[5], -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE)
        return Fail(db, "insert");
    sqlite3_finalize(insert);
    if (std::FILE *ready = std::fopen(argv[4], "w"))
        std::fclose(ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(db, "commit");
    return sqlite3_close(db) == SQLITE_OK ? 0 : Fail(db, "close");
}
