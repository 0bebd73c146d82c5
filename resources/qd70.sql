-- The empty catalogue: every table of a catalogue database (QD70.mdb).
--
-- Declared types give each column's variant type: SMALLINT 16-bit, INTEGER
-- 32-bit, DATETIME a date (days since 1899-12-30, stored as REAL), TEXT a
-- text. Text columns compare ignoring letter case through the catalogue
-- collation QDNOCASE (the system's one case-folding function), which every
-- connection of the wrapper registers. Autonumber keys are INTEGER PRIMARY
-- KEY AUTOINCREMENT, so an id is never given out twice even after rows are
-- removed: side files, thumbnails and properties are found by id.
--
-- Unique keys keep two processes (or two connections of one process) that
-- catalogue one folder at once from adding its rows twice: one folder row
-- per path (compared as the column compares, ignoring case), one file row
-- per folder and exact file name. The file name compares exactly there, so
-- on a case-sensitive file system A.jpg and a.jpg keep a row each. A
-- catalogue made before these keys gets them when it is opened (duplicates
-- merged first: foundation/db/UniqueKeys.cpp), under the same names.

CREATE TABLE folder_info (
  folder_id INTEGER PRIMARY KEY AUTOINCREMENT,
  path_name TEXT COLLATE QDNOCASE,
  file_count INTEGER,
  sort_type SMALLINT,
  folder_modify_time DATETIME
);
CREATE UNIQUE INDEX folder_info_path_key ON folder_info (path_name);

CREATE TABLE file_info (
  file_id INTEGER PRIMARY KEY AUTOINCREMENT,
  data_type SMALLINT,
  file_name TEXT COLLATE QDNOCASE,
  folder_id INTEGER,
  create_time DATETIME,
  modify_time DATETIME,
  backup_label TEXT COLLATE QDNOCASE,
  zoom_size SMALLINT,
  current_index INTEGER,
  stack_index INTEGER,
  image_width INTEGER,
  image_height INTEGER,
  image_dpix INTEGER,
  image_dpiy INTEGER,
  image_size INTEGER,
  image_bit_count SMALLINT,
  image_type SMALLINT,
  audio_name TEXT COLLATE QDNOCASE,
  file_unchecked SMALLINT
);
-- A folder's files in display order: "WHERE [folder_id] = %d ORDER BY
-- [current_index]" reads this index alone.
CREATE INDEX file_info_folder_order ON file_info (folder_id, current_index, stack_index);
CREATE INDEX file_info_file_name ON file_info (file_name);
CREATE UNIQUE INDEX file_info_name_key ON file_info (folder_id, file_name COLLATE BINARY);

CREATE TABLE property_keyword (
  keyword_id INTEGER PRIMARY KEY,
  keyword_name TEXT COLLATE QDNOCASE,
  keyword_type SMALLINT
);
-- The three standard properties (key, author, memo).
INSERT INTO property_keyword (keyword_id, keyword_name, keyword_type) VALUES (1, 'Key', 0);
INSERT INTO property_keyword (keyword_id, keyword_name, keyword_type) VALUES (2, 'Author', 0);
INSERT INTO property_keyword (keyword_id, keyword_name, keyword_type) VALUES (3, 'Memo', 0);

CREATE TABLE property_info (
  property_id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER,
  folder_id INTEGER,
  keyword_id INTEGER,
  keyword_data TEXT COLLATE QDNOCASE
);
CREATE INDEX property_info_file_id ON property_info (file_id);
CREATE INDEX property_info_folder_id ON property_info (folder_id);
CREATE INDEX property_info_keyword_id ON property_info (keyword_id);

CREATE TABLE category_keyword (
  category_keyword_id INTEGER PRIMARY KEY AUTOINCREMENT,
  category_keyword_name TEXT COLLATE QDNOCASE,
  category_type SMALLINT,
  sort_type SMALLINT
);
CREATE INDEX category_keyword_name ON category_keyword (category_keyword_name);

CREATE TABLE category_info (
  category_info_id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER,
  category_keyword_id INTEGER,
  current_index INTEGER,
  stack_index INTEGER,
  share_file SMALLINT,
  folder_id INTEGER,
  Data_type SMALLINT
);
CREATE INDEX category_info_file_id ON category_info (file_id);
CREATE INDEX category_info_category_order ON category_info (category_keyword_id, current_index);

CREATE TABLE backup_info (
  backup_lable TEXT COLLATE QDNOCASE,
  backup_path TEXT COLLATE QDNOCASE,
  backup_name TEXT COLLATE QDNOCASE
);
CREATE INDEX backup_info_backup_lable ON backup_info (backup_lable);
