#pragma once
// The peer programs the tests use as fixture makers and oracles (ffmpeg, flac, mutagen under
// /usr/bin/python3 ...). ./zeb setup installs every one of them, so a program that is missing, crashes,
// hangs or exits non-zero fails the test that called it, with the program's own words: a check must
// never pass by comparing two empty outputs.
#include <QByteArray>
#include <QCryptographicHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Standard output of program run with args. Any failure, or no output at all when output is expected,
// is recorded as a test failure and gives an empty result.
inline QByteArray ToolOutput(const QString& program, const QStringList& args, bool expectOutput = true) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(30000)) {
    ADD_FAILURE() << program.toStdString() << " could not be started (" << p.errorString().toStdString()
                  << "); ./zeb setup installs it";
    return {};
  }
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished(5000);
    ADD_FAILURE() << program.toStdString() << " did not finish within 5 minutes";
    return {};
  }
  const QByteArray out = p.readAllStandardOutput();
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed (exit " << p.exitCode()
                  << "): " << p.readAllStandardError().toStdString();
    return {};
  }
  if (expectOutput && out.isEmpty()) {
    ADD_FAILURE() << program.toStdString() << " printed nothing: " << p.readAllStandardError().toStdString();
    return {};
  }
  return out;
}

// The samples ffmpeg decodes from the file's first audio stream, as 16-bit little-endian PCM.
inline QByteArray DecodedPcm(const QString& file) {
  return ToolOutput(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                               QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"),
                                               QStringLiteral("s16le"), QStringLiteral("-")});
}

// MD5 (hex) of the decoded samples of the file's first audio stream; covers (video streams) are left out.
inline QString DecodedMd5(const QString& file) {
  const QByteArray pcm = DecodedPcm(file);
  if (pcm.isEmpty()) return {};
  return QString::fromLatin1(QCryptographicHash::hash(pcm, QCryptographicHash::Md5).toHex());
}
