/*
 * Tests the file helpers and the downloader, each test in a fresh temporary folder: numbered
 * copies that never overwrite, deletion of files, folders and links, moving to the freedesktop
 * trash under an overridden home, shortcuts made as symbolic links, process exit codes, sizes
 * above 4 GiB, drive information and the starting folder of file dialogs. The download tests run a
 * small HTTP server on the loopback interface and check that only http and https are fetched, that
 * redirects are followed within a limit, and that any failure leaves the target file as it was.
 */
#include "app/base/file_utils.h"
#include "app/base/settings.h"
#include "app/net/download.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace zeb;

namespace {

QByteArray ReadAll(const QString& p) {
  QFile f(p);
  // A file that cannot be opened reads as an empty array, so checks on missing files compare
  // against empty content.
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void WriteAll(const QString& p, const QByteArray& b) {
  QFile f(p);
  // ASSERT_TRUE here ends only this helper, not the calling test; the failure is still recorded.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(b);
}

class FileUtils : public ::testing::Test {
 protected:
  // Each test gets its own folder, removed together with the fixture.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(FileUtils, TempFolderEndsWithSeparator) {
  EXPECT_TRUE(TempFolder().endsWith(u'/'));
  EXPECT_TRUE(QFileInfo(TempFolder()).isDir());
}

TEST_F(FileUtils, CopyKeepsAnExistingTarget) {
  WriteAll(Path("src.mp3"), "new");
  WriteAll(Path("dst.mp3"), "old");
  QString written;
  // The target exists, so the copy goes to the first free numbered name, the number placed before
  // the extension: "dst (2).mp3", then "dst (3).mp3".
  ASSERT_TRUE(CopyFileNoOverwrite(Path("src.mp3"), Path("dst.mp3"), false, &written));
  EXPECT_EQ(written, Path("dst (2).mp3"));
  ASSERT_TRUE(CopyFileNoOverwrite(Path("src.mp3"), Path("dst.mp3"), false, &written));
  EXPECT_EQ(written, Path("dst (3).mp3"));
  EXPECT_EQ(ReadAll(Path("dst.mp3")), "old");
  EXPECT_EQ(ReadAll(Path("dst (2).mp3")), "new");

  // names without an extension and hidden files number the whole name
  WriteAll(Path("plain"), "x");
  ASSERT_TRUE(CopyFileNoOverwrite(Path("src.mp3"), Path("plain"), false, &written));
  EXPECT_EQ(written, Path("plain (2)"));
  WriteAll(Path(".hidden"), "x");
  ASSERT_TRUE(CopyFileNoOverwrite(Path("src.mp3"), Path(".hidden"), false, &written));
  EXPECT_EQ(written, Path(".hidden (2)"));

  // a free target is written as named
  ASSERT_TRUE(CopyFileNoOverwrite(Path("src.mp3"), Path("free.mp3"), false, &written));
  EXPECT_EQ(written, Path("free.mp3"));
  EXPECT_EQ(ReadAll(Path("free.mp3")), "new");
}

TEST_F(FileUtils, CopyWithOverwriteReplacesInOneStep) {
  WriteAll(Path("src"), "new content");
  WriteAll(Path("dst"), "old");
  // With overwrite on, the target is replaced and the folder afterwards holds only src and dst.
  ASSERT_TRUE(CopyFileNoOverwrite(Path("src"), Path("dst"), true));
  EXPECT_EQ(ReadAll(Path("dst")), "new content");
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no leftovers

  EXPECT_FALSE(CopyFileNoOverwrite(Path("missing"), Path("x"), true));
  QDir(dir_.path()).mkdir("folder");
  EXPECT_FALSE(CopyFileNoOverwrite(Path("folder"), Path("x"), true));  // files only
  EXPECT_FALSE(CopyFileNoOverwrite(Path("src"), Path("folder"), true));
  EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
}

TEST_F(FileUtils, DeleteFilesFoldersAndLinks) {
  QDir root(dir_.path());
  root.mkpath("keep/inner");
  WriteAll(Path("keep/inner/a.txt"), "a");
  root.mkpath("gone/sub");
  WriteAll(Path("gone/sub/b.txt"), "b");
  // Links to keep sit inside gone and at the top, so the checks below can show that deleting a
  // link never deletes what it points to.
  ASSERT_TRUE(QFile::link(Path("keep"), Path("gone/link")));
  ASSERT_TRUE(QFile::link(Path("keep"), Path("toplink")));

  EXPECT_TRUE(DeleteFileOrFolder(Path("toplink"), false));  // the link goes, not what it points to
  EXPECT_FALSE(QFileInfo(Path("toplink")).isSymLink());
  // Deleting gone removes its whole tree, the link inside included, while keep/inner/a.txt stays.
  EXPECT_TRUE(DeleteFileOrFolder(Path("gone"), false));
  EXPECT_FALSE(QFileInfo::exists(Path("gone")));
  EXPECT_EQ(ReadAll(Path("keep/inner/a.txt")), "a");
  EXPECT_TRUE(DeleteFileOrFolder(Path("keep/inner/a.txt"), false));
  EXPECT_FALSE(QFileInfo::exists(Path("keep/inner/a.txt")));
  EXPECT_FALSE(DeleteFileOrFolder(Path("missing"), false));
  EXPECT_FALSE(DeleteFileOrFolder(QString(), false));
}

// Sets an environment variable for the lifetime of the object.
class TEnvOverride {
 public:
  // had_ records whether the variable existed, so the destructor unsets a variable that was new
  // instead of leaving it set.
  TEnvOverride(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    qputenv(name, value);
  }
  ~TEnvOverride() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

TEST_F(FileUtils, DeleteToTrash) {
  // home and the data folder inside the temporary folder: the trash is $XDG_DATA_HOME/Trash there
  QDir(dir_.path()).mkpath("home/data");
  // Both overrides are undone when the test ends, in reverse order of declaration.
  const TEnvOverride home("HOME", Path("home").toLocal8Bit());
  const TEnvOverride data("XDG_DATA_HOME", Path("home/data").toLocal8Bit());
  WriteAll(Path("home/song.mp3"), "audio");
  QDir(dir_.path()).mkpath("home/album/cd1");
  WriteAll(Path("home/album/cd1/t.mp3"), "t");

  ASSERT_TRUE(DeleteFileOrFolder(Path("home/song.mp3"), true));
  EXPECT_FALSE(QFileInfo::exists(Path("home/song.mp3")));
  // A trashed file lands in Trash/files under its own name with a .trashinfo record in Trash/info;
  // a trashed folder keeps its tree.
  EXPECT_EQ(ReadAll(Path("home/data/Trash/files/song.mp3")), "audio");
  EXPECT_TRUE(QFileInfo::exists(Path("home/data/Trash/info/song.mp3.trashinfo")));
  ASSERT_TRUE(DeleteFileOrFolder(Path("home/album"), true));
  EXPECT_EQ(ReadAll(Path("home/data/Trash/files/album/cd1/t.mp3")), "t");
}

TEST_F(FileUtils, ShortcutsAreSymbolicLinks) {
  WriteAll(Path("target.mp3"), "x");
  QDir(dir_.path()).mkdir("links");
  // With no name given, the link in links takes the target's file name and points at the target's
  // path.
  ASSERT_TRUE(CreateShortcut(Path("target.mp3"), QString(), QString(), Path("links")));
  EXPECT_EQ(QFileInfo(Path("links/target.mp3")).symLinkTarget(), Path("target.mp3"));
  // A given name is used instead of the target's, and the folder may end with '/'.
  ASSERT_TRUE(CreateShortcut(Path("target.mp3"), QStringLiteral("/nowhere"), QStringLiteral("other"), Path("links") + u'/'));
  EXPECT_EQ(ReadAll(Path("links/other")), "x");
  EXPECT_FALSE(CreateShortcut(Path("target.mp3"), QString(), QStringLiteral("other"), Path("links")));  // exists
  // Names that lead out of the folder are refused, and nothing is created outside it.
  EXPECT_FALSE(CreateShortcut(Path("target.mp3"), QString(), QStringLiteral("../out"), Path("links")));
  EXPECT_FALSE(CreateShortcut(Path("target.mp3"), QString(), QStringLiteral(".."), Path("links")));
  EXPECT_FALSE(QFileInfo::exists(Path("out")));
}

TEST_F(FileUtils, RunAndWaitExitCodes) {
  // The program's exit code comes back unchanged; a program that cannot start, or one killed by a
  // signal, gives -1.
  EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}), 3);
  EXPECT_EQ(RunAndWait(QStringLiteral("true"), {}), 0);
  EXPECT_EQ(RunAndWait(Path("no-such-program"), {}), -1);
  EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}), -1);
  // arguments reach the program as they are: no shell splits or interprets them
  const QString odd = QStringLiteral("a b; touch %1 $(x)").arg(Path("pwned"));
  // The script compares its two arguments, so 0 means both arrived intact, and no file named pwned
  // appears because the text was never run as a command.
  EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("test \"$1\" = \"$2\""), QStringLiteral("sh"), odd, odd}),
            0);
  EXPECT_FALSE(QFileInfo::exists(Path("pwned")));
}

