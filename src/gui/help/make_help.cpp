// Builds the help page that ships beside the program: the given Markdown files, in order, as one
// HTML page. Usage: zeb_make_help OUTPUT.html ROOT FILE.md... (FILE relative to ROOT). A picture or
// link that a file names relative to its own folder is renamed relative to ROOT, where the page's
// pictures are copied.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextDocument>

#include <cstdio>

namespace {

// "](target)" of a file in folder becomes "](folder/target)" unless the target is absolute, an
// address or an anchor.
QString RebaseTargets(const QString& markdown, const QString& folder) {
  if (folder.isEmpty() || folder == QLatin1String(".")) return markdown;
  static const QRegularExpression target(QStringLiteral("\\]\\(([^)\\s#/][^)\\s]*)\\)"));
  QString out;
  qsizetype last = 0;
  for (auto it = target.globalMatch(markdown); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += markdown.mid(last, m.capturedStart(1) - last);
    const QString t = m.captured(1);
    out += t.contains(QLatin1String("://")) || t.startsWith(QLatin1String("mailto:")) ? t : folder + u'/' + t;
    last = m.capturedEnd(1);
  }
  return out + markdown.mid(last);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the document's fonts need it
  const QStringList args = app.arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: zeb_make_help OUTPUT.html ROOT FILE.md...\n");
    return 2;
  }
  const QDir root(args[2]);
  QString markdown;
  for (qsizetype i = 3; i < args.size(); ++i) {
    QFile in(root.filePath(args[i]));
    if (!in.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "zeb_make_help: cannot read %s\n", qPrintable(in.fileName()));
      return 1;
    }
    if (!markdown.isEmpty()) markdown += QStringLiteral("\n\n---\n\n");
    markdown += RebaseTargets(QString::fromUtf8(in.readAll()), QFileInfo(args[i]).path());
  }
  QTextDocument doc;
  doc.setMarkdown(markdown);
  doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Zebtagger help"));
  QFile out(args[1]);
  QDir().mkpath(QFileInfo(out).absolutePath());
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(doc.toHtml().toUtf8()) < 0) {
    std::fprintf(stderr, "zeb_make_help: cannot write %s\n", qPrintable(out.fileName()));
    return 1;
  }
  return 0;
}
