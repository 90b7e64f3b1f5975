/*
 * Keeps an INI file in memory as a list of sections, each holding the file's raw lines, so lines
 * it does not understand are written back unchanged. Every public read or write first calls
 * Refresh. Refresh compares the file's modification time, size and inode with the stamps of the
 * last read, and parses the file again only when one of them differs. A write edits the lines in
 * memory, and Flush renders the whole file, writes it and takes new stamps, so the program's own
 * write is not parsed again. BeginUpdate and EndUpdate keep a nesting depth. While it is above
 * zero, Refresh is skipped and Flush only marks the file dirty.
 */
#include "app/base/ini_file.h"

#include "app/base/codec.h"
#include "app/base/safe_file.h"

#include <QFile>
#include <sys/stat.h>

namespace zeb {

namespace {
// Section names and key names are both compared without regard to case.
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

TIniFile::TIniFile(QString path) : path_(std::move(path)) { Refresh(); }

QString TIniFile::UnquoteValue(const QString& raw) {
  QString v = raw.trimmed();
  // A value of size one or less is never unquoted, so a lone '"' stays as it is.
  if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.mid(1, v.size() - 2);
  return v;
}

void TIniFile::Refresh() const {
  struct stat st {};
  if (::stat(QFile::encodeName(path_).constData(), &st) != 0) {
    // The reset happens only when the last state came from a file, or on the first call from the
    // constructor. Either way, sections_[0] always exists afterwards.
    if (stamp_size_ != -1 || sections_.empty()) {
      sections_.clear();
      sections_.push_back({});
      stamp_mtime_ = -1;
      stamp_size_ = -1;
      stamp_inode_ = 0;
    }
    return;
  }
  // The time is kept in nanoseconds: 5 s and 7 ns give 5000000007.
  const std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (mtime == stamp_mtime_ && st.st_size == stamp_size_ && st.st_ino == stamp_inode_) return;
  QFile f(path_);
  // The stamps are left as they were, so the next call tries to read the file again.
  if (!f.open(QIODevice::ReadOnly)) return;  // keep what we had
  Parse(f.readAll());
  stamp_mtime_ = mtime;
  stamp_size_ = st.st_size;
  stamp_inode_ = st.st_ino;
}

void TIniFile::Parse(const QByteArray& bytes) const {
  QByteArray data = bytes;
  // The UTF-8 byte order mark is dropped here, and Render never writes one back.
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  QString text;
  if (!DecodeUtf8Strict(data, &text)) text = DecodeAnsi(data);  // an INI file from an 8-bit system
  sections_.clear();
  sections_.push_back({});
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(u'\r')) line.chop(1);
    // "a=1\n" splits into "a=1" and "". Skipping that empty last piece keeps each render from
    // adding one more blank line.
    if (i == lines.size() - 1 && line.isEmpty()) break;
    const QString t = line.trimmed();
    if (t.startsWith(u'[')) {
      const qsizetype close = t.indexOf(u']');
      // A line that starts with '[' but has no ']' falls through and is kept as a plain line. Any
      // text after the ']' is not kept.
      if (close > 0) {
        sections_.push_back({t.mid(1, close - 1).trimmed(), {}});
        continue;
      }
    }
    Line l;
    const qsizetype eq = line.indexOf(u'=');
    // A line starting with '=' or ';' is never a pair. A key that is empty after trimming, as in "
    // =x", is not a pair either.
    if (eq > 0 && !t.startsWith(u';')) {
      l.key = line.left(eq).trimmed();
      // The value is stored untrimmed, with its quotes, so Render writes it back byte for byte.
      // UnquoteValue is applied only when the value is read.
      l.value = line.mid(eq + 1);
      l.isPair = !l.key.isEmpty();
    }
    if (!l.isPair) l.value = line;
    sections_.back().lines.push_back(l);
  }
}

QByteArray TIniFile::Render() const {
  QString out;
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // Section 0 holds the lines before the first header and has no header line of its own.
    if (s > 0) out += QStringLiteral("[") + sec.name + QStringLiteral("]\n");
    for (const Line& l : sec.lines) out += (l.isPair ? l.key + u'=' + l.value : l.value) + u'\n';
  }
  return out.toUtf8();
}

bool TIniFile::Flush() {
  if (updateDepth_ > 0) {
    dirty_ = true;
    return true;
  }
  // The dirty flag is cleared before writing, so a failed write is not tried again at EndUpdate.
  dirty_ = false;
  if (!SafeWriteFile(path_, Render(), &error_)) return false;
  struct stat st {};
  // Taking new stamps here keeps the next Refresh from parsing the file just written.
  if (::stat(QFile::encodeName(path_).constData(), &st) == 0) {
    stamp_mtime_ = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp_size_ = st.st_size;
    stamp_inode_ = st.st_ino;
  }
  return true;
}

