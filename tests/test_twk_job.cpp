// The real `twk job` and `twk inbox`: files byte-identical to the
// independent writer, dumps of every version, and what bad input gets.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

namespace {

TRunResult Twk(const QStringList& args, const QByteArray& stdinData = {}) {
  return RunProgram(BinPath(QStringLiteral("twk")), args, stdinData);
}

// The independent writer's file for the JSON file given.
QByteArray PythonBytes(const TScratchDir& dir, const QString& kind, int version, const QString& json) {
  const QString out = dir.File(QStringLiteral("python.out"));
  const TRunResult r = RunProgram(DebianPython(), {TestToolPath(QStringLiteral("twcwriter.py")), kind, QString::number(version), json, out});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  return dir.Read(QStringLiteral("python.out"));
}

const char kFullJob[] = R"({
  "SourceFilter": {"ProcessFolder": true, "FolderEntryID": "0000AB", "FolderStoreID": "0000CD", "InclSubFolders": true},
  "UseEmailFilter": true,
  "EmailFilter1": {"SenderIncludeList": ["*@example.org", "*@example.org"], "AttExcludeList": ["*.exe"]},
  "EmailFilter2": {"DateMode": "dmOlderThan", "Days": 90, "FromDate": 45000.5, "ToDate": 0.1},
  "ExportEmails": true,
  "JobDef_ExportEmails": {"EmailFormat": "efMHT", "DestFolder": "/srv/Ablage/Gr\u00fc\u00dfe \ud83d\ude00", "ExistMode": "emOverwrite",
                          "LogExport": true, "LogFolder": "/srv/log", "PrefixSubject": true, "SubjectPrefix": "[x] "},
  "ExportAtts": true,
  "JobDef_ExportAtts": {"CheckAttSize": true, "AttMinSizeKB": 1024, "ShortcutMode": "smRemove", "ExistMode": 7},
  "MoveEmails": true,
  "JobDef_Move": {"FolderEntryID": "0000EF", "SubFolderMask": "[SN]"}
})";

const char kFullInbox[] = R"({"Active": true, "Tasks": [
  {"InboxFilter": {"SenderMasks": "*@a.org;*@b.org", "SubjectMask": "Invoice*"}, "ExportAtts": true,
   "JobDef_ExportAtts": {"DestFolder": "/srv/invoices", "ShortcutMode": "smTWK"}},
  {"ExportEmails": true, "JobDef_ExportEmails": {"EmailFormat": "efTXT"}}]})";

}  // namespace

