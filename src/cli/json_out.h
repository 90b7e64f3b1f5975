#pragma once
// JSON on stdout at the speed files are read: RapidJSON's writers over one 64 KiB buffer that goes out
// with fwrite when full, and strings written straight from UTF-16 into that buffer.
//
// The bytes are those QJsonDocument::toJson gave before (scripts compare outputs): four spaces per
// level, an empty array or object on two lines, UTF-8 for everything outside ASCII, lower-case
// \u escapes for control characters and for halves of surrogate pairs that have no partner.
#include <QByteArray>
#include <QString>

#include <cstdio>

#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

namespace zeb::cli {

// The output buffer: written out when full, after each item on a terminal, and by Finish. The
// writers' own flush at the end of each top-level value is ignored, so a stream of JSON lines costs
// one write per buffer, not one per line.
class TJsonStream : public rapidjson::FileWriteStream {
  using Base = rapidjson::FileWriteStream;

 public:
  explicit TJsonStream(std::FILE* file);
  ~TJsonStream() { Finish(); }
  TJsonStream(const TJsonStream&) = delete;
  TJsonStream& operator=(const TJsonStream&) = delete;
  void Flush() {}
  // One item (a file's object, a line) is complete: someone watching a terminal sees it now.
  void EndItem() {
    if (interactive_) Finish();
  }
  // Hands the buffer to the C stream and that to the system.
  void Finish() {
    Base::Flush();
    std::fflush(file_);
  }

 private:
  char buffer_[64 * 1024];
  std::FILE* file_;
  bool interactive_;
};

inline void PutPlain(TJsonStream& os, const char* s) {
  while (*s) os.Put(*s++);
}
// Appends s as the body of a JSON string (no quotes).
void PutEscaped(TJsonStream& os, QStringView s);
// The same for Latin-1 bytes (MIME types).
void PutEscapedLatin1(TJsonStream& os, const QByteArray& s);

// The indented form of the `read` array, as QJsonDocument::Indented wrote it.
class TPrettyJson : public rapidjson::PrettyWriter<TJsonStream> {
  using Base = rapidjson::PrettyWriter<TJsonStream>;

 public:
  explicit TPrettyJson(TJsonStream& os) : Base(os), out_(os) {}
  void Text(QStringView s) { Quoted([&] { PutEscaped(out_, s); }); }
  void Latin1(const QByteArray& s) { Quoted([&] { PutEscapedLatin1(out_, s); }); }
  // Keys are plain ASCII names known at compile time: nothing to escape.
  void Name(const char* key) { Quoted([&] { PutPlain(out_, key); }); }
  // An empty container keeps a line of its own for the closing bracket.
  bool EndObject() {
    BreakIfEmpty();
    return Base::EndObject();
  }
  bool EndArray() {
    BreakIfEmpty();
    return Base::EndArray();
  }

 private:
  template <typename Body>
  void Quoted(Body body) {
    RawValue("\"", 1, rapidjson::kStringType);  // the separator and indentation before the value
    body();
    out_.Put('"');
  }
  void BreakIfEmpty() {
    if (level_stack_.template Top<Level>()->valueCount != 0) return;
    out_.Put('\n');
    const std::size_t depth = level_stack_.GetSize() / sizeof(Level) - 1;
    rapidjson::PutN(out_, ' ', depth * indentCharCount_);
  }
  TJsonStream& out_;
};

// The compact form of a JSON line, as QJsonDocument::Compact wrote it.
class TCompactJson : public rapidjson::Writer<TJsonStream> {
  using Base = rapidjson::Writer<TJsonStream>;

 public:
  explicit TCompactJson(TJsonStream& os) : Base(os), out_(os) {}
  void Text(QStringView s) {
    RawValue("\"", 1, rapidjson::kStringType);
    PutEscaped(out_, s);
    out_.Put('"');
  }
  void Name(const char* key) {
    RawValue("\"", 1, rapidjson::kStringType);
    PutPlain(out_, key);
    out_.Put('"');
  }

 private:
  TJsonStream& out_;
};

}  // namespace zeb::cli
