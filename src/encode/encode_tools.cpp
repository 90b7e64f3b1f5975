/*
 * Finds the console tools, decides which sources each job takes, and builds the one or two
 * programs that turn a source into a new file. When the encoder cannot read the source itself, a
 * decoder is piped into it. It also reads percentages from each tool's output. BuildJobCommand
 * looks up every program through FindTool and uses RefusalReason for sources it has no case for.
 * The parser it picks is the one ParseProgress later applies to the output of the program at
 * progressStage. ComputeProgressTimes and FormatSeconds turn that percentage and the elapsed
 * seconds into the time texts of the progress display.
 */
#include "encode/encode_tools.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "app/base/paths.h"
#include "encode/encode_presets.h"
#include "formats/tag_uni.h"

#include <cmath>

namespace zeb {

QString FindTool(const QString& name) {
  // A file in Bin/ that exists but is not executable is passed over, and the search falls through
  // to PATH.
  const QFileInfo own(ProgramFolder() + QStringLiteral("Bin/") + name);
  if (own.isFile() && own.isExecutable()) return own.absoluteFilePath();
  return QStandardPaths::findExecutable(name);
}

int SourceKind(const QString& file) {
  int type = ftUnknown, family = tfNone;
  FileTypeFromName(file, &type, &family);
  return type;
}

QString RefusalReason(int jobKind, int kind) {
  if (jobKind == jkDecode) {
    // This test must come before the range test below: APE is numbered 4, inside the MP3..FLAC
    // range of 1..5, so without it an APE source would be accepted even with no mac tool.
    if (kind == ftAPE && FindTool(QStringLiteral("mac")).isEmpty())
      return QStringLiteral("Monkey's Audio files are decoded only when the \"mac\" tool is installed");
    // Relies on the numbering 1 MP3 .. 5 FLAC, so every kind in between is decodable.
    if (kind >= ftMP3 && kind <= ftFLAC) return {};
    return QStringLiteral("the decode job takes MP3, Ogg Vorbis, Musepack, Monkey's Audio and FLAC files only");
  }
  // Encode jobs refuse only the kinds listed; any other kind, WAV or unknown included, gets an
  // empty reason and is handed to the encoder as it is.
  switch (kind) {
    case ftOFR: return QStringLiteral("no encoder here reads OptimFROG files");
    case ftSPX: return QStringLiteral("no encoder here reads Speex files");
    case ftAPE: case ftAAC: case ftAPL: case ftWV: case ftMP4: case ftTTA: case ftOpus:
      return QStringLiteral("the encoders do not read this kind of file");
    default: return {};
  }
}

QString TargetExtension(int jobKind) {
  switch (jobKind) {
    case jkLame: return QStringLiteral(".mp3");
    case jkOgg: return QStringLiteral(".ogg");
    case jkMpc: return QStringLiteral(".mpc");
    // jkDecode, and any job kind not listed, produce WAV files.
    default: return QStringLiteral(".wav");
  }
}

namespace {

// The number written just before position end (digits and one decimal point, spaces before the
// digits skipped); -1 when there is none.
double NumberBefore(const QByteArray& s, qsizetype end) {
  qsizetype b = end;
  while (b > 0 && (std::isdigit(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '.')) --b;
  // No digit or dot directly before the mark, as in " %)", means no number; -1 is returned.
  if (b == end) return -1;
  bool ok = false;
  const double v = s.mid(b, end - b).toDouble(&ok);
  return ok ? v : -1;
}

// The -1 of "no number" stays -1; values above 100 are cut, so 104.2 becomes 100.
double Clamp(double v) { return v < 0 ? -1 : std::min(v, 100.0); }

}  // namespace

double ParseProgress(TProgressParser parser, const QByteArray& chunk) {
  // Upper-casing lets "FRAME#" match lame's "Frame#"; digits, dots and marks are unchanged.
  const QByteArray s = chunk.toUpper();
  qsizetype at;
  switch (parser) {
    case ppBar:  // lame:  "  600/767    (78%)|    0:00/ ..."
      at = s.lastIndexOf("%)|");
      return at < 0 ? -1 : Clamp(NumberBefore(s, at));
    case ppParen:
      at = s.lastIndexOf("%)");
      return at < 0 ? -1 : Clamp(NumberBefore(s, at));
    case ppBracket:  // oggenc, oggdec: "[ 45.3%]"
      at = s.lastIndexOf("%]");
      return at < 0 ? -1 : Clamp(NumberBefore(s, at));
    case ppPlain:  // flac: "name: 45% complete"
      at = s.lastIndexOf('%');
      return at < 0 ? -1 : Clamp(NumberBefore(s, at));
    case ppFrames: {  // lame --decode: "Frame#   766/767    128 kbps"
      at = s.lastIndexOf("FRAME#");
      if (at < 0) return -1;
      // Six bytes skip "FRAME#". For "Frame#   766/767    128 kbps" the 40-byte window splits into
      // "   766" and "767    128 kbps".
      const QList<QByteArray> parts = s.mid(at + 6, 40).split('/');
      if (parts.size() < 2) return -1;
      bool ok1 = false, ok2 = false;
      const double done = parts[0].trimmed().toDouble(&ok1);
      QByteArray rest = parts[1].trimmed();
      qsizetype n = 0;
      while (n < rest.size() && n < 7 && std::isdigit(static_cast<unsigned char>(rest[n]))) ++n;
      const double total = rest.left(n).toDouble(&ok2);
      if (!ok1 || !ok2) return -1;
      // 766 * 100 / 767 is about 99.87. A total of 0 gives 0 instead of a division by zero.
      return total > 0 ? Clamp(done * 100 / total) : 0;
    }
    case ppHead: {  // mpcenc: a line beginning with the percentage, " 64.5   37.4 kbps ..."
      const QByteArray t = s.trimmed();
      qsizetype n = 0;
      while (n < t.size() && (std::isdigit(static_cast<unsigned char>(t[n])) || t[n] == '.')) ++n;
      // The number must be followed by a space: " 64.5   37.4 kbps" gives 64.5, but a line holding
      // only a number, or one with a letter right after it, gives -1.
      if (n == 0 || n >= t.size() || t[n] != ' ') return -1;
      bool ok = false;
      const double v = t.left(n).toDouble(&ok);
      return ok ? Clamp(v) : -1;
    }
    default: return -1;
  }
}

bool BuildJobCommand(int jobKind, int kind, const QStringList& switches, const QString& source,
                     const QString& output, TJobCommand* cmd, QString* error) {
  *cmd = TJobCommand();
  // On a missing tool this writes *error and returns false. Every caller returns at once, so
  // *error names the first tool not found.
  auto tool = [&](const char* name, QString* path) {
    *path = FindTool(QLatin1String(name));
    if (path->isEmpty()) *error = QStringLiteral("The tool \"%1\" was found neither in Bin/ nor on PATH").arg(QLatin1String(name));
    return !path->isEmpty();
  };
  auto add = [&](const QString& program, const QStringList& args) { cmd->commands << TToolCommand{program, args}; };
  QString p;

  // Decoding runs one program that writes the output file itself. mpcdec gets no parser, so its
  // progress stays unread (ppNone).
  if (jobKind == jkDecode) {
    switch (kind) {
      case ftMP3:
        if (!tool("lame", &p)) return false;
        add(p, {QStringLiteral("--decode"), source, output});
        cmd->parser = ppFrames;
        return true;
      case ftOgg:
        if (!tool("oggdec", &p)) return false;
        add(p, {QStringLiteral("-o"), output, source});
        cmd->parser = ppBracket;
        return true;
      case ftMPC:
        if (!tool("mpcdec", &p)) return false;
        add(p, {source, output});
        return true;
      case ftAPE:
        if (!tool("mac", &p)) return false;
        add(p, {source, output, QStringLiteral("-d")});
        cmd->parser = ppPlain;
        return true;
      case ftFLAC:
        if (!tool("flac", &p)) return false;
        add(p, {QStringLiteral("-d"), QStringLiteral("-f"), source, QStringLiteral("-o"), output});
        cmd->parser = ppPlain;
        return true;
      default:
        *error = RefusalReason(jobKind, kind);
        return false;
    }
  }

  // A decoder in front of the encoder for the sources the encoder does not read itself; the decoder
  // writes WAV to its standard output. Its output also carries the progress (the encoder reading a
  // pipe does not know the length).
  bool piped = true;
  switch (kind) {
    case ftMP3:
      if (jobKind == jkLame) {
        piped = false;  // lame reads MP3 itself
        break;
      }
      if (!tool("lame", &p)) return false;
      add(p, {QStringLiteral("--decode"), source, QStringLiteral("-")});
      cmd->parser = ppFrames;
      break;
    case ftOgg:
      if (!tool("oggdec", &p)) return false;
      add(p, {QStringLiteral("-o"), QStringLiteral("-"), source});
      cmd->parser = ppBracket;
      break;
    case ftMPC:
      if (!tool("mpcdec", &p)) return false;
      add(p, {source, QStringLiteral("-")});
      break;
    case ftFLAC:
      if (!tool("flac", &p)) return false;
      if (jobKind == jkLame)
        add(p, {QStringLiteral("-d"), QStringLiteral("-c"), QStringLiteral("-F"), source});
      else
        add(p, {QStringLiteral("-d"), QStringLiteral("-c"), source});
      cmd->parser = ppPlain;
      break;
    default:
      // Sources that the encoder reads itself, such as WAV, run without a decoder. Refused kinds
      // stop here with their reason.
      if (!RefusalReason(jobKind, kind).isEmpty()) {
        *error = RefusalReason(jobKind, kind);
        return false;
      }
      piped = false;
  }
  // "-" makes the encoder read its standard input, which carries the decoder's WAV output.
  const QString input = piped ? QStringLiteral("-") : source;
  if (piped) cmd->progressStage = 0;
  switch (jobKind) {
    case jkLame:
      if (!tool("lame", &p)) return false;
      add(p, QStringList(switches) << QStringLiteral("--nohist") << input << output);
      // Only an encoder run alone takes its own parser. A piped one keeps the decoder's parser,
      // and that stays ppNone behind mpcdec.
      if (!piped) cmd->parser = ppBar;
      break;
    case jkOgg:
      if (!tool("oggenc", &p)) return false;
      // -Q for oggenc and --silent for mpcenc are added only when piped, where the decoder reports
      // the progress.
      add(p, (piped ? QStringList{QStringLiteral("-Q")} : QStringList()) + switches
                 << QStringLiteral("-o") << output << input);
      if (!piped) cmd->parser = ppBracket;
      break;
    case jkMpc:
      if (!tool("mpcenc", &p)) return false;
      add(p, QStringList{QStringLiteral("--overwrite")} + (piped ? QStringList{QStringLiteral("--silent")} : QStringList()) +
                 switches << input << output);
      if (!piped) cmd->parser = ppHead;
      break;
    default:
      *error = QStringLiteral("unknown job kind %1").arg(jobKind);
      return false;
  }
  if (!piped) cmd->progressStage = 0;
  return true;
}

TProgressTimes ComputeProgressTimes(std::int64_t totalSize, std::int64_t acumSize, std::int64_t curFileSize,
                                    double percent, double elapsed, double elapsedCurrent) {
  TProgressTimes t;
  // The negated test also turns NaN into 0, along with negative percentages.
  if (!(percent >= 0)) percent = 0;
  percent = std::min(percent, 100.0);
  t.iCurAcumSize = acumSize + std::int64_t(double(curFileSize) * percent / 100);
  if (t.iCurAcumSize > 0 && totalSize > 0) {
    // Example: total 1000, acum 400, current file 200 at 50% gives 500 done bytes. After 60 s the
    // estimate is 1000 * 60 / 500 = 120 s, with 60 s remaining.
    t.dEstimatedTotal = double(totalSize) * elapsed / double(t.iCurAcumSize);
    t.dRemainingTotal = std::max(0.0, t.dEstimatedTotal - elapsed);
  }
  // The current file's part done, as a fraction: by the percentage alone, so that an empty or tiny
  // file (whose done bytes round to 0) still gets an estimate once the tool reports progress.
  if (percent > 0) t.dRemainingCurrent = std::max(0.0, elapsedCurrent * 100 / percent - elapsedCurrent);
  return t;
}

QString FormatSeconds(double seconds) {
  // NaN fails the >= test and infinity fails isfinite, so both show as unknown.
  if (!(seconds >= 0) || !std::isfinite(seconds)) return QStringLiteral("--:--:--");
  // Rounded to whole seconds: 3725.4 gives 3725, shown as 01:02:05. Hours are not wrapped at 24.
  const auto s = std::int64_t(std::llround(seconds));
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace zeb
