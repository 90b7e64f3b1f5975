#pragma once
// The console tools of the encode and decode jobs: where they are found, which sources a job takes,
// the programs and argument lists that turn one source into one new file, and how each tool's
// progress output is read.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "encode/redirector.h"

namespace zeb {

// The tool of name ("lame", "oggenc" ...): the settings folder's Bin/ first, then PATH. Empty when
// neither has an executable of that name.
QString FindTool(const QString& name);

// Source kinds by extension, as the file types of the unified tag number them (1 MP3, 2 Ogg, 3 MPC,
// 4 APE, 5 FLAC, 9 WAV ... 255 other).
int SourceKind(const QString& file);

// Why a job does not take a source of this kind; empty when it does. A Monkey's Audio source is
// taken by the decode job only when a `mac` tool is found.
QString RefusalReason(int jobKind, int sourceKind);

// Extension of a job's new files, with the dot.
QString TargetExtension(int jobKind);

// How the progress of a tool's output is read.
enum TProgressParser { ppNone, ppBar, ppFrames, ppBracket, ppPlain, ppParen, ppHead };
// The percentage (0..100) an output chunk shows, -1 when it shows none. Looks at the last mark in
// the chunk, so a chunk of several progress lines gives the newest.
double ParseProgress(TProgressParser parser, const QByteArray& chunk);

// The programs that turn source into output (one, or a decoder piped into an encoder), and which of
// them reports the progress with which parser. Tools are looked up with FindTool; *error names the
// missing one.
struct TJobCommand {
  QList<TToolCommand> commands;
  int progressStage = 0;
  TProgressParser parser = ppNone;
};
bool BuildJobCommand(int jobKind, int sourceKind, const QStringList& switches, const QString& source,
                     const QString& output, TJobCommand* cmd, QString* error);

// The elapsed and estimated times of the progress display (seconds). Every divisor is checked, so
// empty and tiny files, and a first percentage of 0, give no division by zero: an estimate that
// cannot be made yet is -1.
struct TProgressTimes {
  double dEstimatedTotal = -1;     // "Estimated time :"
  double dRemainingTotal = -1;     // "Est. time remaining :"
  double dRemainingCurrent = -1;   // the current file's remaining time
  std::int64_t iCurAcumSize = 0;   // sources done plus the done part of the current one
};
TProgressTimes ComputeProgressTimes(std::int64_t totalSize, std::int64_t acumSize, std::int64_t curFileSize,
                                    double percent, double elapsed, double elapsedCurrent);

// "hh:mm:ss"; "--:--:--" for an unknown (negative) time.
QString FormatSeconds(double seconds);

}  // namespace zeb