TEST(TwkJob, BuildIsByteIdenticalToTheIndependentWriter) {
  TScratchDir dir;
  dir.Write(QStringLiteral("job.json"), kFullJob);
  dir.Write(QStringLiteral("inbox.json"), kFullInbox);
  struct Case {
    QString Kind;
    QString Json;
  };
  QList<Case> cases = {{QStringLiteral("job"), dir.File(QStringLiteral("job.json"))},
                       {QStringLiteral("inbox"), dir.File(QStringLiteral("inbox.json"))}};
  // Examples that name folders by path need a store (test_twk_run and test_twkbat_archive run them).
  for (const QString& example : QDir(SourcePath(QStringLiteral("examples/jobs"))).entryList({QStringLiteral("*.json")})) {
    QFile f(SourcePath(QStringLiteral("examples/jobs/")) + example);
    if (f.open(QIODevice::ReadOnly) && !f.readAll().contains("\"FolderPath\""))
      cases.append({QStringLiteral("job"), f.fileName()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Json.toStdString());
    const QString out = dir.File(QStringLiteral("twk.out"));
    const TRunResult r = Twk({c.Kind, QStringLiteral("build"), c.Json, QStringLiteral("-o"), out});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    const QByteArray ours = dir.Read(QStringLiteral("twk.out"));
    EXPECT_EQ(ours.toHex(), PythonBytes(dir, c.Kind, 55, c.Json).toHex());
    // dump, then build of the dump, gives the same file again.
    const TRunResult dump = Twk({c.Kind, QStringLiteral("dump"), out});
    ASSERT_EQ(dump.ExitCode, 0) << dump.Stderr.toStdString();
    const TRunResult again = Twk({c.Kind, QStringLiteral("build"), QStringLiteral("-"), QStringLiteral("-o"), out}, dump.Stdout);
    ASSERT_EQ(again.ExitCode, 0) << again.Stderr.toStdString();
    EXPECT_EQ(dir.Read(QStringLiteral("twk.out")), ours);
  }
}

TEST(TwkJob, DumpShowsTheVersionAndTheLoadRules) {
  TScratchDir dir;
  dir.Write(QStringLiteral("old.json"), R"({"JobDef_ExportAtts": {"SubFolderMask": "[OR]"}})");
  struct Case {
    int Version;
    const char* Want;
  };
  const Case cases[] = {
      {55, R"("SubFolderMask": "[OR]")"},
      {52, R"("SubFolderMask": "[OR]")"},
      {50, R"("SubFolderMask": "[OR]\\[FE]")"},
  };
  for (const Case& c : cases) {
    dir.Write(QStringLiteral("old.twc"), PythonBytes(dir, QStringLiteral("job"), c.Version, dir.File(QStringLiteral("old.json"))));
    const TRunResult r = Twk({QStringLiteral("job"), QStringLiteral("dump"), dir.File(QStringLiteral("old.twc"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    EXPECT_TRUE(r.Stdout.contains(QStringLiteral("\"Version\": \"TWKOAD%1\"").arg(c.Version).toUtf8())) << r.Stdout.toStdString();
    EXPECT_TRUE(r.Stdout.contains(c.Want)) << r.Stdout.toStdString();
  }
}

TEST(TwkJob, BadInputWritesNothing) {
  TScratchDir dir;
  dir.Write(QStringLiteral("existing.twc"), "keep me");
  struct Case {
    const char* Name;
    QByteArray Json;
    const char* Error;
  };
  const Case cases[] = {
      {"syntax", "{\n \"ExportEmails\": tru\n}", "bad JSON at line 2, column"},
      {"type", R"({"JobDef_ExportEmails": {"EmailFormat": []}})", "JobDef_ExportEmails.EmailFormat: expected a string or a number"},
      {"typo", R"({"ExportEmail": true})", "ExportEmail: unknown member"},
      {"path and IDs", R"({"SourceFilter": {"FolderPath": "\\\\Mail\\Inbox", "FolderEntryID": "AB"}})",
       "SourceFilter.FolderPath: give either FolderPath or FolderEntryID and FolderStoreID"},
  };
  for (const Case& c : cases) {
    for (const QString& target : {QStringLiteral("existing.twc"), QStringLiteral("new.twc")}) {
      const TRunResult r = Twk({QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("-"), QStringLiteral("-o"), dir.File(target)}, c.Json);
      EXPECT_EQ(r.ExitCode, 1) << c.Name;
      EXPECT_TRUE(r.Stderr.contains(c.Error)) << c.Name << ": " << r.Stderr.toStdString();
    }
    EXPECT_EQ(dir.Read(QStringLiteral("existing.twc")), "keep me") << c.Name;
    EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("new.twc")))) << c.Name;
  }
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("existing.twc")});
}

