-- The empty thumbnail cache (Thumbnail.mdb): one rendered thumbnail per
-- file, found by (folder_id, file_name). Types as in qd70.sql; BLOB holds the
-- long bytes of the JPEG, which the wrapper reads and writes piecewise.
-- The key is unique, with the file name compared exactly (case twins on a
-- case-sensitive file system keep a thumbnail each): two workers saving one
-- file's thumbnail at once store one row. An older cache gets the key when
-- it is opened (foundation/db/UniqueKeys.cpp).

CREATE TABLE ThumbnailInfo (
  thumbnail_id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_name TEXT COLLATE QDNOCASE,
  folder_id INTEGER,
  modify_data DATETIME,
  thumbnail_data BLOB
);
CREATE UNIQUE INDEX ThumbnailInfo_unique_key ON ThumbnailInfo (folder_id, file_name COLLATE BINARY);
