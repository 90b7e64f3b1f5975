/*
 * Finds duplicate audio files. ScanDuplicates walks the given files and folders and reads each
 * supported file's tags into a TDuplicates entry; TDuplicateFinder then tests pairs of entries by
 * file name, tags, audio digest and an optional fingerprint, and joins the pairs it accepts into
 * groups. Its per-entry keys are built once in the constructor, while the quick hash, MD5 and
 * fingerprint are computed on first need and cached per entry. The options come from the Organize
 * section of the settings or from key/value maps. DuplicateAction then deletes, copies or moves
 * chosen files inside one journal batch.
 */
#include "organise/duplicates_core.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <numeric>

#include "app/base/file_rename.h"
#include "app/base/ini_file.h"
#include "app/base/journal.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/restructure_fileops.h"

namespace zeb {

namespace {

const QString kOrganize = QStringLiteral("Organize");
constexpr int kSoundexLength = 4;

// A text without a letter has no sound: its code ("0000") would match every other such text.
QString Code(const QString& text) {
  for (const QChar c : text)
    if (c.isLetter()) return Soundex(text, kSoundexLength);
  return QString();
}

// The Soundex code as a number: four UTF-16 units; 0 when the text has none.
std::uint64_t PackedCode(const QString& text) {
  std::uint64_t v = 0;
  // Each unit shifts the earlier ones 16 bits up, so four units fill the 64 bits; an empty code
  // leaves 0, which Alike never counts as a match.
  for (const QChar c : Code(text)) v = (v << 16) | c.unicode();
  return v;
}

std::uint64_t CharBits(const QString& text) {
  std::uint64_t bits = 0;
  // Each character sets one of 64 bits, chosen by its code unit modulo 64. Different characters
  // can share a bit, so the set can rule containment out but never in.
  for (const QChar c : text) bits |= std::uint64_t(1) << (c.unicode() & 63);
  return bits;
}

// Either text holds the other. A text can only hold one whose characters it all has, which the bit
// sets tell without searching.
bool Holds(const QString& a, std::uint64_t bitsA, const QString& b, std::uint64_t bitsB) {
  // The length test and the bit test are cheap rejections; contains gives the answer only when
  // both pass. Example: "ABC" cannot hold "ABD", because D sets bit 4 and A, B and C set only bits
  // 1 to 3.
  return a.size() >= b.size() && (bitsB & ~bitsA) == 0 && a.contains(b);
}

}  // namespace

void TDuplicateFinder::TText::Set(const QString& t, bool withCode) {
  text = t;
  // The sound code is computed only when the matching sounds-alike option is on; otherwise it
  // stays 0.
  code = withCode ? PackedCode(t) : 0;
  chars = CharBits(t);
}

namespace {

template <class T>
bool Contains(const T& a, const T& b) {
  // Containment is tested both ways, so the order of a and b does not matter.
  return Holds(a.text, a.chars, b.text, b.chars) || Holds(b.text, b.chars, a.text, a.chars);
}

// Equal, or (with sounds-alike) the same non-empty code.
template <class T>
bool Alike(const T& a, const T& b, bool soundsLike) {
  // With sounds-alike on, the texts themselves are not compared: two texts match only through
  // equal non-zero codes.
  if (soundsLike) return a.code != 0 && a.code == b.code;
  return a.text == b.text;
}

}  // namespace

TDupOptions LoadDupOptions() {
  TIniFile& ini = ZebIni();
  TDupOptions o;
  // Every switch defaults to on except the fingerprint, and the duration limit defaults to 2.
  o.files = ini.ReadBool(kOrganize, QStringLiteral("dupfiles"), true);
  o.filesSoundsLike = ini.ReadBool(kOrganize, QStringLiteral("dupfilesex"), true);
  o.tags = ini.ReadBool(kOrganize, QStringLiteral("duptags"), true);
  o.tagsSoundsLike = ini.ReadBool(kOrganize, QStringLiteral("duptagsex"), true);
  o.ignoreAlbums = ini.ReadBool(kOrganize, QStringLiteral("duptagsigalb"), true);
  o.ignoreArtists = ini.ReadBool(kOrganize, QStringLiteral("duptagsigart"), true);
  o.aggressive = ini.ReadBool(kOrganize, QStringLiteral("duptagsagrti"), true);
  o.md5 = ini.ReadBool(kOrganize, QStringLiteral("dupmd5"), true);
  o.durationCheck = ini.ReadBool(kOrganize, QStringLiteral("dupdurchk"), true);
  o.durationDiff = ini.ReadInteger(kOrganize, QStringLiteral("dupdurdiff"), 2);
  o.fingerprint = ini.ReadBool(kOrganize, QStringLiteral("dupfingerprint"), false);
  return o;
}

void SaveDupOptions(const TDupOptions& o) {
  TIniFile& ini = ZebIni();
  ini.WriteBool(kOrganize, QStringLiteral("dupfiles"), o.files);
  ini.WriteBool(kOrganize, QStringLiteral("dupfilesex"), o.filesSoundsLike);
  ini.WriteBool(kOrganize, QStringLiteral("duptags"), o.tags);
  ini.WriteBool(kOrganize, QStringLiteral("duptagsex"), o.tagsSoundsLike);
  ini.WriteBool(kOrganize, QStringLiteral("duptagsigalb"), o.ignoreAlbums);
  ini.WriteBool(kOrganize, QStringLiteral("duptagsigart"), o.ignoreArtists);
  ini.WriteBool(kOrganize, QStringLiteral("duptagsagrti"), o.aggressive);
  ini.WriteBool(kOrganize, QStringLiteral("dupmd5"), o.md5);
  ini.WriteBool(kOrganize, QStringLiteral("dupdurchk"), o.durationCheck);
  ini.WriteInteger(kOrganize, QStringLiteral("dupdurdiff"), o.durationDiff);
  ini.WriteBool(kOrganize, QStringLiteral("dupfingerprint"), o.fingerprint);
}

namespace {

// The switches by their keys; the seconds are kept apart.
std::vector<std::pair<QString, bool TDupOptions::*>> DupSwitches() {
  // The fingerprint switch is not among them, so the key maps neither carry nor change it.
  return {{QStringLiteral("dupfiles"), &TDupOptions::files},          {QStringLiteral("dupfilesex"), &TDupOptions::filesSoundsLike},
          {QStringLiteral("duptags"), &TDupOptions::tags},            {QStringLiteral("duptagsex"), &TDupOptions::tagsSoundsLike},
          {QStringLiteral("duptagsigalb"), &TDupOptions::ignoreAlbums}, {QStringLiteral("duptagsigart"), &TDupOptions::ignoreArtists},
          {QStringLiteral("duptagsagrti"), &TDupOptions::aggressive}, {QStringLiteral("dupmd5"), &TDupOptions::md5},
          {QStringLiteral("dupdurchk"), &TDupOptions::durationCheck}};
}

}  // namespace

QMap<QString, QString> DupOptionKeys(const TDupOptions& o) {
  QMap<QString, QString> k;
  // Switches are written as "1" or "0", and the limit as its decimal number.
  for (const auto& [key, field] : DupSwitches()) k[key] = o.*field ? QStringLiteral("1") : QStringLiteral("0");
  k[QStringLiteral("dupdurdiff")] = QString::number(o.durationDiff);
  return k;
}

TDupOptions DupOptionsFromKeys(const QMap<QString, QString>& keys, TDupOptions o) {
  bool ok = false;
  for (const auto& [key, field] : DupSwitches()) {
    // A key that is missing or not an integer leaves the field as it was in o; any non-zero
    // integer turns a switch on.
    const int v = keys.value(key).trimmed().toInt(&ok);
    if (ok) o.*field = v != 0;
  }
  const int seconds = keys.value(QStringLiteral("dupdurdiff")).trimmed().toInt(&ok);
  // A negative limit is ignored as well.
  if (ok && seconds >= 0) o.durationDiff = seconds;
  return o;
}

bool SoundsAlike(const QString& a, const QString& b) {
  const QString ca = Code(a), cb = Code(b);
  // Two texts without letters never sound alike, even though both have the same empty code.
  return !ca.isEmpty() && ca == cb;
}

// ---- scan -------------------------------------------------------------------------------------------

namespace {

// Collects entries while walking the paths. tag is one reader reused for every file, and stop,
// once set, ends the walk after the current file.
struct TDupScanner {
  bool subfolders;
  TUNItag& tag;
  const TDupProgress& progress;
  const std::function<bool(TUNItag&)>& filter;
  std::vector<TDuplicates> out;
  int read = 0;
  bool stop = false;

