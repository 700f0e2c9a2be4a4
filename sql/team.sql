-- The team's rules, kept by the server: the history of every change to `book` (written by
-- triggers, whoever changes it and with whatever client), the site's settings, four eyes, and
-- the operators' rights. Run once by the site's administrator, in the database of `book`:
--
--   mariadb --default-character-set=utf8mb4 -h HOST -u ADMIN -p DATABASE < sql/team.sql
--
-- It may be run again (after an upgrade of this file) and brings a database that ran
-- sql/history.sql forward, keeping its events. The administrator's account becomes the
-- definer of the triggers: it must stay, with its rights, for as long as they do. Its statements
-- are ASCII (the audit states are written as their GBK bytes), whatever the client speaks.

-- The history: one row per changed column of a change, never updated. Values are the bytes
-- `book` stores (NULL apart from ''), whole, copied by the server itself, so a value of any
-- size is kept without crossing the packet limit.
CREATE TABLE IF NOT EXISTS book_history (
  Id        BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  Did       INT NOT NULL,
  At        DATETIME(6) NOT NULL,
  Operator  VARCHAR(384) CHARACTER SET utf8mb4 NOT NULL,
  Node      VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL,
  Action    ENUM('edit', 'stamp', 'delete', 'restore', 'claim', 'release') NOT NULL,
  Field     VARCHAR(64) CHARACTER SET ascii NULL,
  OldValue  LONGBLOB NULL,
  NewValue  LONGBLOB NULL,
  Reason    VARBINARY(1024) NULL,
  TakesBack BIGINT UNSIGNED NULL,
  PRIMARY KEY (Id),
  KEY record_history (Did, Id),
  KEY operator_day (Operator, At)
) ENGINE=InnoDB;
-- Operator: USER() of the session that made the change, user@host as the server authenticated
-- the client (events written by the program before this file hold CURRENT_USER(), user@%).
-- Node: @@hostname of the node where the change was made.
-- Action: the kind of change the program said it made ('edit', 'stamp', 'claim', 'release',
-- 'restore'); 'other' for an UPDATE by any other client, 'insert' for an INSERT that is no
-- restore, 'delete' for every DELETE. Only the kind is the client's word.
-- Reason: the operator's own words for a rejection, on the first event of the stamp.
-- TakesBack: the Id of the event a change took back (from the history box), on each of its
-- events; the program tells it as it tells the kind (@bookaudit_takes_back). NULL otherwise.
ALTER TABLE book_history
  MODIFY Action ENUM('edit', 'stamp', 'delete', 'restore', 'claim', 'release', 'insert',
                     'other') NOT NULL;
ALTER TABLE book_history ADD COLUMN IF NOT EXISTS TakesBack BIGINT UNSIGNED NULL AFTER Reason;

-- The site's settings: one row, read by every window at start-up; an operator's option file
-- cannot override them. Only the administrator may change them, e.g.
--   UPDATE book_settings SET FourEyes = 1, ClaimMinutes = 20,
--     RejectReasons = CONVERT('重复上传|ISBN 错误|其他' USING gbk);
-- RejectReasons holds GBK bytes, '|' apart; NULL offers the program's own list.
CREATE TABLE IF NOT EXISTS book_settings (
  Id            TINYINT UNSIGNED NOT NULL DEFAULT 1,
  FourEyes      TINYINT(1) NOT NULL DEFAULT 0,
  ClaimMinutes  SMALLINT UNSIGNED NOT NULL DEFAULT 30,
  RejectReasons VARBINARY(4000) NULL,
  PRIMARY KEY (Id),
  CONSTRAINT book_settings_one_row CHECK (Id = 1),
  CONSTRAINT book_settings_four_eyes CHECK (FourEyes IN (0, 1)),
  CONSTRAINT book_settings_claim_minutes CHECK (ClaimMinutes BETWEEN 1 AND 1440)
) ENGINE=InnoDB;
INSERT IGNORE INTO book_settings (Id) VALUES (1);

DELIMITER //