TEST(TwkJob, DamagedAndMissingFilesAreReportedAsGiven) {
  TScratchDir dir;
  dir.Write(QStringLiteral("bad.twc"), QByteArray("\x08\0\0\0twkoad55\0", 13));
  dir.Write(QStringLiteral("empty.twx"), {});
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.Path()));  // names relative to here, as a user types them
  struct Case {
    const char* Kind;
    const char* File;
    const char* Error;
  };
  const Case cases[] = {
      {"job", "bad.twc", "Unexpected end of file - file damaged: bad.twc\n"},
      {"inbox", "empty.twx", "Unexpected end of file - file damaged: empty.twx\n"},
      {"inbox", "bad.twc", "Unexpected end of file - file damaged: bad.twc\n"},
      {"job", "missing.twc", "missing.twc: No such file or directory\n"},
      {"job", ".", ".: Is a directory\n"},
  };
  for (const Case& c : cases) {
    const TRunResult r = Twk({QString::fromLatin1(c.Kind), QStringLiteral("dump"), QString::fromLatin1(c.File)});
    EXPECT_EQ(r.ExitCode, 1) << c.File;
    EXPECT_EQ(r.Stderr, QByteArray(c.Error)) << c.File;
    EXPECT_TRUE(r.Stdout.isEmpty()) << c.File;
  }
  QDir::setCurrent(old);
  // Reading never writes: the damaged file is as it was.
  EXPECT_EQ(dir.Read(QStringLiteral("bad.twc")), QByteArray("\x08\0\0\0twkoad55\0", 13));
}

TEST(TwkJob, FailedWriteKeepsTheOldFile) {
  TScratchDir dir;
  const QString target = dir.File(QStringLiteral("job.twc"));
  ASSERT_EQ(Twk({QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("-"), QStringLiteral("-o"), target}, "{}").ExitCode, 0);
  const QByteArray before = dir.Read(QStringLiteral("job.twc"));
  dir.Write(QStringLiteral("big.json"),
            QStringLiteral(R"({"JobDef_ExportEmails": {"DestFolder": "%1"}})").arg(QString(50000, QLatin1Char('d'))).toUtf8());
  // A file-size limit of 8 KiB: the kernel fails the write with EFBIG.
  const TRunResult r = RunProgram(QStringLiteral("/bin/bash"),
                                  {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" job build \"$1\" -o \"$2\""),
                                   BinPath(QStringLiteral("twk")), dir.File(QStringLiteral("big.json")), target});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr, (target + QStringLiteral(": File too large\n")).toUtf8());
  EXPECT_EQ(dir.Read(QStringLiteral("job.twc")), before);
  EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("big.json"), QStringLiteral("job.twc")}));
}

TEST(TwkJob, UsageAndHelp) {
  struct Case {
    QStringList Args;
    int Exit;
    const char* Text;  // on stdout for exit 0, else on stderr
  };
  const Case cases[] = {
      {{QStringLiteral("job"), QStringLiteral("--help")}, 0, "twk job build JSONFILE -o FILE"},
      {{QStringLiteral("inbox"), QStringLiteral("build"), QStringLiteral("--help")}, 0, "twk inbox dump FILE"},
      {{QStringLiteral("job")}, 1, "twk job: missing sub-command"},
      {{QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("x.json")}, 1, "twk job: build needs -o FILE"},
      {{QStringLiteral("inbox"), QStringLiteral("dump")}, 1, "twk inbox: dump takes one FILE"},
      {{QStringLiteral("job"), QStringLiteral("frobnicate")}, 1, "twk job: unknown sub-command 'frobnicate'"},
      {{QStringLiteral("job"), QStringLiteral("--help")}, 0, "twk job schema [--json]"},
      {{QStringLiteral("job"), QStringLiteral("schema"), QStringLiteral("x")}, 1, "twk job: unexpected argument 'x'"},
      {{QStringLiteral("inbox"), QStringLiteral("schema")}, 1, "twk inbox: unknown sub-command 'schema'"},
  };
  for (const Case& c : cases) {
    const TRunResult r = Twk(c.Args);
    EXPECT_EQ(r.ExitCode, c.Exit) << c.Args.join(' ').toStdString();
    EXPECT_TRUE((c.Exit == 0 ? r.Stdout : r.Stderr).contains(c.Text)) << c.Args.join(' ').toStdString();
  }
}