  void File(const QString& path) {
    // WAV files and names that are not supported audio are skipped without being read or counted.
    if (IsWavName(path) || !IsSupportedAudioName(path)) return;
    tag.ReadFromFile(path);
    ++read;
    // progress gets the entries kept so far, the files read and the path. Returning false stops
    // the scan, but the current file is still kept if it passes the filter.
    if (progress && !progress(int(out.size()), read, path)) stop = true;
    // The filter sees the tag just read; a rejected file counts as read but gives no entry.
    if (filter && !filter(tag)) return;
    TDuplicates d;
    d.filename = path;
    d.artist = tag.FieldGet(fldArtist);
    d.title = tag.FieldGet(fldTitle);
    d.album = tag.FieldGet(fldAlbum);
    d.audiostart = tag.AudioStart();
    d.audiosize = tag.AudioSize();
    d.duration = tag.Data().Duration;
    out.push_back(std::move(d));
  }

  void Folder(const QString& folder) {
    // The separator is added only when missing, so a root folder "/" gives "/name" rather than
    // "//name".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const TFolderEntry& e : ListFolder(folder, false)) {
      if (stop) return;
      if (e.dir) {
        // Linked folders are not entered, which also keeps link cycles from recursing without end.
        if (subfolders && !e.link) Folder(prefix + e.name);
      } else {
        File(prefix + e.name);
      }
    }
  }
};

}  // namespace

