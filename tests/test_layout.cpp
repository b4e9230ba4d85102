// The tree's dependencies point one way: each store backend stands alone,
// the code the backends share includes none of them, the system sees the
// store only through its interface, and no product code includes test code.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kSource = QStringLiteral(TWK_SOURCE_DIR);
const QStringList kBackends = {"maildir", "imap", "mbox", "pst"};

struct TInclude {
  QString File;  // relative to the source tree
  int Line;
  QString Path;  // what the quoted include names
};

// Every quoted include of the C++ files below folder.
std::vector<TInclude> IncludesBelow(const QString& folder) {
  static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"));
  std::vector<TInclude> out;
  QDirIterator it(kSource + QLatin1Char('/') + folder, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    int line = 0;
    while (!file.atEnd()) {
      ++line;
      const auto m = include.match(QString::fromUtf8(file.readLine()));
      if (m.hasMatch()) out.push_back({path.mid(kSource.size() + 1), line, m.captured(1)});
    }
  }
  return out;
}

struct TRule {
  const char* What;
  QStringList Folders;    // whose includes are checked
  QString Forbidden;      // a regular expression over the included path
  QString AllowedFiles;   // files of those folders the rule leaves alone
};

// The includes that break rule.
QStringList Breaches(const TRule& rule) {
  const QRegularExpression forbidden(QStringLiteral("^(?:") + rule.Forbidden + QStringLiteral(")"));
  const QRegularExpression allowed(rule.AllowedFiles.isEmpty() ? QStringLiteral("(?!)") : rule.AllowedFiles);
  QStringList out;
  for (const QString& folder : rule.Folders)
    for (const TInclude& i : IncludesBelow(folder))
      if (forbidden.match(i.Path).hasMatch() && !allowed.match(i.File).hasMatch())
        out << QStringLiteral("%1:%2 includes %3").arg(i.File).arg(i.Line).arg(i.Path);
  return out;
}

TEST(Layout, DependenciesPointOneWay) {
  std::vector<TRule> rules;
  for (const QString& backend : kBackends) {
    QStringList others = kBackends;
    others.removeAll(backend);
    rules.push_back({"a store backend includes no other backend", {"twktools/" + backend},
                     "twktools/(" + others.join('|') + ")/", {}});
  }
  rules.push_back({"the shared message layer and writers include no backend and nothing of the session",
                   {"twktools/mime", "twktools/formats"}, "twktools/(session|" + kBackends.join('|') + ")/", {}});
  rules.push_back({"the session opens the backends in one place only", {"twktools/session"},
                   "twktools/(" + kBackends.join('|') + ")/", "^twktools/session/OpenStore\\.cpp$"});
  rules.push_back({"the store component includes nothing above it", {"twktools"},
                   "(core|cli|batch|addin|host|tests|bench|tools)/", {}});
  rules.push_back({"the store component's fuzz targets alone include fuzz/", {"twktools"}, "fuzz/",
                   "/fuzz_[^/]*\\.cpp$"});
  rules.push_back({"the system and its front ends see the store only through its interface",
                   {"core", "cli", "batch", "addin", "host"}, "twktools/(?!TWKtools\\.h$|TWKerrors\\.h$)", {}});
  // The fuzz targets stand beside the readers they test and share fuzz/.
  rules.push_back({"product code includes no test or development code", {"core", "cli", "batch", "addin", "host"},
                   "(tests|bench|fuzz|tools)/", "/fuzz_[^/]*\\.cpp$"});
  for (const TRule& rule : rules) {
    const QStringList found = Breaches(rule);
    EXPECT_TRUE(found.isEmpty()) << rule.What << ":\n  " << found.join(QStringLiteral("\n  ")).toStdString();
  }
}

// The check reads real includes: a tree without them would pass every rule.
TEST(Layout, ReadsTheTree) {
  EXPECT_FALSE(IncludesBelow(QStringLiteral("twktools/maildir")).empty());
  EXPECT_FALSE(IncludesBelow(QStringLiteral("core")).empty());
}

}  // namespace
