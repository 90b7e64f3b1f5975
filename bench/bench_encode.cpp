// Encoding a folder through the job code against the same tool commands run directly: COUNT FLAC
// files (SECONDS of audio each) are piped through `flac -d -c -F | lame --preset standard`, once by
// TEncodeJob (redirector, progress reading, temporary folder, journalled placement, tag migration)
// and once by a generated shell script that runs the same two programs per file with their error
// output thrown away. Rounds alternate; the best time of each side counts. Reports the wall times and
// their ratio (job / script), and the job's extra time per file: mostly the syncs that make each new
// file and each journal record durable before the next step, which the script does not do.
//
//   bench_encode [COUNT] [SECONDS] [ROUNDS]      defaults 20, 30, 3
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include "app/base/event_log.h"
#include "app/base/paths.h"
#include "encode/encode_job.h"
#include "encode/encode_presets.h"
#include "encode/encode_tools.h"

using namespace zeb;

namespace {

bool Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString Quoted(QString s) { return u'\'' + s.replace(u'\'', QStringLiteral("'\\''")) + u'\''; }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 20;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  qputenv("ZEBTAGGER_HOME", (dir.path() + QStringLiteral("/home")).toUtf8());
  ResetProgramFolder();
  TStderrLogSink sink;
  SetLogSink(&sink);
  const QString flac = FindTool(QStringLiteral("flac")), lame = FindTool(QStringLiteral("lame"));
  if (flac.isEmpty() || lame.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) {
    std::fprintf(stderr, "bench_encode: needs flac, lame and sox (./zeb setup)\n");
    return 1;
  }
  const QString wav = dir.path() + QStringLiteral("/tone.wav"), one = dir.path() + QStringLiteral("/tone.flac");
  if (!Run(QStringLiteral("sox"), {QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                   QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                   QStringLiteral("synth"), QString::number(seconds), QStringLiteral("pinknoise"),
                                   QStringLiteral("gain"), QStringLiteral("-12")}) ||
      !Run(flac, {QStringLiteral("--silent"), QStringLiteral("-f"), wav, QStringLiteral("-o"), one}))
    return 1;
  const QString switches = ConfigEntries(jkLame).front().sSwitches;  // "--preset standard"

  // Fresh sources and an empty output folder for every run.
  auto prepare = [&](const QString& name, QStringList* files) {
    const QString src = dir.path() + u'/' + name + QStringLiteral("/src"), out = dir.path() + u'/' + name + QStringLiteral("/out");
    QDir(dir.path() + u'/' + name).removeRecursively();
    QDir().mkpath(src);
    QDir().mkpath(out);
    files->clear();
    for (int i = 0; i < count; ++i) {
      const QString f = src + QStringLiteral("/%1.flac").arg(i, 3, 10, QLatin1Char('0'));
      QFile::copy(one, f);
      *files << f;
    }
    return out;
  };

  double bestJob = 1e100, bestScript = 1e100;
  for (int r = 0; r < rounds; ++r) {
    QStringList files;
    {
      const QString out = prepare(QStringLiteral("job"), &files);
      TEncodeJob job;
      job.SetOptions({jkLame, switches, shLeave, out, nullptr});
      job.AddSources(files);
      QElapsedTimer t;
      t.start();
      const bool ok = job.RunToEnd();
      const double s = double(t.nsecsElapsed()) / 1e9;
      if (!ok || QDir(out).entryList(QDir::Files).size() != count) {
        std::fprintf(stderr, "bench_encode: the job failed\n");
        return 1;
      }
      bestJob = std::min(bestJob, s);
    }
    {
      const QString out = prepare(QStringLiteral("script"), &files);
      QString script = QStringLiteral("export LC_ALL=C\n");
      for (const QString& f : files)
        script += Quoted(flac) + QStringLiteral(" -d -c -F ") + Quoted(f) + QStringLiteral(" 2>/dev/null | ") + Quoted(lame) +
                  u' ' + switches + QStringLiteral(" --nohist - ") +
                  Quoted(out + u'/' + QFileInfo(f).completeBaseName() + QStringLiteral(".mp3")) +
                  QStringLiteral(" 2>/dev/null || exit 1\n");
      const QString path = dir.path() + QStringLiteral("/run.sh");
      QFile sf(path);
      if (!sf.open(QIODevice::WriteOnly)) return 1;
      sf.write(script.toUtf8());
      sf.close();
      QElapsedTimer t;
      t.start();
      const bool ok = Run(QStringLiteral("/bin/sh"), {path});
      const double s = double(t.nsecsElapsed()) / 1e9;
      if (!ok || QDir(out).entryList(QDir::Files).size() != count) {
        std::fprintf(stderr, "bench_encode: the script failed\n");
        return 1;
      }
      bestScript = std::min(bestScript, s);
    }
    std::fprintf(stderr, "round %d done\n", r + 1);
  }
  std::printf("bench_encode: %d files of %d s, flac | lame %s, best of %d rounds\n", count, seconds, qPrintable(switches),
              rounds);
  std::printf("  job code      %.3f s\n  shell script  %.3f s\n  ratio         %.3f\n  extra per file %.1f ms\n", bestJob,
              bestScript, bestJob / bestScript, (bestJob - bestScript) * 1000 / count);
  SetLogSink(nullptr);
  return 0;
}