std::vector<TDuplicates> ScanDuplicates(const QStringList& paths, bool subfolders, TUNItag& tag,
                                        const TDupProgress& progress, const std::function<bool(TUNItag&)>& filter) {
  TDupScanner s{subfolders, tag, progress, filter, {}};
  for (const QString& p : paths) {
    const QFileInfo info(p);
    // Paths are made absolute; one that is neither a folder nor a file is ignored.
    if (info.isDir()) s.Folder(info.absoluteFilePath());
    else if (info.isFile()) s.File(info.absoluteFilePath());
    if (s.stop) break;
  }
  return std::move(s.out);
}

// ---- pair test and groups ---------------------------------------------------------------------------

TDuplicateFinder::TDuplicateFinder(const std::vector<TDuplicates>& entries, const TDupOptions& options)
    : e_(entries), o_(options) {
  keys_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TDuplicates& d = entries[i];
    TKey& k = keys_[i];
    const QFileInfo info(d.filename);
    // The base name is uppercased, so file-name comparison ignores letter case; completeBaseName
    // keeps everything before the last dot. Example: "Song.live.MP3" gives name "SONG.LIVE" and
    // extension "mp3".
    k.name.Set(info.completeBaseName().toUpper(), options.filesSoundsLike);
    k.ext = info.suffix().toLower();
    k.artist.Set(d.artist, options.tagsSoundsLike);
    k.title.Set(d.title, options.tagsSoundsLike);
    // Album and artist are also kept uppercased for the ignore-albums and ignore-artists checks;
    // the title and artist comparisons themselves keep case.
    k.albumUpper = d.album.toUpper();
    k.artistUpper = d.artist.toUpper();
  }
  // The digest, quick-hash and fingerprint caches start empty with their done flags cleared, one
  // slot per entry.
  md5_.resize(entries.size());
  md5Done_.assign(entries.size(), 0);
  quick_.assign(entries.size(), 0);
  quickDone_.assign(entries.size(), 0);
  prints_.resize(entries.size());
  printDone_.assign(entries.size(), 0);
}

