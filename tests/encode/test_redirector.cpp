// The console redirector: ordered delivery of output on the owner's thread, one end notice after the
// last chunk, properties guarded while running, and no program left behind by Terminate or destroy,
// for one program and for two joined by a pipe.
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>

#include "encode/redirector.h"
#include "test_app.h"

using namespace zeb;

namespace {

const QString kSh = QStringLiteral("/bin/sh");

// Everything one run delivered, in arrival order, and on which thread.
struct TRecorder {
  QByteArray out, err;
  int terminated = 0;
  int dataAfterEnd = 0;
  bool offThread = false;
  QStringList errors;
  explicit TRecorder(TRedirector& r) {
    QObject::connect(&r, &TRedirector::Data, [this](const QByteArray& c) {
      out += c;
      if (terminated) ++dataAfterEnd;
      if (QThread::currentThread() != TestApp()->thread()) offThread = true;
    });
    QObject::connect(&r, &TRedirector::ErrorData, [this](int, const QByteArray& c) {
      err += c;
      if (terminated) ++dataAfterEnd;
    });
    QObject::connect(&r, &TRedirector::Terminated, [this] { ++terminated; });
    QObject::connect(&r, &TRedirector::Error, [this](const QString& e) { errors << e; });
  }
};

bool Alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// Waits for the end notice, then lets a little more of the event loop run so that a second notice
// would be seen.
bool WaitEnd(TRedirector& r, TRecorder& rec) {
  if (!rec.terminated) {
    QSignalSpy spy(&r, &TRedirector::Terminated);
    if (!spy.wait(20000)) return false;
  }
  TestApp()->processEvents();
  return true;
}

}  // namespace

TEST(Redirector, ProgramWritingNothingGivesOneEndAndNoData) {
  TestApp();
  TRedirector r;
  TRecorder rec(r);
  r.SetCommand(QStringLiteral("/bin/true"), {});
  ASSERT_TRUE(r.Execute());
  ASSERT_TRUE(WaitEnd(r, rec));
  EXPECT_EQ(rec.terminated, 1);
  EXPECT_TRUE(rec.out.isEmpty());
  EXPECT_TRUE(rec.err.isEmpty());
  EXPECT_FALSE(r.Running());
  EXPECT_TRUE(r.AllSucceeded());
}

TEST(Redirector, EveryChunkArrivesInOrderOnTheOwnerThreadBeforeTheEnd) {
  TestApp();
  TRedirector r;
  TRecorder rec(r);
  // Much more than one pipe buffer, and a last write just before exit on both streams.
  r.SetCommand(kSh, {QStringLiteral("-c"), QStringLiteral("seq 1 100000; printf tail; printf E1 >&2; printf E2 >&2; exit 3")});
  ASSERT_TRUE(r.Execute());
  EXPECT_EQ(r.ExitCode(), TRedirector::kStillActive);
  ASSERT_TRUE(WaitEnd(r, rec));
  QByteArray expected;
  for (int i = 1; i <= 100000; ++i) expected += QByteArray::number(i) + '\n';
  expected += "tail";
  EXPECT_EQ(rec.out, expected);
  EXPECT_EQ(rec.err, "E1E2");
  EXPECT_EQ(rec.terminated, 1);
  EXPECT_EQ(rec.dataAfterEnd, 0);
  EXPECT_FALSE(rec.offThread);
  EXPECT_EQ(r.ExitCode(), 3);
  EXPECT_FALSE(r.AllSucceeded());
  EXPECT_TRUE(r.FailureText().contains(QStringLiteral("exited with code 3"))) << r.FailureText().toStdString();
  EXPECT_TRUE(r.FailureText().contains(QStringLiteral("E1E2")));
}

TEST(Redirector, PropertiesRefuseOnlyRealChangesWhileRunning) {
  TestApp();
  TRedirector r;
  TRecorder rec(r);
  const QStringList args{QStringLiteral("-c"), QStringLiteral("exec sleep 30")};
  r.SetCommand(kSh, args);
  r.SetDirectory(QStringLiteral("/"));
  QSignalSpy started(&r, &TRedirector::Started);
  ASSERT_TRUE(r.Execute());
  ASSERT_TRUE(!started.isEmpty() || started.wait(20000));
  EXPECT_TRUE(r.SetCommand(kSh, args));
  EXPECT_TRUE(r.SetDirectory(QStringLiteral("/")));
  EXPECT_TRUE(rec.errors.isEmpty());
  EXPECT_FALSE(r.SetCommand(kSh, {QStringLiteral("-c"), QStringLiteral("true")}));
  EXPECT_FALSE(r.SetDirectory(QStringLiteral("/tmp")));
  EXPECT_FALSE(r.SetInitialPriority(pcIdle));
  EXPECT_FALSE(r.Execute());
  EXPECT_EQ(rec.errors, (QStringList{QStringLiteral("Cannot change Commandline while process is active"),
                                     QStringLiteral("Cannot change Directory while process is active"),
                                     QStringLiteral("Cannot change InitialPriority while process is active"),
                                     QStringLiteral("Process is already active")}));
  EXPECT_EQ(r.Commands().first().slArguments, args);
  ASSERT_TRUE(r.Terminate());
  ASSERT_TRUE(WaitEnd(r, rec));
  EXPECT_EQ(rec.terminated, 1);
  // Idle again: changes are accepted, and Terminate has nothing to stop.
  EXPECT_TRUE(r.SetDirectory(QStringLiteral("/tmp")));
  EXPECT_FALSE(r.Terminate());
  EXPECT_EQ(rec.errors.last(), QStringLiteral("Cannot Terminate an inactive process"));
}