TEST_F(FileUtils, FileSizeBeyond32Bits) {
  QFile sparse(Path("big.bin"));
  ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
  // 5 GiB plus 17 bytes, 5368709137, past any 32-bit size; resize extends the file without writing
  // its content.
  const qint64 size = (qint64(5) << 30) + 17;
  ASSERT_TRUE(sparse.resize(size));
  sparse.close();
  EXPECT_EQ(FileSize64(Path("big.bin")), size);
  // A missing path and a folder both give -1.
  EXPECT_EQ(FileSize64(Path("missing")), -1);
  EXPECT_EQ(FileSize64(dir_.path()), -1);
}

TEST_F(FileUtils, DriveInformation) {
  const TDriveInfo info = DriveInformation(dir_.path());
  // For an existing folder the type is one of the drive kinds listed below; "Directory" appears
  // only when no drive is found, as for the missing folder further down.
  EXPECT_NE(info.typeText, QStringLiteral("Directory"));
  EXPECT_FALSE(info.fileSystem.isEmpty());
  EXPECT_FALSE(info.serial.isEmpty());
  const QStringList types = {"Removable", "Fixed", "Network", "CD/DVD-ROM", "RAM", "Unknown"};
  EXPECT_TRUE(types.contains(info.typeText)) << info.typeText.toStdString();

  const TDriveInfo none = DriveInformation(Path("missing/folder"));
  EXPECT_EQ(none.typeText, QStringLiteral("Directory"));
  EXPECT_TRUE(none.volumeName.isEmpty() && none.serial.isEmpty() && none.fileSystem.isEmpty());
}