const TIniFile::Section* TIniFile::Find(const QString& section) const {
  // The search starts at 1 to skip the unnamed preamble section. With duplicate sections, the
  // first one wins.
  for (size_t s = 1; s < sections_.size(); ++s)
    if (SameName(sections_[s].name, section)) return &sections_[s];
  return nullptr;
}

TIniFile::Section* TIniFile::Find(const QString& section) {
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->Find(section));
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  if (updateDepth_ == 0) Refresh();
  if (const Section* sec = Find(section))
    for (const Line& l : sec->lines)
      if (l.isPair && SameName(l.key, key)) return UnquoteValue(l.value);
  return def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  const QString s = ReadString(section, key, QString()).trimmed();
  if (s.isEmpty()) return def;
  bool ok = false;
  int v = s.toInt(&ok);
  // "$1F" and "0x1F" fail a decimal parse, so they are read as hexadecimal and give 31.
  if (!ok && (s.startsWith(u'$') || s.startsWith(u"0x", Qt::CaseInsensitive))) {
    v = s.mid(s.startsWith(u'$') ? 1 : 2).toInt(&ok, 16);
  }
  return ok ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  // Any nonzero integer counts as true. A text such as "yes" is not an integer and gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  if (updateDepth_ == 0) Refresh();
  QString v = value;
  v.replace(u'\r', u' ').replace(u'\n', u' ');  // a value is one line
  Section* sec = Find(section);
  if (!sec) {
    // A new section is appended at the end of the file.
    sections_.push_back({section, {}});
    sec = &sections_.back();
  }
  for (Line& l : sec->lines)
    if (l.isPair && SameName(l.key, key)) {
      // An unchanged value causes no write to disk.
      if (l.value == v) return true;
      l.value = v;
      return Flush();
    }
  // New keys go after the last pair, before any trailing blank lines.
  size_t at = sec->lines.size();
  while (at > 0 && !sec->lines[at - 1].isPair && sec->lines[at - 1].value.trimmed().isEmpty()) --at;
  // With the lines a=1, "", "", at stops at 1, so the new key goes right after a=1.
  sec->lines.insert(sec->lines.begin() + at, Line{key, v, true});
  return Flush();
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSections() const {
  if (updateDepth_ == 0) Refresh();
  QStringList out;
  for (size_t s = 1; s < sections_.size(); ++s) out << sections_[s].name;
  return out;
}

QStringList TIniFile::ReadSection(const QString& section) const {
  QStringList out;
  for (const auto& kv : ReadSectionValues(section)) out << kv.first;
  return out;
}

QList<QPair<QString, QString>> TIniFile::ReadSectionValues(const QString& section) const {
  if (updateDepth_ == 0) Refresh();
  QList<QPair<QString, QString>> out;
  if (const Section* sec = Find(section))
    for (const Line& l : sec->lines)
      if (l.isPair) out.append({l.key, UnquoteValue(l.value)});
  return out;
}

bool TIniFile::SectionExists(const QString& section) const {
  if (updateDepth_ == 0) Refresh();
  return Find(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  if (updateDepth_ == 0) Refresh();
  if (const Section* sec = Find(section))
    for (const Line& l : sec->lines)
      if (l.isPair && SameName(l.key, key)) return true;
  return false;
}

bool TIniFile::EraseSection(const QString& section) {
  if (updateDepth_ == 0) Refresh();
  bool any = false;
  // Every section whose name matches is removed, not only the first one that Find would return.
  for (size_t s = 1; s < sections_.size();) {
    if (SameName(sections_[s].name, section)) {
      sections_.erase(sections_.begin() + s);
      any = true;
    } else {
      ++s;
    }
  }
  return any ? Flush() : true;
}

bool TIniFile::DeleteKey(const QString& section, const QString& key) {
  if (updateDepth_ == 0) Refresh();
  Section* sec = Find(section);
  if (!sec) return true;
  const auto before = sec->lines.size();
  // Every pair with a matching key is removed.
  std::erase_if(sec->lines, [&](const Line& l) { return l.isPair && SameName(l.key, key); });
  return sec->lines.size() == before ? true : Flush();
}

void TIniFile::BeginUpdate() {
  // Only the outermost BeginUpdate refreshes; nested calls only deepen the count.
  if (updateDepth_++ == 0) Refresh();
}

bool TIniFile::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate does nothing.
  if (updateDepth_ == 0) return true;
  if (--updateDepth_ > 0 || !dirty_) return true;
  return Flush();
}

}  // namespace zeb
