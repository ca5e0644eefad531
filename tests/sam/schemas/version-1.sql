-- An account database of schema version 1 as it was written: no policy
-- table (each program brought its own). Besides the built-in accounts it
-- holds alice (password "Alice-Pass-1", a full name, member of Users and
-- Administrators) and bob (password "Bob-Pass-12", "must change" set).
-- The Administrator's password is "Admin-Pass-1".
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE meta(
    key TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO meta VALUES('schema_version',1);
CREATE TABLE principals(
    rid INTEGER PRIMARY KEY,
    kind INTEGER NOT NULL CHECK (kind IN (0, 1, 2)),
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    comment TEXT NOT NULL DEFAULT ''
);
INSERT INTO principals VALUES(500,0,'Administrator','administrator','Built-in account for administering the computer');
INSERT INTO principals VALUES(501,0,'Guest','guest','Built-in account for guest access to the computer');
INSERT INTO principals VALUES(512,2,'Domain Admins','domain admins','Designated administrators of the domain');
INSERT INTO principals VALUES(513,2,'Domain Users','domain users','All domain users');
INSERT INTO principals VALUES(514,2,'Domain Guests','domain guests','All domain guests');
INSERT INTO principals VALUES(544,1,'Administrators','administrators','Members can fully administer the computer');
INSERT INTO principals VALUES(545,1,'Users','users','Ordinary users');
INSERT INTO principals VALUES(546,1,'Guests','guests','Users granted guest access to the computer');
INSERT INTO principals VALUES(547,1,'Power Users','power users','Members can share directories and printers');
INSERT INTO principals VALUES(548,1,'Account Operators','account operators','Members can administer user accounts');
INSERT INTO principals VALUES(549,1,'Server Operators','server operators','Members can administer servers');
INSERT INTO principals VALUES(550,1,'Print Operators','print operators','Members can administer printers');
INSERT INTO principals VALUES(551,1,'Backup Operators','backup operators','Members can bypass file security to back up files');
INSERT INTO principals VALUES(552,1,'Replicator','replicator','Supports file replication');
CREATE TABLE users(
    rid INTEGER PRIMARY KEY REFERENCES principals(rid) ON DELETE CASCADE,
    full_name TEXT NOT NULL DEFAULT '',
    usr_comment TEXT NOT NULL DEFAULT '',
    home_dir TEXT NOT NULL DEFAULT '',
    script_path TEXT NOT NULL DEFAULT '',
    parms TEXT NOT NULL DEFAULT '',
    workstations TEXT NOT NULL DEFAULT '',
    profile TEXT NOT NULL DEFAULT '',
    home_dir_drive TEXT NOT NULL DEFAULT '',
    flags INTEGER NOT NULL,
    password_hash TEXT,
    password_set INTEGER NOT NULL DEFAULT 0,
    password_expired INTEGER NOT NULL DEFAULT 0,
    acct_expires INTEGER NOT NULL DEFAULT 4294967295,
    max_storage INTEGER NOT NULL DEFAULT 4294967295,
    country_code INTEGER NOT NULL DEFAULT 0,
    code_page INTEGER NOT NULL DEFAULT 0,
    primary_group INTEGER NOT NULL DEFAULT 513,
    logon_hours BLOB,
    bad_pw_count INTEGER NOT NULL DEFAULT 0,
    bad_pw_time INTEGER NOT NULL DEFAULT 0,
    lockout_until INTEGER NOT NULL DEFAULT 0,
    last_logon INTEGER NOT NULL DEFAULT 0,
    num_logons INTEGER NOT NULL DEFAULT 0,
    generation INTEGER NOT NULL
);
INSERT INTO users VALUES(501,'','','','','','','','',66051,NULL,0,0,4294967295,4294967295,0,0,514,NULL,0,0,0,0,0,1);
CREATE TABLE members(
    group_rid INTEGER NOT NULL REFERENCES principals(rid) ON DELETE CASCADE,
    member_rid INTEGER NOT NULL REFERENCES principals(rid) ON DELETE CASCADE,
    PRIMARY KEY (group_rid, member_rid)
) WITHOUT ROWID;
INSERT INTO members VALUES(512,500);
INSERT INTO members VALUES(513,500);
INSERT INTO members VALUES(544,500);
INSERT INTO members VALUES(514,501);
INSERT INTO members VALUES(546,501);
CREATE INDEX principals_by_kind ON principals(kind, rid);
CREATE INDEX members_by_member ON members(member_rid);
INSERT INTO meta VALUES('generation',7);
INSERT INTO meta VALUES('next_rid',1002);
INSERT INTO users VALUES(500,'','','','','','','','',66049,'$y$j9T$Zq3wQm1bT0uA9Ljv3Jk0h.$1e56GTeEx4XEWNlpnRIaYT0zMMjlKv2FbTTuaXS6hI0',1797670049,0,4294967295,4294967295,0,0,513,NULL,0,0,0,0,0,1);
INSERT INTO principals VALUES(1000,0,'alice','alice','Keeps the books');
INSERT INTO users VALUES(1000,'Alice Example','','/home/alice','','','','','',513,'$y$j9T$F5Jx5fExrKuPp53xLKQ..1$ZEiPtqWgLL3zgWEjFDiU3qTjDT5q4i324egdXqp6JUB',1797670100,0,4294967295,4294967295,0,0,513,NULL,0,0,0,1797670200,3,4);
INSERT INTO members VALUES(545,1000);
INSERT INTO members VALUES(544,1000);
INSERT INTO members VALUES(513,1000);
INSERT INTO principals VALUES(1001,0,'bob','bob','');
INSERT INTO users VALUES(1001,'Bob','','','','','','','',513,'$y$j9T$Hk2dP9sLq4nF7Wc1Xy8Rt/$2wvKRgCrI0VtILM7NRRwIEuZVsSKvzz91wFkyDieGlA',1797670150,1,4294967295,4294967295,0,0,513,NULL,0,0,0,0,0,6);
INSERT INTO members VALUES(513,1001);
COMMIT;