namespace {

// Every member of a dumped job by its path ("EmailFilter2.DateMode"), objects
// as well as the values in them.
void Flatten(const QJsonObject& o, const QString& prefix, QMap<QString, QJsonValue>& out) {
  for (auto it = o.begin(); it != o.end(); ++it) {
    const QString path = prefix + it.key();
    out.insert(path, it.value());
    if (it.value().isObject()) Flatten(it.value().toObject(), path + QLatin1Char('.'), out);
  }
}

// A job's JSON as `twk job dump` gives it back after `twk job build`.
QJsonObject RoundTrip(const TScratchDir& dir, const QByteArray& json) {
  const QString file = dir.File(QStringLiteral("schema.twc"));
  const TRunResult built = Twk({QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("-"), QStringLiteral("-o"), file}, json);
  EXPECT_EQ(built.ExitCode, 0) << json.constData() << built.Stderr.constData();
  const TRunResult dumped = Twk({QStringLiteral("job"), QStringLiteral("dump"), file});
  EXPECT_EQ(dumped.ExitCode, 0) << dumped.Stderr.constData();
  return QJsonDocument::fromJson(dumped.Stdout).object();
}

// A JSON object setting one member given by its path.
QByteArray Setting(const QString& member, const QJsonValue& value) {
  const QStringList parts = member.split(QLatin1Char('.'));
  QJsonValue v = value;
  for (qsizetype i = parts.size() - 1; i >= 0; --i) v = QJsonObject{{parts[i], v}};
  return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

}  // namespace

TEST(TwkJob, SchemaNamesEveryMemberWithItsDefaultAndValues) {
  TScratchDir dir;
  const TRunResult schema = Twk({QStringLiteral("job"), QStringLiteral("schema"), QStringLiteral("--json")});
  ASSERT_EQ(schema.ExitCode, 0) << schema.Stderr.constData();
  const QJsonArray rows = QJsonDocument::fromJson(schema.Stdout).array();
  ASSERT_FALSE(rows.isEmpty()) << schema.Stdout.constData();

  // A job built from "{}" holds exactly the members the schema names (but
  // FolderPath, which stands for the two IDs), each at the schema's default.
  QMap<QString, QJsonValue> dumped;
  Flatten(RoundTrip(dir, "{}"), QString(), dumped);
  QSet<QString> named;
  for (const QJsonValue& row : rows) {
    const QString member = row[QStringLiteral("member")].toString();
    SCOPED_TRACE(member.toStdString());
    EXPECT_FALSE(row[QStringLiteral("type")].toString().isEmpty());
    EXPECT_FALSE(row[QStringLiteral("meaning")].toString().isEmpty());
    if (member.endsWith(QStringLiteral(".FolderPath"))) {
      EXPECT_TRUE(dumped.contains(member.chopped(10) + QStringLiteral("FolderEntryID")));
      continue;
    }
    if (!dumped.contains(member)) {
      // An option the job file of Windows has no place for: no default (a
      // cleared job leaves it out of its JSON), and refused there by name
      // when it is on (JSON holds it).
      EXPECT_EQ(row[QStringLiteral("type")].toString(), QStringLiteral("boolean"));
      EXPECT_FALSE(row.toObject().contains(QStringLiteral("default")));
      const TRunResult refused = Twk({QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("-"),
                                      QStringLiteral("-o"), dir.File(QStringLiteral("refused.twc"))},
                                     Setting(member, true));
      EXPECT_NE(refused.ExitCode, 0);
      EXPECT_TRUE(refused.Stderr.contains(member.section(QLatin1Char('.'), -1).toUtf8())) << refused.Stderr.constData();
      EXPECT_FALSE(QFileInfo::exists(dir.File(QStringLiteral("refused.twc"))));
      continue;
    }
    named.insert(member);
    if (row[QStringLiteral("type")].toString() == QStringLiteral("object")) {
      EXPECT_TRUE(dumped[member].isObject());
      continue;
    }
    const QJsonValue def = QJsonDocument::fromJson("[" + row[QStringLiteral("default")].toString().toUtf8() + "]").array()[0];
    EXPECT_EQ(def, dumped[member]) << row[QStringLiteral("default")].toString().toStdString();
  }
  EXPECT_EQ(named, QSet<QString>(dumped.keyBegin(), dumped.keyEnd()));

  // Each value an enumeration lists is taken and kept, in ordinal order;
  // the first ordinal past the list has no name.
  for (const QJsonValue& row : rows) {
    const QJsonArray values = row[QStringLiteral("values")].toArray();
    const QString member = row[QStringLiteral("member")].toString();
    if (values.isEmpty() || member == QStringLiteral("Version")) continue;
    SCOPED_TRACE(member.toStdString());
    for (qsizetype i = 0; i < values.size(); ++i) {
      // A value the job file of Windows cannot hold is refused there by name
      // (JSON holds it).
      const TRunResult refused = Twk({QStringLiteral("job"), QStringLiteral("build"), QStringLiteral("-"),
                                      QStringLiteral("-o"), dir.File(QStringLiteral("refused.twc"))},
                                     Setting(member, values[i]));
      if (refused.ExitCode != 0) {
        EXPECT_TRUE(refused.Stderr.contains("cannot be saved in a job file of Tarnwick for Windows") &&
                    refused.Stderr.contains(values[i].toString().toUtf8()))
            << refused.Stderr.constData();
        continue;
      }
      QMap<QString, QJsonValue> byName, byOrdinal;
      Flatten(RoundTrip(dir, Setting(member, values[i])), QString(), byName);
      Flatten(RoundTrip(dir, Setting(member, int(i))), QString(), byOrdinal);
      EXPECT_EQ(byName[member], values[i]);
      EXPECT_EQ(byOrdinal[member], values[i]);
    }
    QMap<QString, QJsonValue> past;
    Flatten(RoundTrip(dir, Setting(member, int(values.size()))), QString(), past);
    EXPECT_EQ(past[member], QJsonValue(int(values.size())));
  }

  // The text form names the same members, with their values.
  const TRunResult text = Twk({QStringLiteral("job"), QStringLiteral("schema")});
  ASSERT_EQ(text.ExitCode, 0);
  for (const QJsonValue& row : rows) {
    EXPECT_TRUE(text.Stdout.contains("\n" + row[QStringLiteral("member")].toString().toUtf8() + "\n") ||
                text.Stdout.startsWith(row[QStringLiteral("member")].toString().toUtf8() + "\n"))
        << row[QStringLiteral("member")].toString().toStdString();
    for (const QJsonValue& v : row[QStringLiteral("values")].toArray()) EXPECT_TRUE(text.Stdout.contains(v.toString().toUtf8()));
  }
}

// The man page is written by hand: every member and placeholder the
// program knows must stand in it.
TEST(TwkJob, ManPageListsEveryMemberAndPlaceholder) {
  QFile page(SourcePath(QStringLiteral("dist/man/twk.1")));
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString man = QString::fromUtf8(page.readAll());
  const TRunResult schema = Twk({QStringLiteral("job"), QStringLiteral("schema"), QStringLiteral("--json")});
  ASSERT_EQ(schema.ExitCode, 0);
  for (const QJsonValue& row : QJsonDocument::fromJson(schema.Stdout).array()) {
    const QString member = row[QStringLiteral("member")].toString();
    EXPECT_TRUE(man.contains(QStringLiteral(".B ") + member + QLatin1Char('\n'))) << member.toStdString();
    for (const QJsonValue& v : row[QStringLiteral("values")].toArray())
      EXPECT_TRUE(man.contains(v.toString())) << member.toStdString() << " " << v.toString().toStdString();
  }
  const TRunResult list = Twk({QStringLiteral("mask"), QStringLiteral("list")});
  ASSERT_EQ(list.ExitCode, 0);
  const QStringList lines = QString::fromUtf8(list.Stdout).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
  ASSERT_FALSE(lines.isEmpty());
  for (const QString& line : lines) {
    const QString placeholder = line.section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(man.contains(QStringLiteral(".B ") + placeholder + QLatin1Char('\n'))) << placeholder.toStdString();
  }
}