const QByteArray& TDuplicateFinder::Md5(int i) {
  // The done flag is set before reading, so a file that fails is not tried again and keeps an
  // empty digest.
  if (!md5Done_[std::size_t(i)]) {
    md5Done_[std::size_t(i)] = 1;
    ++md5Count_;
    const TDuplicates& d = e_[std::size_t(i)];
    QFile f(d.filename);
    if (f.open(QIODevice::ReadOnly) && f.seek(d.audiostart)) {
      QCryptographicHash h(QCryptographicHash::Md5);
      // The buffer holds the whole audio part up to 1 MiB, and at least one byte, so a zero size
      // still gets a buffer. Example: 300 000 audio bytes take one buffer of that size, while 5
      // MiB are read in five 1 MiB steps.
      QByteArray buffer(qsizetype(std::clamp<std::int64_t>(d.audiosize, 1, 1 << 20)), Qt::Uninitialized);
      std::int64_t left = d.audiosize;
      bool ok = true;
      while (left > 0) {
        const qint64 n = f.read(buffer.data(), std::min<std::int64_t>(left, buffer.size()));
        // A read that returns nothing or fails before all audiosize bytes are in makes the file
        // unreadable.
        if (n <= 0) {
          ok = false;
          break;
        }
        h.addData(QByteArrayView(buffer.constData(), n));
        left -= n;
      }
      // An unreadable file gets no digest, so it equals nothing.
      if (ok) md5_[std::size_t(i)] = h.result();
    }
  }
  return md5_[std::size_t(i)];
}

// A cheap look at the audio part before any MD5: a 64-bit hash of its first and last 32 KiB (all of
// it when smaller). Different looks mean different audio, so the MD5 of both is needed only when the
// looks agree. 0: not readable (then the MD5 decides, and fails too).
std::uint64_t TDuplicateFinder::Quick(int i) {
  if (!quickDone_[std::size_t(i)]) {
    quickDone_[std::size_t(i)] = 1;
    ++quickCount_;
    const TDuplicates& d = e_[std::size_t(i)];
    constexpr std::int64_t kPart = 32 * 1024;
    QFile f(d.filename);
    if (f.open(QIODevice::ReadOnly)) {
      QByteArray bytes;
      bool ok = false;
      // Example: audiosize 100 000 exceeds 65 536, so the first 32 768 bytes at audiostart are
      // hashed together with the 32 768 bytes read from audiostart + 67 232, which end the audio
      // part.
      if (d.audiosize <= 2 * kPart) {
        ok = f.seek(d.audiostart) && (bytes = f.read(d.audiosize)).size() == d.audiosize;
      } else {
        ok = f.seek(d.audiostart) && (bytes = f.read(kPart)).size() == kPart &&
             f.seek(d.audiostart + d.audiosize - kPart) && (bytes += f.read(kPart)).size() == 2 * kPart;
      }
      // Setting the lowest bit keeps any real hash non-zero, so 0 can only mean unreadable.
      if (ok) quick_[std::size_t(i)] = qHashBits(bytes.constData(), std::size_t(bytes.size()), 0x5eed) | 1;
    }
  }
  return quick_[std::size_t(i)];
}

const std::vector<std::uint32_t>& TDuplicateFinder::Print(int i) {
  if (!printDone_[std::size_t(i)]) {
    printDone_[std::size_t(i)] = 1;
    // Without a fingerprint function the print stays empty, and Similarity gives 0 for it.
    if (fingerprint_) prints_[std::size_t(i)] = fingerprint_(e_[std::size_t(i)].filename);
  }
  return prints_[std::size_t(i)];
}

namespace {

// The share of equal bits of two fingerprints at their best alignment (a few items either way, for
// encoders that add or drop a little silence at the start).
double Similarity(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.empty() || b.empty()) return 0;
  double best = 0;
  // Shifts from -8 to 8 items are tried; at each shift only the overlapping items count, each
  // worth 32 bits.
  for (int shift = -8; shift <= 8; ++shift) {
    std::size_t equalBits = 0, bits = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::int64_t j = std::int64_t(i) + shift;
      if (j < 0 || j >= std::int64_t(b.size())) continue;
      equalBits += 32 - std::size_t(__builtin_popcount(a[i] ^ b[std::size_t(j)]));
      bits += 32;
    }
    // Too little overlap says nothing.
    if (bits < 32 * std::min<std::size_t>(std::min(a.size(), b.size()), 50)) continue;
    best = std::max(best, double(equalBits) / double(bits));
  }
  return best;
}

}  // namespace