TEST_F(FileUtils, DefaultDialogFolder) {
  // The settings record is global, so it is reset before and after the test to keep the switch
  // from reaching other tests.
  ResetSettingsRecord();
  QDir(dir_.path()).mkdir("tree");
  const QString file = Path("song.mp3");
  EXPECT_EQ(DefaultDialogFolder(dpEdit, file, Path("tree"), QString()), QString());  // switch off
  gVars().ui_current_folder_opensavedlg = true;
  // With the switch on, the Edit page starts in the folder of the given file, and in the tree
  // folder when there is no file.
  EXPECT_EQ(DefaultDialogFolder(dpEdit, file, Path("tree"), QString()), dir_.path());
  EXPECT_EQ(DefaultDialogFolder(dpEdit, QString(), Path("tree"), QString()), Path("tree"));
  // Restructure and Duplicates take the tree folder even with a file; Library takes the folder of
  // its last argument and nothing when that is empty; a file whose folder is missing gives
  // nothing.
  EXPECT_EQ(DefaultDialogFolder(dpRestructure, file, Path("tree"), QString()), Path("tree"));
  EXPECT_EQ(DefaultDialogFolder(dpDuplicates, file, Path("tree"), QString()), Path("tree"));
  EXPECT_EQ(DefaultDialogFolder(dpLibrary, file, Path("tree"), Path("tree/x.mp3")), Path("tree"));
  EXPECT_EQ(DefaultDialogFolder(dpEdit, Path("gone/x.mp3"), Path("tree"), QString()), QString());
  EXPECT_EQ(DefaultDialogFolder(dpLibrary, file, Path("tree"), QString()), QString());
  ResetSettingsRecord();
}

