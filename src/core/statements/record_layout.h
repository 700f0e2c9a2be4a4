#pragma once
// The row layout of `book`: which field stands in which grid column. Every listing reads whole
// rows (select *), so the fields arrive in the table's column order and field k is column k.
#include <array>
#include <optional>

#include "core/text/text.h"

enum RecordColumn : int {
  AuditStateColumn,
  DidColumn,  // the record key
  QqColumn,   // the uploader's QQ number
  BookNameColumn,
  AuthorColumn,
  TranslatorColumn,
  PublishTimeColumn,
  PublisherColumn,
  IsbnColumn,
  IntroductionColumn,
  DownloadColumn,  // the download address
  PasswordColumn,  // the extraction password
  CoverColumn,     // the stored cover-image address
  MainClassColumn,
  SubclassColumn,
  AuditDateColumn,
};

inline constexpr int kRecordColumnCount = 16;

// The column's name as the statements and the schema write it.
struct RecordColumnName {
  RecordColumn column;
  const char* sql;
};

inline constexpr RecordColumnName kRowLayout[kRecordColumnCount] = {
    {AuditStateColumn, "Auditing"},
    {DidColumn, "Did"},
    {QqColumn, "QQ"},
    {BookNameColumn, "BookName"},
    {AuthorColumn, "Author"},
    {TranslatorColumn, "Translation"},
    {PublishTimeColumn, "PublishTime"},
    {PublisherColumn, "Publishing"},
    {IsbnColumn, "ISBN"},
    {IntroductionColumn, "Introduction"},
    {DownloadColumn, "Download"},
    {PasswordColumn, "PassWord"},
    {CoverColumn, "Cover"},
    {MainClassColumn, "BigClass"},
    {SubclassColumn, "SmallClass"},
    {AuditDateColumn, "Date"},
};

// Read by column number: a row whose order slipped would put every later field in the wrong
// place of every statement.
constexpr bool rowLayoutInOrder() {
  for (int k = 0; k < kRecordColumnCount; ++k)
    if (kRowLayout[k].column != k) return false;
  return true;
}
static_assert(rowLayoutInOrder(), "kRowLayout lists the columns in column order");

constexpr const char* sqlColumnName(RecordColumn column) {
  return kRowLayout[column].sql;
}

// The fields of one record, by column.
using RecordFields = std::array<Text, kRecordColumnCount>;
// The fields of one record exactly as stored, by column: nullopt is NULL.
using StoredRecord = std::array<std::optional<Text>, kRecordColumnCount>;
