-- Version 2 of the working database: the record of every answer of a crawl, one row
-- per request, dated and replaced like pages. `status` is the HTTP status (0 when no
-- answer came), `failure` the kind of failure when none came ("timeout", "refused",
-- "reset", "too-large", "tls", "protocol"; "robots" for an address that the site's
-- robots.txt disallowed, never requested), `target` a redirect's target, `ms` the time
-- to the last byte, `foundon` the page where the address was first found (empty for
-- the start page) and `depth` the number of links from the start page.
-- Statements are separated by lines that hold only ";;".
CREATE TABLE IF NOT EXISTS answers (
  id      INTEGER PRIMARY KEY AUTOINCREMENT,
  web     INTEGER DEFAULT 0 REFERENCES web(id) ON DELETE CASCADE,
  dates   TEXT DEFAULT (date('now', 'localtime')),
  url     TEXT NOT NULL DEFAULT '',
  status  INTEGER NOT NULL DEFAULT 0,
  failure TEXT NOT NULL DEFAULT '',
  target  TEXT NOT NULL DEFAULT '',
  ctype   TEXT NOT NULL DEFAULT '',
  size    INTEGER NOT NULL DEFAULT 0,
  ms      INTEGER NOT NULL DEFAULT 0,
  foundon TEXT NOT NULL DEFAULT '',
  depth   INTEGER NOT NULL DEFAULT 0
) STRICT;
;;
CREATE INDEX IF NOT EXISTS answers_web_dates ON answers(web, dates);
;;
PRAGMA user_version = 2;