-- Four eyes: with the site's setting on, the audit state may become 已审核 only when the
-- record's last content change (any column but Auditing and Date; an insert, a restore
-- among them) was made by another user name, whatever host it came from. The refusal is
-- error 1644 (SQLSTATE 45000) with a message the program reads:
--   four eyes: last content change at YYYY-MM-DD HH:MM:SS.ffffff by user@host
CREATE OR REPLACE TRIGGER book_four_eyes BEFORE UPDATE ON book FOR EACH ROW
BEGIN
  DECLARE last_id BIGINT UNSIGNED;
  DECLARE who VARCHAR(384) CHARACTER SET utf8mb4;
  DECLARE changed_at DATETIME(6);
  IF BINARY NEW.Auditing <=> X'D2D1C9F3BACB'
     AND NOT (BINARY OLD.Auditing <=> BINARY NEW.Auditing)
     AND COALESCE((SELECT FourEyes FROM book_settings WHERE Id = 1), 0) = 1 THEN
    IF NOT (BINARY OLD.Did <=> BINARY NEW.Did) OR
       NOT (BINARY OLD.QQ <=> BINARY NEW.QQ) OR
       NOT (BINARY OLD.BookName <=> BINARY NEW.BookName) OR
       NOT (BINARY OLD.Author <=> BINARY NEW.Author) OR
       NOT (BINARY OLD.Translation <=> BINARY NEW.Translation) OR
       NOT (BINARY OLD.PublishTime <=> BINARY NEW.PublishTime) OR
       NOT (BINARY OLD.Publishing <=> BINARY NEW.Publishing) OR
       NOT (BINARY OLD.ISBN <=> BINARY NEW.ISBN) OR
       NOT (BINARY OLD.Introduction <=> BINARY NEW.Introduction) OR
       NOT (BINARY OLD.Download <=> BINARY NEW.Download) OR
       NOT (BINARY OLD.PassWord <=> BINARY NEW.PassWord) OR
       NOT (BINARY OLD.Cover <=> BINARY NEW.Cover) OR
       NOT (BINARY OLD.BigClass <=> BINARY NEW.BigClass) OR
       NOT (BINARY OLD.SmallClass <=> BINARY NEW.SmallClass) THEN
      SET who = USER(), changed_at = NOW(6);
    ELSE
      -- Scalar subqueries: a record without events reads NULL, and no warning.
      SET last_id = (SELECT MAX(Id) FROM book_history
                     WHERE Did = OLD.Did AND Action <> 'delete'
                       AND Field IS NOT NULL AND Field NOT IN ('Auditing', 'Date'));
      SET who = (SELECT Operator FROM book_history WHERE Id = last_id),
          changed_at = (SELECT At FROM book_history WHERE Id = last_id);
    END IF;
    -- The user name is what comes before the last '@'.
    IF who IS NOT NULL AND
       BINARY LEFT(who, CHAR_LENGTH(who) - CHAR_LENGTH(SUBSTRING_INDEX(who, '@', -1)) - 1) =
       BINARY LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1)
    THEN
      SET who = CONCAT('four eyes: last content change at ',
                       DATE_FORMAT(changed_at, '%Y-%m-%d %H:%i:%s.%f'), ' by ', LEFT(who, 64));
      SIGNAL SQLSTATE '45000' SET MYSQL_ERRNO = 1644, MESSAGE_TEXT = who;
    END IF;
  END IF;
END//

