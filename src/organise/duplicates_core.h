#pragma once
// The duplicate finder without widgets: scanning audio files into entries, the pair test (names, tag
// fields, sounds-alike, duration, MD5 of the audio part, acoustic fingerprint), grouping every pair
// found transitively, and the journalled delete, copy and move of chosen files.
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace zeb {

class TUNItag;

struct TDuplicates {
  QString filename;
  QString artist, title, album;
  std::int64_t audiostart = 0;
  std::int64_t audiosize = 0;
  int duration = 0;
};

struct TDupOptions {
  bool files = true;          // "Compare filenames"
  bool filesSoundsLike = true;
  bool tags = true;           // "Compare Tag fields"
  bool tagsSoundsLike = true;
  bool ignoreAlbums = true;   // "Ignore tracks from different albums"
  bool ignoreArtists = true;  // "Ignore tracks from different artists"
  bool aggressive = true;     // "Compare titles aggressively"
  bool md5 = true;            // "Use MD5 for files with the same audio size"
  bool durationCheck = true;  // "Reject files with duration difference greater than"
  int durationDiff = 2;
  bool fingerprint = false;   // "Same audio": acoustic fingerprints (fpcalc)
};

// Reads and writes the options in the settings, section "Organize" (dupfiles, dupfilesex, ...).
TDupOptions LoadDupOptions();
void SaveDupOptions(const TDupOptions& o);
// The options as those keys and their texts ("1"/"0", the seconds), as presets keep them; keys
// that are missing or no number leave the value of base.
QMap<QString, QString> DupOptionKeys(const TDupOptions& o);
TDupOptions DupOptionsFromKeys(const QMap<QString, QString>& keys, TDupOptions base);

using TDupProgress = std::function<bool(int done, int total, const QString& path)>;

// Walks paths (folders, with their subfolders when asked, or single files) and reads every supported
// audio file (not WAV) into an entry, in the order the folders list their entries.
std::vector<TDuplicates> ScanDuplicates(const QStringList& paths, bool subfolders, TUNItag& tag,
                                        const TDupProgress& progress = {},
                                        const std::function<bool(TUNItag&)>& filter = {});

// The fingerprint comparison's source: a function giving the fingerprint of a file (empty when none
// could be made). The finder asks for it only when the option is on.
using TFingerprintFn = std::function<std::vector<std::uint32_t>(const QString& file)>;

class TDuplicateFinder {
 public:
  TDuplicateFinder(const std::vector<TDuplicates>& entries, const TDupOptions& options);
  void SetFingerprints(TFingerprintFn fn) { fingerprint_ = std::move(fn); }
  // The pair test of entries p and q.
  bool IsDuplicate(int p, int q);
  // Every pair tested; groups merged transitively (one file is never in two groups). Groups are
  // ordered by their first member, members in scan order. progress may stop the comparison, which
  // keeps what was found.
  std::vector<std::vector<int>> Groups(const TDupProgress& progress = {});
  // How many files were MD5-hashed, and how many got the quick look at their audio part first.
  int Md5Computed() const { return md5Count_; }
  int QuickComputed() const { return quickCount_; }

 private:
  // A text as the pair test compares it: its Soundex code packed into a number (0: none), and a
  // bit per character value, so that containment is ruled out without a search in most pairs.
  struct TText {
    QString text;
    std::uint64_t code = 0, chars = 0;
    void Set(const QString& t, bool withCode);
  };
  struct TKey {
    TText name, artist, title;
    QString albumUpper, artistUpper;
    QString ext;
  };
  const QByteArray& Md5(int i);
  std::uint64_t Quick(int i);
  const std::vector<std::uint32_t>& Print(int i);

  const std::vector<TDuplicates>& e_;
  TDupOptions o_;
  std::vector<TKey> keys_;
  std::vector<QByteArray> md5_;
  std::vector<char> md5Done_;
  std::vector<std::uint64_t> quick_;
  std::vector<char> quickDone_;
  int quickCount_ = 0;
  std::vector<std::vector<std::uint32_t>> prints_;
  std::vector<char> printDone_;
  TFingerprintFn fingerprint_;
  int md5Count_ = 0;
};

// The sounds-alike comparison of two texts (Soundex codes); an empty code matches nothing.
bool SoundsAlike(const QString& a, const QString& b);

// The groups in which every member is ticked (ticked: by entry index), for the warning before a
// delete or move leaves no copy.
std::vector<int> GroupsAllTicked(const std::vector<std::vector<int>>& groups, const std::vector<bool>& ticked);

enum TDupAction : int { daDelete = 0, daCopy, daMove };
enum TDupRowResult : int { drNone = 0, drSuccess, drError, drNA };

struct TDupActionResult {
  int success = 0, errors = 0, na = 0;
  std::vector<int> rowResult;  // per file given: TDupRowResult
  QStringList targets;         // per file: the name written (copy, move)
  QStringList errorTexts;
};

// Deletes (to the trash with toTrash), copies or moves files into folder, as one journalled batch.
// Copies and moves never replace a file: an existing name gets " (2)" ...; a copy onto itself is
// skipped.
TDupActionResult DuplicateAction(TDupAction action, const QStringList& files, const QString& folder, bool toTrash);

}  // namespace zeb
