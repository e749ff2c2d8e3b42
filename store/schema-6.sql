-- Version 6: what the webmaster consoles (Yandex.Webmaster, Google Search Console,
-- Bing Webmaster Tools) give for a Site. `console` names the console: "yandex",
-- "google" or "bing".
-- `console_queries` holds one row per console, day and search query: shows
-- (impressions), clicks, the average position and, where the console gives it, the
-- average click position (NULL otherwise); `dates` is the day the row was collected.
-- `console_query_days` notes the days a console was asked for, rows or none, so that
-- a later collection asks only for the days it lacks.
-- `backlink_pages` is a dated collection of the pages that link to the Site: the
-- linking page (`source`), the page it links to (`target`) and the day the console
-- found the link (`discovered`, YYYY-MM-DD, empty when not given).
-- `sqi` is the Site's quality index (ИКС) by day.
-- Statements are separated by lines that hold only ";;".
CREATE TABLE IF NOT EXISTS console_queries (
  web            INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  dates          TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  console        TEXT NOT NULL,
  day            TEXT NOT NULL,
  query          TEXT NOT NULL,
  shows          INTEGER NOT NULL DEFAULT 0,
  clicks         INTEGER NOT NULL DEFAULT 0,
  position       REAL,
  click_position REAL,
  PRIMARY KEY (web, console, day, query)
) STRICT, WITHOUT ROWID;
;;
CREATE TABLE IF NOT EXISTS console_query_days (
  web     INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  dates   TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  console TEXT NOT NULL,
  day     TEXT NOT NULL,
  PRIMARY KEY (web, console, day)
) STRICT, WITHOUT ROWID;
;;
CREATE TABLE IF NOT EXISTS backlink_pages (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  web        INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  dates      TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  console    TEXT NOT NULL,
  source     TEXT NOT NULL,
  target     TEXT NOT NULL DEFAULT '',
  discovered TEXT NOT NULL DEFAULT ''
) STRICT;
;;
CREATE INDEX IF NOT EXISTS backlink_pages_web_dates ON backlink_pages(web, dates);
;;
CREATE TABLE IF NOT EXISTS sqi (
  web   INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  dates TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  day   TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY (web, day)
) STRICT, WITHOUT ROWID;
;;
PRAGMA user_version = 6;
