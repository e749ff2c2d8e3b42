-- Version 4: the journal of a crawl under way, so that a crawl that was stopped or
-- killed can go on the same day from where it stopped. `crawl_runs` holds one row per
-- Site whose crawl of `dates` has not ended: its link rules ("classic" or "standard"),
-- its exclusion fragments (a JSON array), how many queue entries were dealt with
-- (`settled`), the requests counted so far, the note on its start page, and the page
-- whose reading a stop cut short (`cut`: stored as it was, read again when the crawl
-- goes on).
-- `crawl_queue` holds every address the crawl queued, in order from `seq` 0, with the
-- page it was found on and its depth; `crawl_redirects` the addresses that redirects
-- of queue entry `owner` led to. The three go when the crawl ends.
-- Statements are separated by lines that hold only ";;".
CREATE TABLE IF NOT EXISTS crawl_runs (
  web        INTEGER PRIMARY KEY REFERENCES web(id) ON DELETE CASCADE,
  dates      TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  rules      TEXT NOT NULL DEFAULT '',
  exclusions TEXT NOT NULL DEFAULT '[]',
  settled    INTEGER NOT NULL DEFAULT 0,
  requests   INTEGER NOT NULL DEFAULT 0,
  note       TEXT NOT NULL DEFAULT '',
  cut        TEXT NOT NULL DEFAULT ''
) STRICT;
;;
CREATE TABLE IF NOT EXISTS crawl_queue (
  web     INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  seq     INTEGER NOT NULL,
  url     TEXT NOT NULL,
  foundon TEXT NOT NULL DEFAULT '',
  depth   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (web, seq)
) STRICT, WITHOUT ROWID;
;;
CREATE TABLE IF NOT EXISTS crawl_redirects (
  web   INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  owner INTEGER NOT NULL,
  url   TEXT NOT NULL
) STRICT;
;;
CREATE INDEX IF NOT EXISTS crawl_redirects_web ON crawl_redirects(web, owner);
;;
PRAGMA user_version = 4;
