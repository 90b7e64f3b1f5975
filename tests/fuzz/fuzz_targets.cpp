/*
 * Holds the table of fuzz targets: each pairs a name with a scratch-file extension, a fixture
 * folder and a routine that reads the file with one reader and, where that reader can write,
 * writes it back and reads it again. RunOnBytes writes the given bytes to a per-process file in
 * the temp folder, runs the routine on that path and then deletes the file. Each routine returns
 * as soon as its first read fails, so writers only ever see files their reader accepted.
 */
#include "fuzz/fuzz_targets.h"

#include "formats/mpeg_audio.h"
#include "formats/tag_common.h"
#include "formats/tag_id3v1.h"
#include "formats/tag_id3v2.h"
#include "formats/tag_uni.h"
#include "formats/tag_mp4.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <unistd.h>

namespace zeb::fuzz {
namespace {

QString Path(const char* p) { return QString::fromLocal8Bit(p); }

void RunId3v1(const char* path) {
  TTagData d;
  TID3v1 tag;
  // A file the reader refuses is not written to.
  if (!tag.ReadFromFile(Path(path), &d)) return;
  tag.SaveToFile(Path(path), &d);
  tag.ReadFromFile(Path(path), &d);
  // Removing the tag runs last, after the write and reread have had their turn at the same file.
  tag.RemoveFromFile(Path(path), &d, true);
}

void RunId3v2(const char* path) {
  TTagData d;
  TID3v2 tag;
  if (!tag.ReadFromFile(Path(path), &d)) return;
  tag.SaveToFile(Path(path), &d);
  TTagData again;
  tag.ReadFromFile(Path(path), &again);
}

void RunMpeg(const char* path) {
  TTagData d;
  TMPEGaudio mpeg;
  mpeg.ReadFromFile(Path(path), d);
}

// Any file type through the unified tag: read, change a field, write, read again.
void RunUni(const char* path) {
  TUNItag tag;
  // Goes through the unified tag, so one routine covers every container listed under it in the
  // table below.
  if (!tag.ReadFromFile(Path(path))) return;
  tag.FieldSet(fldTitle, QStringLiteral("fuzz"));
  tag.SaveToFile(0, false);
  TUNItag again;
  again.ReadFromFile(Path(path));
}

void RunMp4(const char* path) {
  TTagData d;
  TMp4file mp4;
  if (!mp4.ReadFromFile(Path(path), &d)) return;
  d.Fields[fldTitle] += QString(600, 'x');  // outgrows most reserves: the rewrite runs too
  if (mp4.SaveToFile(Path(path), &d)) mp4.ReadFromFile(Path(path), &d);
  mp4.RemoveFromFile(Path(path), &d);
}

}  // namespace

const std::vector<TFuzzTarget>& Targets() {
  static const std::vector<TFuzzTarget> targets = {
      {"id3v1", "mp3", "mp3", RunId3v1},
      {"id3v2", "mp3", "id3v2", RunId3v2},
      {"mpeg", "mp3", "mp3", RunMpeg},
      {"aac", "aac", "streams", RunUni},
      {"wav", "wav", "streams", RunUni},
      {"wavpack", "wv", "streams", RunUni},
      {"musepack", "mpc", "streams", RunUni},
      {"monkey", "ape", "streams", RunUni},
      {"tta", "tta", "streams", RunUni},
      {"vorbis", "ogg", "ogg", RunUni},
      {"opus", "opus", "ogg", RunUni},
      {"speex", "spx", "ogg", RunUni},
      {"oggflac", "oga", "ogg", RunUni},
      {"flac", "flac", "flac", RunUni},
      {"mp4", "m4a", "mp4", RunMp4},
  };
  return targets;
}

const TFuzzTarget* FindTarget(const char* name) {
  for (const TFuzzTarget& t : Targets())
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

void RunOnBytes(const TFuzzTarget& target, const std::uint8_t* data, std::size_t size) {
  // Computed once and reused for every input in the run.
  static const QByteArray dir = QFile::encodeName(QDir::tempPath());
  // The process id in the name keeps parallel fuzzing processes from writing the same scratch
  // file.
  const QByteArray path = dir + "/zeb-fuzz-" + QByteArray::number(::getpid()) + "." + target.ext;
  {
    QFile f(QFile::decodeName(path));
    // If the scratch file cannot be created the input is skipped without running the target.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  // The QFile scope above has already closed the file, so the target reads the complete bytes.
  target.run(path.constData());
  QFile::remove(QFile::decodeName(path));
  // The same path with "~" appended is removed too, so no copy under that name stays in the temp
  // folder.
  QFile::remove(QFile::decodeName(path) + "~");
}

}  // namespace zeb::fuzz
