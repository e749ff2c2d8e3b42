-- The working database. Dates are ISO texts (YYYY-MM-DD), so that they compare and
-- sort as calendar dates; the interface shows them as DD.MM.YYYY.
-- Statements are separated by lines that hold only ";;".
CREATE TABLE web (
  id  INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT CHECK (url IS NULL OR length(url) <= 255)
) STRICT;
;;
CREATE TABLE pages (
  id    INTEGER PRIMARY KEY AUTOINCREMENT,
  web   INTEGER DEFAULT 0 REFERENCES web(id) ON DELETE CASCADE
          CHECK (web BETWEEN -2147483648 AND 2147483647),
  dates TEXT DEFAULT (date('now', 'localtime')),
  url   TEXT CHECK (url IS NULL OR length(url) <= 255),
  link0 INTEGER DEFAULT 0 CHECK (link0 BETWEEN -2147483648 AND 2147483647),
  link1 INTEGER DEFAULT 0 CHECK (link1 BETWEEN -2147483648 AND 2147483647),
  pr    INTEGER DEFAULT 0 CHECK (pr BETWEEN -2147483648 AND 2147483647),
  ya    INTEGER DEFAULT 0 CHECK (ya BETWEEN 0 AND 255),
  gu    INTEGER DEFAULT 0 CHECK (gu BETWEEN 0 AND 255),
  title TEXT CHECK (title IS NULL OR length(title) BETWEEN 1 AND 255)
) STRICT;
;;
CREATE INDEX pages_web ON pages(web);
;;
CREATE INDEX pages_web_dates ON pages(web, dates);
;;
CREATE TABLE links (
  id    INTEGER PRIMARY KEY AUTOINCREMENT,
  web   INTEGER DEFAULT 0 REFERENCES web(id) ON DELETE CASCADE
          CHECK (web BETWEEN -2147483648 AND 2147483647),
  link  TEXT CHECK (link IS NULL OR length(link) <= 255),
  tic   INTEGER DEFAULT 0 CHECK (tic BETWEEN -2147483648 AND 2147483647),
  pr    INTEGER DEFAULT 0 CHECK (pr BETWEEN -2147483648 AND 2147483647),
  dates TEXT DEFAULT (date('now', 'localtime'))
) STRICT;
;;
CREATE INDEX links_web ON links(web);
;;
CREATE INDEX links_web_dates ON links(web, dates);
;;
CREATE TABLE webmaster (
  id    INTEGER PRIMARY KEY AUTOINCREMENT,
  web   INTEGER DEFAULT 0 REFERENCES web(id) ON DELETE CASCADE
          CHECK (web BETWEEN -2147483648 AND 2147483647),
  link  TEXT CHECK (link IS NULL OR length(link) <= 255),
  tic   INTEGER DEFAULT 0 CHECK (tic BETWEEN -2147483648 AND 2147483647),
  pr    INTEGER DEFAULT 0 CHECK (pr BETWEEN -2147483648 AND 2147483647),
  dates TEXT DEFAULT (date('now', 'localtime'))
) STRICT;
;;
CREATE INDEX webmaster_web ON webmaster(web);
;;
CREATE INDEX webmaster_web_dates ON webmaster(web, dates);
;;
CREATE TABLE nkey (
  id   INTEGER PRIMARY KEY AUTOINCREMENT,
  web  INTEGER DEFAULT 0 REFERENCES web(id) ON DELETE CASCADE
         CHECK (web BETWEEN -2147483648 AND 2147483647),
  name TEXT CHECK (name IS NULL OR length(name) <= 255)
) STRICT;
;;
CREATE INDEX nkey_web ON nkey(web);
;;
CREATE TABLE keys (
  id    INTEGER PRIMARY KEY AUTOINCREMENT,
  nk    INTEGER DEFAULT 0 REFERENCES nkey(id) ON DELETE CASCADE
          CHECK (nk BETWEEN -2147483648 AND 2147483647),
  pos   INTEGER DEFAULT 0 CHECK (pos BETWEEN -2147483648 AND 2147483647),
  dates TEXT DEFAULT (date('now', 'localtime')),
  times TEXT DEFAULT (time('now', 'localtime')),
  posG  INTEGER DEFAULT 0 CHECK (posG BETWEEN -2147483648 AND 2147483647)
) STRICT;
;;
CREATE INDEX keys_nk ON keys(nk);
;;
CREATE INDEX keys_dates ON keys(dates);
;;
PRAGMA user_version = 1;