TEST(Redirector, NothingToRunAndUnstartableProgramsAreReportedNotThrown) {
  TestApp();
  {
    TRedirector r;
    TRecorder rec(r);
    EXPECT_FALSE(r.Execute());
    EXPECT_EQ(rec.errors, QStringList{QStringLiteral("No commandline to run")});
    EXPECT_FALSE(r.SendText(QStringLiteral("x")));
    EXPECT_EQ(rec.errors.last(), QStringLiteral("Can't send data to an inactive process"));
  }
  // A missing program, alone and at either end of a pipe: one end notice, and the failure says which.
  const QString missing = QStringLiteral("/nonexistent/zeb-no-such-tool");
  const QList<QList<TToolCommand>> cases = {
      {{missing, {}}},
      {{missing, {}}, {QStringLiteral("/bin/cat"), {}}},
      {{QStringLiteral("/bin/cat"), {QStringLiteral("/dev/zero")}}, {missing, {}}},
  };
  for (const auto& commands : cases) {
    TRedirector r;
    TRecorder rec(r);
    r.SetCommands(commands);
    r.Execute();
    ASSERT_TRUE(WaitEnd(r, rec));
    EXPECT_EQ(rec.terminated, 1);
    EXPECT_FALSE(r.AllSucceeded());
    EXPECT_TRUE(r.FailureText().contains(missing)) << r.FailureText().toStdString();
  }
}

TEST(Redirector, PipeJoinsTwoProgramsWithoutAShell) {
  TestApp();
  TRedirector r;
  TRecorder rec(r);
  // A name that a shell would run as commands stays one argument.
  const QString word = QStringLiteral("a \"b\" $(echo x) `echo y` 'c'");
  r.SetCommands({{QStringLiteral("/usr/bin/printf"), {QStringLiteral("%s\\n"), word, word}},
                 {QStringLiteral("/usr/bin/sort"), {QStringLiteral("-u")}}});
  ASSERT_TRUE(r.Execute());
  ASSERT_TRUE(WaitEnd(r, rec));
  EXPECT_EQ(QString::fromUtf8(rec.out), word + u'\n');
  EXPECT_TRUE(r.AllSucceeded());
  // The exit status of either end counts.
  TRedirector f;
  TRecorder frec(f);
  f.SetCommands({{QStringLiteral("/bin/false"), {}}, {QStringLiteral("/bin/cat"), {}}});
  ASSERT_TRUE(f.Execute());
  ASSERT_TRUE(WaitEnd(f, frec));
  EXPECT_FALSE(f.AllSucceeded());
  EXPECT_TRUE(f.FailureText().startsWith(QStringLiteral("/bin/false"))) << f.FailureText().toStdString();
}

TEST(Redirector, TerminateAndDestroyKillBothEndsOfAPipe) {
  TestApp();
  const QList<TToolCommand> pipe = {{QStringLiteral("/bin/sleep"), {QStringLiteral("30")}},
                                    {QStringLiteral("/bin/sleep"), {QStringLiteral("31")}}};
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "terminate");
    auto r = std::make_unique<TRedirector>();
    TRecorder rec(*r);
    r->SetCommands(pipe);
    QSignalSpy started(r.get(), &TRedirector::Started);
    ASSERT_TRUE(r->Execute());
    ASSERT_TRUE(!started.isEmpty() || started.wait(20000));
    const QList<qint64> pids = r->ProcessIDs();
    ASSERT_EQ(pids.size(), 2);
    for (qint64 pid : pids) ASSERT_TRUE(Alive(pid));
    if (destroy) {
      r.reset();
    } else {
      ASSERT_TRUE(r->Terminate());
      ASSERT_TRUE(WaitEnd(*r, rec));
      EXPECT_EQ(rec.terminated, 1);
      EXPECT_FALSE(r->AllSucceeded());
    }
    // Reaped, not only signalled: the ids no longer name a process (not even a zombie).
    for (qint64 pid : pids) EXPECT_FALSE(Alive(pid)) << pid;
  }
}

TEST(Redirector, SendDataFeedsTheFirstProgram) {
  TestApp();
  TRedirector r;
  TRecorder rec(r);
  r.SetCommands({{QStringLiteral("/bin/cat"), {}}, {QStringLiteral("/usr/bin/tr"), {QStringLiteral("a-z"), QStringLiteral("A-Z")}}});
  QSignalSpy started(&r, &TRedirector::Started);
  ASSERT_TRUE(r.Execute());
  ASSERT_TRUE(!started.isEmpty() || started.wait(20000));
  ASSERT_TRUE(r.SendText(QStringLiteral("hello\n")));
  r.CloseInput();
  ASSERT_TRUE(WaitEnd(r, rec));
  EXPECT_EQ(rec.out, "HELLO\n");
}
