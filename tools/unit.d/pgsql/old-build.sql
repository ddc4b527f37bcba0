-- The databases of an old firmware, as its database server held them: all
-- owned by admin (the server's own account), with a few rows so that an
-- upgrade can be seen to keep them.
CREATE DATABASE photo OWNER admin;
CREATE DATABASE download OWNER admin;
CREATE DATABASE mediaserver OWNER admin;

\connect photo
CREATE TABLE photo_image (
  id serial PRIMARY KEY,
  path text NOT NULL UNIQUE,
  title text,
  timetaken timestamp,
  updated char(1)
);
CREATE TABLE photo_user (
  id serial PRIMARY KEY,
  username varchar(64) NOT NULL UNIQUE,
  password varchar(64)
);
CREATE TABLE photo_comment (
  id serial PRIMARY KEY,
  path text NOT NULL,
  name varchar(100),
  "comment" text,
  date timestamp
);
INSERT INTO photo_image (path, title, timetaken) VALUES
  ('/volume1/photo/harbour.jpg', 'Harbour', '2006-07-14 18:30:00'),
  ('/volume1/photo/snow.jpg', 'Snow', NULL);
INSERT INTO photo_user (username, password) VALUES ('guest', '');

\connect download
CREATE TABLE download_queue (
  id serial PRIMARY KEY,
  url text NOT NULL,
  status int DEFAULT 0
);
INSERT INTO download_queue (url) VALUES ('http://example.org/file.iso');

\connect mediaserver
CREATE TABLE media_item (
  id serial PRIMARY KEY,
  path text NOT NULL
);
