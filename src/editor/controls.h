#pragma once
// The controls of the record editor, by their window-definition names. The window definition
// is built from these same constants, so a name changes here and nowhere else.

// The detail fields of the shown record.
inline constexpr const char* kDidBox = "编辑框12";  // hidden: the key of the change statements
inline constexpr const char* kQqBox = "编辑框14";
inline constexpr const char* kBookNameBox = "编辑框2";
inline constexpr const char* kAuthorBox = "编辑框3";
inline constexpr const char* kTranslatorBox = "编辑框13";
inline constexpr const char* kPublishTimeBox = "编辑框4";
inline constexpr const char* kPublisherBox = "编辑框5";
inline constexpr const char* kIsbnBox = "编辑框6";
inline constexpr const char* kIntroductionBox = "编辑框7";
inline constexpr const char* kDownloadBox = "编辑框9";
inline constexpr const char* kPasswordBox = "编辑框10";
inline constexpr const char* kCoverAddressBox = "编辑框11";
inline constexpr const char* kMainClassCombo = "组合框1";
inline constexpr const char* kSubclassCombo = "组合框2";
inline constexpr const char* kAuditStateCombo = "组合框3";
inline constexpr const char* kAuditDateBox = "编辑框17";  // hidden

// The cover picture and the download link.
inline constexpr const char* kCoverPicture = "图片框1";
inline constexpr const char* kDownloadLink = "超级链接框1";
// The bar over the grid that tells another window's change of the shown record (hidden while
// there is none); a click shows the record as it is now.
inline constexpr const char* kChangeBar = "超级链接框2";

// The change buttons.
inline constexpr const char* kUpdateButton = "按钮2";
inline constexpr const char* kDeleteButton = "按钮3";