bool TDuplicateFinder::IsDuplicate(int p, int q) {
  const TDuplicates& a = e_[std::size_t(p)];
  const TDuplicates& b = e_[std::size_t(q)];
  const TKey& ka = keys_[std::size_t(p)];
  const TKey& kb = keys_[std::size_t(q)];
  // The duration limit applies before every other test, so with it on, no rule can pair entries
  // whose durations differ by more than durationDiff.
  if (o_.durationCheck && std::abs(a.duration - b.duration) > o_.durationDiff) return false;
  // An empty name (".mp3") would be contained in every other one: it matches nothing.
  if (o_.files && !ka.name.text.isEmpty() && !kb.name.text.isEmpty()) {
    if (Alike(ka.name, kb.name, o_.filesSoundsLike) || Contains(ka.name, kb.name)) return true;
  }
  if (o_.tags && !ka.title.text.isEmpty() && !kb.title.text.isEmpty()) {
    const bool same = Alike(ka.title, kb.title, o_.tagsSoundsLike);
    // Only a title that matches can decide; the artists are asked only then.
    bool titleMatch = o_.aggressive && (same || Contains(ka.title, kb.title));
    if (!titleMatch && same && !ka.artist.text.isEmpty() && !kb.artist.text.isEmpty())
      titleMatch = Alike(ka.artist, kb.artist, o_.tagsSoundsLike) || Contains(ka.artist, kb.artist);
    // With ignoreAlbums or ignoreArtists on, a title match is dropped when the uppercased albums
    // or artists differ.
    if (titleMatch && o_.ignoreAlbums && ka.albumUpper != kb.albumUpper) titleMatch = false;
    if (titleMatch && o_.ignoreArtists && ka.artistUpper != kb.artistUpper) titleMatch = false;
    if (titleMatch) return true;
  }
  // The digest is tried only for audio parts of the same non-zero size in files with the same
  // extension.
  if (o_.md5 && a.audiosize > 0 && a.audiosize == b.audiosize && ka.ext == kb.ext) {
    // The second file's quick hash is read only when the first file was readable.
    const std::uint64_t qa = Quick(p), qb = qa ? Quick(q) : 0;
    // Different looks at the audio: different audio, no digest needed.
    if (!(qa && qb && qa != qb)) {
      const QByteArray& ma = Md5(p);
      if (!ma.isEmpty() && ma == Md5(q)) return true;
    }
  }
  if (o_.fingerprint && fingerprint_) {
    // Prints at least 85 percent alike in their best alignment count as duplicates.
    if (Similarity(Print(p), Print(q)) >= 0.85) return true;
  }
  return false;
}

std::vector<std::vector<int>> TDuplicateFinder::Groups(const TDupProgress& progress) {
  const int n = int(e_.size());
  std::vector<int> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  // Path halving: each step points a node at its grandparent, which shortens later lookups.
  auto find = [&](int x) {
    while (parent[std::size_t(x)] != x) {
      parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
      x = parent[std::size_t(x)];
    }
    return x;
  };
  auto unite = [&](int x, int y) {
    x = find(x), y = find(y);
    // The smaller root always wins, so every root is the smallest index of its group.
    if (x != y) parent[std::size_t(std::max(x, y))] = std::min(x, y);
  };
  // With the duration limit only entries of near durations can pair: walk them in duration order
  // and compare each with the window of its neighbours instead of with every entry.
  std::vector<int> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Without the duration limit, the order stays the index order and every pair is tested.
  if (o_.durationCheck)
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return e_[std::size_t(x)].duration < e_[std::size_t(y)].duration; });
  for (int i = 0; i + 1 < n; ++i) {
    // progress gets the position in the walk, the entry count and the current file. Returning
    // false stops testing, and the groups found so far are still returned.
    if (progress && !progress(i, n, e_[std::size_t(order[std::size_t(i)])].filename)) break;
    const int p = order[std::size_t(i)];
    for (int j = i + 1; j < n; ++j) {
      const int q = order[std::size_t(j)];
      // Later entries in the walk are no shorter, so the first one past the limit ends the inner
      // loop. Example: with durations 100, 101 and 105 and limit 2, 100 is tested with 101, and
      // 105 ends the loop.
      if (o_.durationCheck && e_[std::size_t(q)].duration - e_[std::size_t(p)].duration > o_.durationDiff) break;
      // Groups are joined transitively, so two members of one group need not be duplicates of each
      // other.
      if (find(p) == find(q)) continue;  // already one group: nothing this pair could add
      // The pair is always passed lower index first, whatever their duration order.
      if (IsDuplicate(std::min(p, q), std::max(p, q))) unite(p, q);
    }
  }
  std::vector<int> size(std::size_t(n), 0);
  for (int i = 0; i < n; ++i) ++size[std::size_t(find(i))];
  std::vector<std::vector<int>> groups;
  std::vector<int> slot(std::size_t(n), -1);
  for (int i = 0; i < n; ++i) {
    const int r = find(i);  // the smallest index of its group, so a group starts at its first member
    // Single entries are skipped. Since a root is its group's smallest index, groups come in the
    // order of their first members, and members are added in ascending order.
    if (size[std::size_t(r)] < 2) continue;
    if (slot[std::size_t(r)] < 0) {
      slot[std::size_t(r)] = int(groups.size());
      groups.push_back({});
    }
    groups[std::size_t(slot[std::size_t(r)])].push_back(i);
  }
  return groups;
}

