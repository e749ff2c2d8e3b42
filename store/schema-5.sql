-- Version 5: what the site audit keeps of a crawl, dated and replaced like pages.
-- `facts` holds one row per HTML page that answered 200: what it says about itself
-- (lists joined by a space: robots directives, "LANG=ADDRESS" hreflang entries, JSON-LD
-- types) and, once the crawl has ended, its inlinks and link score. `graph` holds the
-- links between the Site's pages: one row a page, with the addresses of the Site it
-- links to, each once, in `targets`, separated by line feeds (which no address holds),
-- so that a crawl writes one row for each page it reads, however many links it has;
-- `sitemap_urls` every address that the Site's sitemaps list, `sitemap_files` every
-- sitemap read, with its status, the addresses it listed and what was wrong with it.
-- The record of answers gets an index by address, which the audit looks answers up by.
-- Statements are separated by lines that hold only ";;".
CREATE TABLE IF NOT EXISTS facts (
  id            INTEGER PRIMARY KEY,
  web           INTEGER REFERENCES web(id) ON DELETE CASCADE,
  dates         TEXT DEFAULT (date('now', 'localtime')),
  url           TEXT NOT NULL,
  title         TEXT NOT NULL DEFAULT '',
  title_count   INTEGER NOT NULL DEFAULT 0,
  description   TEXT NOT NULL DEFAULT '',
  h1            TEXT NOT NULL DEFAULT '',
  h1_count      INTEGER NOT NULL DEFAULT 0,
  canonical     TEXT NOT NULL DEFAULT '',
  robots        TEXT NOT NULL DEFAULT '',
  indexable     INTEGER NOT NULL DEFAULT 0,
  nofollow      INTEGER NOT NULL DEFAULT 0,
  hreflang      TEXT NOT NULL DEFAULT '',
  lang          TEXT NOT NULL DEFAULT '',
  words         INTEGER NOT NULL DEFAULT 0,
  hash          TEXT NOT NULL DEFAULT '',
  images        INTEGER NOT NULL DEFAULT 0,
  images_no_alt INTEGER NOT NULL DEFAULT 0,
  jsonld_types  TEXT NOT NULL DEFAULT '',
  depth         INTEGER NOT NULL DEFAULT 0,
  inlinks       INTEGER NOT NULL DEFAULT 0,
  link_score    INTEGER NOT NULL DEFAULT 0
) STRICT;
;;
CREATE INDEX IF NOT EXISTS facts_web_dates ON facts(web, dates);
;;
CREATE UNIQUE INDEX IF NOT EXISTS facts_web_dates_url ON facts(web, dates, url);
;;
CREATE TABLE IF NOT EXISTS graph (
  web     INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  dates   TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  source  TEXT NOT NULL,
  targets TEXT NOT NULL,
  PRIMARY KEY (web, dates, source)
) STRICT, WITHOUT ROWID;
;;
CREATE TABLE IF NOT EXISTS sitemap_urls (
  web   INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  dates TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  url   TEXT NOT NULL,
  PRIMARY KEY (web, dates, url)
) STRICT, WITHOUT ROWID;
;;
CREATE TABLE IF NOT EXISTS sitemap_files (
  web     INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  dates   TEXT NOT NULL DEFAULT (date('now', 'localtime')),
  url     TEXT NOT NULL,
  status  INTEGER NOT NULL DEFAULT 0,
  urls    INTEGER NOT NULL DEFAULT 0,
  problem TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (web, dates, url)
) STRICT, WITHOUT ROWID;
;;
CREATE INDEX IF NOT EXISTS answers_web_dates_url ON answers(web, dates, url);
;;
PRAGMA user_version = 5;
