#pragma once
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

// Text is a GBK byte string, exactly as the database and the controls hold it. It is a type of
// its own so that UTF-8 cannot pass for it: bytes become Text only by a named step (fromGbk for
// bytes read from the server or a file, ascii for a fixed fragment of a statement, gbk() or the
// codec for Unicode), and leave it by bytes() or the codec. Joining Texts concatenates bytes;
// comparing compares bytes.
class Text {
 public:
  using size_type = std::string::size_type;
  using const_iterator = std::string::const_iterator;
  static constexpr size_type npos = std::string::npos;

  Text() = default;

  // Bytes that are GBK already: a field of a result set, a file's contents.
  static Text fromGbk(std::string bytes) { return Text(std::move(bytes)); }
  // A fixed fragment of the source that is ASCII, so the same bytes in GBK. Aborts on any
  // other byte: such a text is a bug of the source.
  static Text ascii(std::string_view fragment);

  const std::string& bytes() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  const char* data() const { return bytes_.data(); }

  size_type size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void clear() { bytes_.clear(); }
  char operator[](size_type i) const { return bytes_[i]; }
  const_iterator begin() const { return bytes_.begin(); }
  const_iterator end() const { return bytes_.end(); }

  size_type find(const Text& t, size_type pos = 0) const { return bytes_.find(t.bytes_, pos); }
  size_type find(char byte, size_type pos = 0) const { return bytes_.find(byte, pos); }
  size_type rfind(const Text& t, size_type pos = npos) const { return bytes_.rfind(t.bytes_, pos); }
  Text substr(size_type pos, size_type n = npos) const { return Text(bytes_.substr(pos, n)); }

  Text& operator+=(const Text& t) {
    bytes_ += t.bytes_;
    return *this;
  }
  // One byte, as a byte of GBK text.
  Text& operator+=(char byte) {
    bytes_ += byte;
    return *this;
  }

  friend Text operator+(Text a, const Text& b) { return a += b; }
  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const Text& a, const Text& b) { return a.bytes_ != b.bytes_; }
  friend bool operator<(const Text& a, const Text& b) { return a.bytes_ < b.bytes_; }

 private:
  explicit Text(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

// How a test failure shows a Text: its bytes, non-ASCII ones as \x escapes, then the text
// decoded from GBK.
void PrintTo(const Text& text, std::ostream* os);
std::ostream& operator<<(std::ostream& os, const Text& text);