-- The events of an UPDATE: one per changed column, compared as bytes (a change of case or of
-- trailing blanks counts). A stamp, claim or release always has its Auditing event, so that a
-- decision that keeps the state is still one. The kind comes from the program's session
-- (@bookaudit_action), which it sets in the change's own transaction and clears after.
CREATE OR REPLACE TRIGGER book_history_update AFTER UPDATE ON book FOR EACH ROW
BEGIN
  DECLARE kind VARCHAR(16) CHARACTER SET ascii DEFAULT
    IF(@bookaudit_action IN ('edit', 'stamp', 'claim', 'release', 'restore'),
       @bookaudit_action, 'other');
  DECLARE reason VARBINARY(1024) DEFAULT @bookaudit_reason;
  DECLARE took BIGINT UNSIGNED DEFAULT
    IF(@bookaudit_takes_back REGEXP '^[0-9]{1,19}$', @bookaudit_takes_back, NULL);
  -- The reason goes with the first event of the change.
  IF kind IN ('stamp', 'claim', 'release') OR NOT (BINARY OLD.Auditing <=> BINARY NEW.Auditing) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Auditing', OLD.Auditing, NEW.Auditing, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Did <=> BINARY NEW.Did) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Did', OLD.Did, NEW.Did, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.QQ <=> BINARY NEW.QQ) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'QQ', OLD.QQ, NEW.QQ, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.BookName <=> BINARY NEW.BookName) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'BookName', OLD.BookName, NEW.BookName, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Author <=> BINARY NEW.Author) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Author', OLD.Author, NEW.Author, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Translation <=> BINARY NEW.Translation) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Translation', OLD.Translation, NEW.Translation, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.PublishTime <=> BINARY NEW.PublishTime) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'PublishTime', OLD.PublishTime, NEW.PublishTime, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Publishing <=> BINARY NEW.Publishing) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Publishing', OLD.Publishing, NEW.Publishing, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.ISBN <=> BINARY NEW.ISBN) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'ISBN', OLD.ISBN, NEW.ISBN, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Introduction <=> BINARY NEW.Introduction) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Introduction', OLD.Introduction, NEW.Introduction, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Download <=> BINARY NEW.Download) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Download', OLD.Download, NEW.Download, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.PassWord <=> BINARY NEW.PassWord) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'PassWord', OLD.PassWord, NEW.PassWord, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Cover <=> BINARY NEW.Cover) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Cover', OLD.Cover, NEW.Cover, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.BigClass <=> BINARY NEW.BigClass) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'BigClass', OLD.BigClass, NEW.BigClass, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.SmallClass <=> BINARY NEW.SmallClass) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'SmallClass', OLD.SmallClass, NEW.SmallClass, reason, took);
    SET reason = NULL;
  END IF;
  IF NOT (BINARY OLD.Date <=> BINARY NEW.Date) THEN
    INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
    VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Date', OLD.Date, NEW.Date, reason, took);
    SET reason = NULL;
  END IF;
END//

-- A delete keeps the whole record, one event per column.
CREATE OR REPLACE TRIGGER book_history_delete AFTER DELETE ON book FOR EACH ROW
BEGIN
  DECLARE kind VARCHAR(16) CHARACTER SET ascii DEFAULT 'delete';
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Auditing', OLD.Auditing, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Did', OLD.Did, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'QQ', OLD.QQ, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'BookName', OLD.BookName, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Author', OLD.Author, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Translation', OLD.Translation, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'PublishTime', OLD.PublishTime, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Publishing', OLD.Publishing, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'ISBN', OLD.ISBN, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Introduction', OLD.Introduction, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Download', OLD.Download, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'PassWord', OLD.PassWord, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Cover', OLD.Cover, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'BigClass', OLD.BigClass, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'SmallClass', OLD.SmallClass, NULL, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason)
  VALUES (OLD.Did, NOW(6), USER(), @@hostname, kind, 'Date', OLD.Date, NULL, NULL);
END//

-- An insert (a restore, or a new record by another client) likewise.
CREATE OR REPLACE TRIGGER book_history_insert AFTER INSERT ON book FOR EACH ROW
BEGIN
  DECLARE kind VARCHAR(16) CHARACTER SET ascii DEFAULT
    IF(@bookaudit_action <=> 'restore', 'restore', 'insert');
  DECLARE took BIGINT UNSIGNED DEFAULT
    IF(@bookaudit_takes_back REGEXP '^[0-9]{1,19}$', @bookaudit_takes_back, NULL);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Auditing', NULL, NEW.Auditing, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Did', NULL, NEW.Did, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'QQ', NULL, NEW.QQ, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'BookName', NULL, NEW.BookName, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Author', NULL, NEW.Author, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Translation', NULL, NEW.Translation, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'PublishTime', NULL, NEW.PublishTime, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Publishing', NULL, NEW.Publishing, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'ISBN', NULL, NEW.ISBN, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Introduction', NULL, NEW.Introduction, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Download', NULL, NEW.Download, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'PassWord', NULL, NEW.PassWord, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Cover', NULL, NEW.Cover, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'BigClass', NULL, NEW.BigClass, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'SmallClass', NULL, NEW.SmallClass, NULL, took);
  INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason, TakesBack)
  VALUES (NEW.Did, NOW(6), USER(), @@hostname, kind, 'Date', NULL, NEW.Date, NULL, took);
