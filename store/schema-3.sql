-- Version 3: the record of answers keeps each answer's Last-Modified header
-- ("yyyy-MM-ddThh:mm:ssZ", empty when none came), the date a page last changed.
-- Statements are separated by lines that hold only ";;".
ALTER TABLE answers ADD COLUMN lastmod TEXT NOT NULL DEFAULT '';
;;
PRAGMA user_version = 3;