std::vector<int> GroupsAllTicked(const std::vector<std::vector<int>>& groups, const std::vector<bool>& ticked) {
  std::vector<int> out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // An empty group is never reported, and a member beyond the ticked list counts as not ticked.
    bool all = !groups[g].empty();
    for (int m : groups[g]) all = all && std::size_t(m) < ticked.size() && ticked[std::size_t(m)];
    if (all) out.push_back(int(g));
  }
  return out;
}

// ---- actions ----------------------------------------------------------------------------------------

TDupActionResult DuplicateAction(TDupAction action, const QStringList& files, const QString& folder, bool toTrash) {
  TDupActionResult r;
  r.rowResult.assign(std::size_t(files.size()), drNone);
  r.targets.resize(files.size());
  // A batch that is already open is joined instead of nested, and only a batch begun here is ended
  // here.
  const bool own = !BatchActive();
  if (own)
    BeginBatch(action == daDelete ? QStringLiteral("Delete duplicates")
                                  : action == daCopy ? QStringLiteral("Copy duplicates") : QStringLiteral("Move duplicates"));
  const QString dir = QDir::cleanPath(folder);
  // A broken symbolic link counts as taken, even though QFileInfo::exists reports false for it.
  auto exists = [](const QString& p) { return QFileInfo(p).exists() || QFileInfo(p).isSymLink(); };
  for (qsizetype i = 0; i < files.size(); ++i) {
    const QString& file = files[i];
    int& res = r.rowResult[std::size_t(i)];
    // A row that is not an existing file is marked drNA, gets an error text and is skipped.
    if (!QFileInfo(file).isFile()) {
      res = drNA;
      ++r.na;
      r.errorTexts << QStringLiteral("File does not exist ?!\n") + file;
      continue;
    }
    QString error;
    bool ok = false;
    if (action == daDelete) {
      ok = RemoveListedFile(file, toTrash, &error);
    } else {
      QString target = dir + u'/' + QFileInfo(file).fileName();
      // A file already in the target folder counts as a success, with its own path as the target,
      // and is not touched.
      if (SamePath(file, target)) {
        // Already there: a copy onto itself would only destroy it.
        r.targets[i] = target;
        res = drSuccess;
        ++r.success;
        continue;
      }
      // A taken name is passed to NumberedFreeName together with the same exists test.
      if (exists(target)) target = NumberedFreeName(target, exists);
      ok = action == daCopy ? CopyFileJournalled(file, target, false, &error)
                            : MoveFileJournalled(file, target, false, &error);
      // targets stays empty for rows that failed or were deleted.
      if (ok) r.targets[i] = target;
    }
    if (ok) {
      res = drSuccess;
      ++r.success;
    } else {
      res = drError;
      ++r.errors;
      // Each error text is the error, then a line break, then the file path.
      r.errorTexts << error + u'\n' + file;
    }
  }
  if (own) EndBatch();
  return r;
}

}  // namespace zeb
