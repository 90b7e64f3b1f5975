#pragma once
// Private-profile style INI file: case-blind section and key names, one pair of surrounding double
// quotes dropped on read, and every write on disk at once (through a temporary file renamed over the
// old one, so a crash never leaves a half-written file). Other lines of the file (comments, unknown
// sections) are kept as they are. When another object or program changed the file since it was
// last read, the next access reads it again.
#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>

#include <cstdint>
#include <vector>

namespace zeb {

class TIniFile {
 public:
  explicit TIniFile(QString path);

  const QString& FileName() const { return path_; }

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  int ReadInteger(const QString& section, const QString& key, int def) const;
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);

  QStringList ReadSections() const;
  QStringList ReadSection(const QString& section) const;  // key names in file order
  QList<QPair<QString, QString>> ReadSectionValues(const QString& section) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  bool EraseSection(const QString& section);
  bool DeleteKey(const QString& section, const QString& key);

  // Between BeginUpdate and the matching EndUpdate writes are collected and reach the disk once,
  // at EndUpdate; the settings saver uses this for its hundreds of keys.
  void BeginUpdate();
  bool EndUpdate();

  QString LastError() const { return error_; }

  // The value rule of the private-profile functions: trimmed, one pair of surrounding quotes removed.
  static QString UnquoteValue(const QString& raw);

 private:
  struct Line {
    QString key;    // empty for comments and blank lines
    QString value;  // raw value text (after '=') or the whole raw line
    bool isPair = false;
  };
  struct Section {
    QString name;
    std::vector<Line> lines;
  };

  void Refresh() const;
  void Parse(const QByteArray& bytes) const;
  QByteArray Render() const;
  bool Flush();
  const Section* Find(const QString& section) const;
  Section* Find(const QString& section);

  QString path_;
  mutable std::vector<Section> sections_;  // sections_[0] holds the lines before the first header
  mutable std::int64_t stamp_mtime_ = -1;
  mutable std::int64_t stamp_size_ = -1;
  mutable std::uint64_t stamp_inode_ = 0;
  int updateDepth_ = 0;
  bool dirty_ = false;
  QString error_;
};

}  // namespace zeb
