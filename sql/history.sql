-- The team's memory: one row per change made through bookaudit, written in the transaction of
-- the change itself and never updated. Values are bytes as `book` stores them (NULL apart from
-- ''), so a GBK text and a latin1 legacy table's bytes both come back as they were. The key is
-- a primary key, as a Galera cluster requires of every table it replicates.
CREATE TABLE IF NOT EXISTS book_history (
  Id        BIGINT UNSIGNED NOT NULL AUTO_INCREMENT,
  Did       INT NOT NULL,
  At        DATETIME(6) NOT NULL,
  Operator  VARCHAR(384) CHARACTER SET utf8mb4 NOT NULL,  -- CURRENT_USER(), as the server knows the account
  Node      VARCHAR(255) CHARACTER SET utf8mb4 NOT NULL,  -- @@hostname of the node that took it
  Action    ENUM('edit', 'stamp', 'delete', 'restore', 'claim', 'release') NOT NULL,
  Field     VARCHAR(64) CHARACTER SET ascii NULL,         -- the column, for edit, stamp, claim, release
  OldValue  LONGBLOB NULL,
  NewValue  LONGBLOB NULL,
  Reason    VARBINARY(1024) NULL,                         -- GBK bytes: why a record was rejected
  PRIMARY KEY (Id),
  KEY record_history (Did, Id),
  KEY operator_day (Operator, At)
) ENGINE=InnoDB;
