-- Version 7: positions through a search API, with competitors. A check (`keys`) names
-- the source its position came from: "portal" (the result pages of the portal, every
-- check stored before this version), "yandex-api" or "serpapi"; a phrase has at most one
-- check a day from each source. `competitors` holds each Site's competitor hosts, and
-- `competitor_ranks` each competitor's rank in a check (0: not found), read from the
-- same result pages as the Site's; the ranks go with their check.
-- Statements are separated by lines that hold only ";;".
ALTER TABLE keys ADD COLUMN source TEXT NOT NULL DEFAULT 'portal';
;;
CREATE INDEX IF NOT EXISTS keys_nk_source ON keys(nk, source, dates);
;;
CREATE TABLE IF NOT EXISTS competitors (
  web  INTEGER NOT NULL REFERENCES web(id) ON DELETE CASCADE,
  host TEXT NOT NULL CHECK (length(host) BETWEEN 1 AND 255),
  PRIMARY KEY (web, host)
) STRICT, WITHOUT ROWID;
;;
CREATE TABLE IF NOT EXISTS competitor_ranks (
  checkid INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  host    TEXT NOT NULL,
  pos     INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (checkid, host)
) STRICT, WITHOUT ROWID;
;;
PRAGMA user_version = 7;