END//

DELIMITER ;

-- The operators' rights: the records, and reading the history and the settings. No write on
-- either: every event is the triggers', which run with their definer's rights. Give the role to
-- an operator's account with
--   GRANT bookaudit_operator TO 'op1'@'%';
--   SET DEFAULT ROLE bookaudit_operator FOR 'op1'@'%';
CREATE ROLE IF NOT EXISTS bookaudit_operator;
GRANT SELECT, INSERT, UPDATE, DELETE ON book TO bookaudit_operator;
GRANT SELECT ON book_history TO bookaudit_operator;
GRANT SELECT ON book_settings TO bookaudit_operator;

-- Claims, on the server's clock: one holder per record by the key, whoever's clock or option
-- file says otherwise. Since and Until are the server's time, Until the site's ClaimMinutes
-- later; a claim whose Until has passed is dead and the next taker replaces it. Token is the
-- claiming window's own random word: its release and renewals match it, never a time's text,
-- so no window can end another's claim (nor its own earlier one after a restart).
CREATE TABLE IF NOT EXISTS book_claims (
  Did    INT NOT NULL,
  Holder VARCHAR(384) CHARACTER SET utf8mb4 NOT NULL,
  Token  VARCHAR(64) CHARACTER SET ascii NOT NULL,
  Since  DATETIME(6) NOT NULL,
  Until  DATETIME(6) NOT NULL,
  PRIMARY KEY (Did),
  KEY claims_until (Until)
) ENGINE=InnoDB;

-- Operators change claims only through these procedures, which run with their definer's
-- rights (SQL SECURITY DEFINER) and take the holder from USER(), the invoker as the server
-- authenticated it; operators get no write right on the table. Triggers on book_claims were the
-- other way, but they would need that write right, and a trigger cannot change its own table
-- (error 1442), so an INSERT could not replace a dead claim. MariaDB 10.11 runs a procedure
-- inside the caller's transaction (none of these commits), so a claim goes with the record's
-- change or not at all. A live claim of another makes the take fail on the key (error 1062):
-- the record is held.
DELIMITER //

CREATE OR REPLACE PROCEDURE book_claim_take(IN claim_did INT, IN claim_token VARCHAR(64))
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE minutes INT;
  SET minutes = COALESCE((SELECT ClaimMinutes FROM book_settings WHERE Id = 1), 30);
  -- A dead claim goes, and the window's own (a record it takes again by hand) is taken anew.
  DELETE FROM book_claims
  WHERE Did = claim_did AND (Until <= NOW(6) OR (Token = claim_token AND Holder = USER()));
  INSERT INTO book_claims (Did, Holder, Token, Since, Until)
  VALUES (claim_did, USER(), claim_token, NOW(6), NOW(6) + INTERVAL minutes MINUTE);
END//

-- A save by the holder: its claim lasts ClaimMinutes from now.
CREATE OR REPLACE PROCEDURE book_claim_renew(IN claim_did INT, IN claim_token VARCHAR(64))
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DECLARE minutes INT;
  SET minutes = COALESCE((SELECT ClaimMinutes FROM book_settings WHERE Id = 1), 30);
  UPDATE book_claims SET Until = NOW(6) + INTERVAL minutes MINUTE
  WHERE Did = claim_did AND Token = claim_token AND Holder = USER();
END//

-- A release or a stamp: ends the window's own claim, and nobody else's.
CREATE OR REPLACE PROCEDURE book_claim_end(IN claim_did INT, IN claim_token VARCHAR(64))
  MODIFIES SQL DATA SQL SECURITY DEFINER
BEGIN
  DELETE FROM book_claims WHERE Did = claim_did AND Token = claim_token AND Holder = USER();
END//

DELIMITER ;

GRANT SELECT ON book_claims TO bookaudit_operator;
GRANT EXECUTE ON PROCEDURE book_claim_take TO bookaudit_operator;
GRANT EXECUTE ON PROCEDURE book_claim_renew TO bookaudit_operator;
GRANT EXECUTE ON PROCEDURE book_claim_end TO bookaudit_operator;
