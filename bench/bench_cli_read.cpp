// `zebtagger-cli read` timed as a whole process, as a user runs it, against TagLib's FileRef (tags and
// audio properties) on the same files in the same run, and the CLI's peak memory for a growing number
// of files.
//
//   bench_cli_read [COUNT]
//     COUNT files (default 2000, or ZEB_BENCH_FILES) of eight types, each with a small cover, made from
//     the fixtures of tests/data by the CLI's own write command. The CLI reads them in xargs-style
//     batches (argument lists of at most 128 KiB, the default of xargs); its memory is measured on
//     COUNT and on ten times COUNT files (hard links) passed with --files-from.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#ifdef ZEB_HAVE_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

extern char** environ;

namespace {

const QString kCli = QStringLiteral(ZEB_BUILD_DIR "/bin/zebtagger-cli");

// The seeds: one tagged file of each of eight types.
const char* const kSeeds[] = {"id3v2/v23_latin1.mp3",        "flac/mutagen_tagged.flac",
                              "ogg/vorbis_tagged.ogg",       "ogg/opus_tagged.opus",
                              "mp4/tagged_moovfirst.m4a",    "streams/ape_c2.ape",
                              "streams/wv_hybrid_tagged.wv", "streams/mpc_sv8_mono48_tagged.mpc"};

struct TRun {
  int status = -1;
  double seconds = 0;
  long maxRssKb = 0;
};

// Runs the CLI with args, stdin from inFile (or /dev/null), stdout to outFile; times the process
// and takes its peak memory from the kernel.
TRun Spawn(const std::vector<std::string>& args, const char* outFile = "/dev/null", const char* inFile = "/dev/null") {
  std::vector<char*> argv;
  const QByteArray program = QFile::encodeName(kCli);
  argv.push_back(const_cast<char*>(program.constData()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inFile, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  TRun r;
  QElapsedTimer t;
  t.start();
  pid_t pid;
  if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      r.maxRssKb = usage.ru_maxrss;
    }
  }
  r.seconds = double(t.nsecsElapsed()) / 1e9;
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

// The files split as xargs splits them: each command line at most 128 KiB.
std::vector<std::vector<std::string>> Batches(const std::vector<std::string>& files) {
  std::vector<std::vector<std::string>> out;
  std::size_t size = 0;
  for (const std::string& f : files) {
    if (out.empty() || size + f.size() + 1 > 128 * 1024) {
      out.push_back({"read"});
      size = kCli.size() + 6;
    }
    out.back().push_back(f);
    size += f.size() + 1;
  }
  return out;
}

// A cover of about 2 KB: JPEG markers around filler bytes.
QByteArray SmallCover() {
  QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  for (int i = 0; i < 2000; ++i) jpeg.append(char(i * 7 % 251));
  return jpeg.append("\xFF\xD9", 2);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::max(8, atoi(argv[1]))
                    : qEnvironmentVariableIntValue("ZEB_BENCH_FILES") > 0 ? qEnvironmentVariableIntValue("ZEB_BENCH_FILES")
                                                                          : 2000;
  QTemporaryDir tmp;
  const QString home = tmp.filePath(QStringLiteral("home")), seeds = tmp.filePath(QStringLiteral("seeds")),
                files = tmp.filePath(QStringLiteral("files")), many = tmp.filePath(QStringLiteral("many"));
  for (const QString& d : {home, seeds, files, many}) QDir().mkpath(d);
  qputenv("ZEBTAGGER_HOME", QFile::encodeName(home));  // default settings, whatever the machine's are

  const QString cover = tmp.filePath(QStringLiteral("cover.jpg"));
  {
    QFile f(cover);
    if (!f.open(QIODevice::WriteOnly) || f.write(SmallCover()) < 0) return 1;
  }
  QStringList seedFiles;
  for (const char* seed : kSeeds) {
    const QString src = QStringLiteral(ZEB_TEST_DATA "/") + QLatin1String(seed);
    const QString dst = seeds + u'/' + QFileInfo(src).fileName();
    const std::string d = QFile::encodeName(dst).toStdString();
    if (!QFile::copy(src, dst) ||
        Spawn({"write", d, "--set", "Title=A song of some length", "--set", "Artist=The Band", "--set",
               "Album=The Album", "--set", "Track=3", "--set", "Year=2024", "--clear-pictures", "--picture",
               QFile::encodeName(cover).toStdString() + ":3"})
                .status != 0) {
      std::fprintf(stderr, "cannot make the seed %s\n", qPrintable(dst));
      return 1;
    }
    seedFiles << dst;
  }

  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const QString src = seedFiles[i % seedFiles.size()];
    const QString dst = files + QStringLiteral("/%1_%2").arg(i, 6, 10, QLatin1Char('0')).arg(QFileInfo(src).fileName());
    if (!QFile::copy(src, dst)) return 1;
    paths.push_back(QFile::encodeName(dst).toStdString());
  }
  const auto batches = Batches(paths);

  // The output is checked once: every file read, with its cover.
  {
    const QString out = tmp.filePath(QStringLiteral("out.json"));
    const TRun r = Spawn(batches.front(), QFile::encodeName(out).constData());
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    const QJsonArray a = QJsonDocument::fromJson(f.readAll()).array();
    int good = 0;
    for (const auto& v : a)
      good += v.toObject()[QStringLiteral("ok")].toBool() && v.toObject()[QStringLiteral("pictures")].toArray().size() == 1;
    if (r.status != 0 || good != int(batches.front().size()) - 1) {
      std::fprintf(stderr, "zebtagger-cli read gave %d good objects of %zu\n", good, batches.front().size() - 1);
      return 1;
    }
  }

  const auto runCli = [&batches] {
    double s = 0;
    for (const auto& b : batches) {
      const TRun r = Spawn(b);
      if (r.status != 0) return -1.0;
      s += r.seconds;
    }
    return s;
  };
#ifdef ZEB_HAVE_TAGLIB
  const auto runTagLib = [&paths] {
    QElapsedTimer t;
    t.start();
    unsigned long sum = 0;
    for (const std::string& p : paths) {
      TagLib::FileRef ref(p.c_str(), true, TagLib::AudioProperties::Average);
      if (!ref.isNull() && ref.tag() && ref.audioProperties())
        sum += ref.tag()->title().size() + unsigned(ref.audioProperties()->lengthInMilliseconds());
    }
    if (sum == 0) std::fprintf(stderr, "TagLib read nothing\n");
    return double(t.nsecsElapsed()) / 1e9;
  };
#endif
  // Best of five interleaved rounds after one that warms the page cache: both see the same machine load.
  double cli = 1e9, taglib = 1e9;
  for (int round = 0; round < 6; ++round) {
    const double c = runCli();
    if (c < 0) {
      std::fprintf(stderr, "zebtagger-cli read failed\n");
      return 1;
    }
#ifdef ZEB_HAVE_TAGLIB
    const double t = runTagLib();
#else
    const double t = 0;
#endif
    if (round == 0) continue;
    cli = std::min(cli, c);
    taglib = std::min(taglib, t);
  }
  std::printf("zebtagger-cli read  %d files in %zu processes: %.3f s (%.1f us per file)\n", count, batches.size(), cli,
              cli * 1e6 / count);
#ifdef ZEB_HAVE_TAGLIB
  std::printf("TagLib FileRef      %d files: %.3f s (%.1f us per file)\n", count, taglib, taglib * 1e6 / count);
  std::printf("CLI read vs TagLib: %.2fx\n", taglib / cli);
#endif

  // Peak memory of one process over COUNT and ten times COUNT files, the list on standard input.
  const auto peak = [&](int n) {
    const QString list = tmp.filePath(QStringLiteral("list%1.txt").arg(n));
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly)) return TRun{};
    for (int i = 0; i < n; ++i) {
      if (i < count) {
        f.write(paths[std::size_t(i)].c_str());
      } else {
        const QByteArray link = QFile::encodeName(many + QStringLiteral("/%1_%2").arg(i, 7, 10, QLatin1Char('0')).arg(
                                                             QFileInfo(QString::fromStdString(paths[std::size_t(i % count)])).fileName()));
        if (::link(paths[std::size_t(i % count)].c_str(), link.constData()) != 0 && errno != EEXIST) return TRun{};
        f.write(link);
      }
      f.write("\n");
    }
    f.close();
    return Spawn({"read", "--files-from", "-"}, "/dev/null", QFile::encodeName(list).constData());
  };
  const TRun small = peak(count), large = peak(count * 10);
  std::printf("CLI read peak RSS:  %d files %.1f MB, %d files %.1f MB (%.2f s)\n", count, small.maxRssKb / 1024.0,
              count * 10, large.maxRssKb / 1024.0, large.seconds);
  return small.status == 0 && large.status == 0 ? 0 : 1;
}