// A tiny HTTP/1.1 server on 127.0.0.1 serving a few fixed paths; requests it saw are recorded.
class TLocalHttpServer {
 public:
  TLocalHttpServer() {
    // Port 0 lets the system pick a free port, which Url reads back.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Parenting each socket to the server deletes it together with the server.
        socket->setParent(&server_);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
      }
    });
  }
  QString Url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path));
  }
  QList<QByteArray> requests;

 private:
  void Serve(QTcpSocket* socket) {
    // A request may arrive in pieces: bytes are gathered per socket until the blank line that ends
    // the headers.
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    // The target is the second word of the request line, e.g. "GET /ok?a=1 HTTP/1.1" gives
    // "/ok?a=1".
    const QByteArray target = buffer.split(' ').value(1);
    requests << target;
    buffer.clear();
    if (target == "/slow") return;  // never answers
    QByteArray status = "200 OK", body, extra;
    if (target.startsWith("/ok")) {
      body = "payload of the download";
    } else if (target == "/redirect") {
      status = "302 Found";
      extra = "Location: /ok\r\n";
    } else if (target.startsWith("/loop")) {
      // An endless chain of redirects, each hop to a new path: /loop, /loop1, /loop2 ...
      status = "302 Found";
      // "/loop" has nothing after position 5, which toInt reads as 0, so it points to "/loop1";
      // "/loop1" points to "/loop2", and so on.
      extra = "Location: /loop" + QByteArray::number(target.mid(5).toInt() + 1) + "\r\n";
    } else if (target == "/to-file") {
      status = "302 Found";
      extra = "Location: file:///etc/hostname\r\n";
    } else {
      status = "404 Not Found";
      body = "no such page";
    }
    // Content-Length, Connection: close and the disconnect let the client see where each answer
    // ends.
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra +
                  "Connection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

QCoreApplication& App() {
  // QCoreApplication keeps references to argc and argv, so they are static and outlive the
  // application object.
  static int argc = 1;
  static char name[] = "test_file_utils";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class DownloadTest : public FileUtils {
 protected:
  void SetUp() override {
    FileUtils::SetUp();
    // The network objects need an application instance; it is made once and kept for the rest of
    // the program.
    App();
    server_ = std::make_unique<TLocalHttpServer>();
    // Every download test starts with out.xml holding "previous", so a failure can be shown to
    // leave it untouched.
    WriteAll(Path("out.xml"), "previous");
  }
  // The folder holds out.xml and nothing else (no half-written "~" file).
  void ExpectOnlyTarget() const {
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.xml")});
  }
  std::unique_ptr<TLocalHttpServer> server_;
};

TEST_F(DownloadTest, Success) {
  // "&amp;" in the URL is decoded to '&' before the request is sent, as the recorded target shows.
  ASSERT_TRUE(Download(server_->Url("/ok?a=1&amp;b=2"), Path("out.xml")));
  EXPECT_EQ(ReadAll(Path("out.xml")), "payload of the download");
  EXPECT_EQ(server_->requests, QList<QByteArray>{"/ok?a=1&b=2"});  // entities decoded before the request
  ExpectOnlyTarget();
}

TEST_F(DownloadTest, RedirectIsFollowed) {
  ASSERT_TRUE(Download(server_->Url("/redirect"), Path("out.xml")));
  EXPECT_EQ(ReadAll(Path("out.xml")), "payload of the download");
  EXPECT_EQ(server_->requests, (QList<QByteArray>{"/redirect", "/ok"}));
}

TEST_F(DownloadTest, FailuresKeepThePreviousFile) {
  EXPECT_FALSE(Download(server_->Url("/missing"), Path("out.xml")));
  EXPECT_FALSE(Download(server_->Url("/loop"), Path("out.xml")));
  // The hops followed, counted by path: the network layer may send one request again after a dropped
  // connection, but it never follows more than five redirects.
  QSet<QByteArray> hops;
  for (const QByteArray& r : server_->requests)
    if (r.startsWith("/loop")) hops.insert(r);
  EXPECT_GE(hops.size(), 2);
  EXPECT_LE(hops.size(), 6);
  EXPECT_FALSE(Download(server_->Url("/to-file"), Path("out.xml")));
  // /slow never answers, so the short limit passed as the third argument makes the download give
  // up.
  EXPECT_FALSE(Download(server_->Url("/slow"), Path("out.xml"), 300));
  EXPECT_EQ(ReadAll(Path("out.xml")), "previous");
  ExpectOnlyTarget();

  // a 404 leaves no file where there was none
  EXPECT_FALSE(Download(server_->Url("/missing"), Path("new.xml")));
  EXPECT_FALSE(QFileInfo::exists(Path("new.xml")));
}

TEST_F(DownloadTest, OnlyHttpAndHttps) {
  // None of these calls reaches the server: the request count stays where it was.
  const int before = server_->requests.size();
  EXPECT_FALSE(Download(QStringLiteral("file:///etc/hostname"), Path("out.xml")));
  EXPECT_FALSE(Download(QStringLiteral("ftp://127.0.0.1/x"), Path("out.xml")));
  EXPECT_FALSE(Download(QStringLiteral("not a url"), Path("out.xml")));
  EXPECT_FALSE(Download(server_->Url("/ok"), QString()));
  EXPECT_EQ(server_->requests.size(), before);
  EXPECT_EQ(ReadAll(Path("out.xml")), "previous");
}

}  // namespace
