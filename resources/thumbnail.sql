-- The empty thumbnail cache (Thumbnail.mdb): one rendered thumbnail per
-- file, found by (folder_id, file_name). Types as in qd70.sql; BLOB holds the
-- long bytes of the JPEG, which the wrapper reads and writes piecewise.

CREATE TABLE ThumbnailInfo (
  thumbnail_id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_name TEXT COLLATE QDNOCASE,
  folder_id INTEGER,
  modify_data DATETIME,
  thumbnail_data BLOB
);
CREATE INDEX ThumbnailInfo_key ON ThumbnailInfo (folder_id, file_name);
