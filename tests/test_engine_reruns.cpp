// Re-runs under "leave what was exported" (emKeep), through the real TWKbat
// on real maildirs: a second run writes nothing and counts what is there,
// mail that arrived since is exported once, e-mails whose files get the same
// name are all kept, a killed run is completed without a file twice, and a
// damaged, foreign or lost record costs a new export, never a file.
#include "test_engine_fixture.h"

#include "core/EmailFormats.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <functional>

namespace {

const QString kRecord = QStringLiteral(".tarnwick-exported");

class EngineReruns : public TEngineTest {
protected:
  // Two e-mails with the same subject and attachment name, one without
  // attachments.
  static QJsonArray FirstMail() {
    return {QJsonObject{{"subject", "Report"}, {"time", 1700000000}, {"atts", QJsonArray{Att("report.pdf", 1000, 1)}}},
            QJsonObject{{"subject", "Report"}, {"time", 1700003600}, {"atts", QJsonArray{Att("report.pdf", 2000, 2)}}},
            QJsonObject{{"subject", "Notes"}, {"time", 1700007200}}};
  }
  static QJsonObject LaterMail() {
    return QJsonObject{{"subject", "Report"},
                       {"time", 1700100000},
                       {"msgid", "<later@example.org>"},
                       {"atts", QJsonArray{Att("report.pdf", 3000, 3)}}};
  }

  // Delivers messages into the Inbox beside what is there (links a run
  // made stay): written by the independent writer elsewhere, then moved in.
  void Deliver(const QJsonArray& messages) {
    const QString more = Scratch.Path() + "/more";
    QDir(more).removeRecursively();
    const TRunResult r = RunProgram(
        DebianPython(), {TestToolPath("engstore.py"), "write", more, "-"},
        Json(QJsonObject{{"layout", "nested"}, {"folders", QJsonObject{{"Inbox", messages}}}}), Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    for (const QString& f : QDir(more + "/INBOX/cur").entryList(QDir::Files))
      ASSERT_TRUE(QFile::rename(more + "/INBOX/cur/" + f, Store() + "/INBOX/cur/" + f));
  }

  // Every file below dir with its SHA-256.
  static QMap<QString, QString> Hashes(const QString& dir) {
    QMap<QString, QString> out;
    for (const QString& rel : Files(dir)) out[rel] = Sha256(dir + "/" + rel);
    return out;
  }

  // The result lines after "Emails processed", blank ones left out.
  QStringList Results(const TRunResult& r) const {
    const QStringList report = Report(r);
    const qsizetype at = report.indexOf(QRegularExpression("Emails processed: \\d+"));
    QStringList out;
    for (const QString& line : report.mid(at + 1))
      if (!line.isEmpty()) out << line;
    return out;
  }

  TRunResult RunExpecting(int exitCode) {
    const TRunResult r = RunJob();
    EXPECT_EQ(r.ExitCode, exitCode) << r.Stdout.constData() << r.Stderr.constData();
    return r;
  }

  // The job parts of an e-mail export in a format, or of an attachment export.
  QJsonObject EmailParts(const QString& format, const QString& dest) const {
    return {{"ExportEmails", true},
            {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", format}, {"DestFolder", dest}, {"SubFolderMask", "[B]"},
                                                {"ExistMode", "emKeep"}, {"AttsAlso", true}}}};
  }
  QJsonObject AttParts(const QString& shortcut, const QString& dest) const {
    return {{"ExportAtts", true},
            {"JobDef_ExportAtts", QJsonObject{{"DestFolder", dest}, {"SubFolderMask", "[FE]"},
                                              {"ExistMode", "emKeep"}, {"ShortcutMode", shortcut}}}};
  }
};

QByteArray LinkHash(const QString& target) {
  QByteArray bytes("\xFF\xFE", 2);
  const QString text = "TWK\r\n" + target + "\r\n";
  bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

TEST_F(EngineReruns, ASecondRunWritesNothingAndNewMailIsExportedOnce) {
  struct TCase {
    QString Name;
    QJsonObject Parts;
    QStringList First, FirstFiles;  // results and files of the first run
    bool Restore;                   // the e-mails as before the first run (its save lost)
    QStringList Second;
    QStringList Third, NewFiles;    // after one more e-mail arrived
  };
  QList<TCase> cases;
  for (const TEmailFormatRow& row : EmailFormats()) {
    // A format of one file per directory is refused with this mode (below);
    // TWKbat's job files cannot hold the others that Windows cannot read (PDF).
    if (row.OneFilePerDirectory || !row.InBinaryJobFiles) continue;
    const QString ext = QString::fromLatin1(row.Extension);
    cases.append({QString::fromLatin1(row.JsonName), EmailParts(QString::fromLatin1(row.JsonName), Export()),
                  {"Emails exported: 3", "Emails already there: 0"},
                  {"Notes" + ext, "Report" + ext, "Report-2" + ext, "_Attachments/report.pdf",
                   "_Attachments/report-2.pdf"},
                  false,
                  {"Emails exported: 0", "Emails already there: 3"},
                  {"Emails exported: 1", "Emails already there: 3"},
                  {"Report-3" + ext, "_Attachments/report-3.pdf"}});
  }
  cases.append({"attachments", AttParts("smNothing", Export()),
                {"Attachments saved: 2", "Attachments already there: 0", "Affected emails: 2"},
                {"report.pdf", "report-2.pdf"},
                false,
                {"Attachments saved: 0", "Attachments already there: 2"},
                {"Attachments saved: 1", "Attachments already there: 2", "Affected emails: 1"},
                {"report-3.pdf"}});
  // The e-mails lost their links (a run ended before their save): the files
  // are found and linked, none written again.
  cases.append({"links", AttParts("smTWK", Export()),
                {"Attachments saved: 2", "Attachments already there: 0", "Attachments replaced with links: 2",
                 "Affected emails: 2"},
                {"report.pdf", "report-2.pdf"},
                true,
                {"Attachments saved: 0", "Attachments already there: 2", "Attachments replaced with links: 2"},
                {"Attachments saved: 1", "Attachments already there: 0", "Attachments replaced with links: 1",
                 "Affected emails: 1"},
                {"report-3.pdf"}});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name.toStdString());
    QDir(Export()).removeRecursively();
    WriteStore(QJsonObject{{"Inbox", FirstMail()}});
    BuildJob(FolderJob("Inbox", false, c.Parts));
    EXPECT_EQ(Results(RunExpecting(0)), c.First);
    QStringList expected = c.FirstFiles + QStringList{kRecord};
    expected.sort();
    ASSERT_EQ(Files(Export()), expected);
    const QMap<QString, QString> first = Hashes(Export());

    if (c.Restore) WriteStore(QJsonObject{{"Inbox", FirstMail()}});
    EXPECT_EQ(Results(RunExpecting(0)), c.Second);
    QMap<QString, QString> second = Hashes(Export());
    second.remove(kRecord);
    for (auto it = second.begin(); it != second.end(); ++it)
      EXPECT_EQ(it.value(), first.value(it.key())) << "written again: " << it.key().toStdString();
    EXPECT_EQ(second.size(), first.size() - 1);

    Deliver({LaterMail()});
    EXPECT_EQ(Results(RunExpecting(0)), c.Third);
    expected += c.NewFiles;
    expected.sort();
    EXPECT_EQ(Files(Export()), expected);
    // Every link points at the file of its own attachment.
    QSet<QByteArray> links;
    for (const QJsonValue& m : ReadStore()["INBOX"].toArray())
      for (const QJsonValue& a : m["atts"].toArray())
        if (a["name"].toString().endsWith(".twk")) links << a["sha256"].toString().toLatin1();
    const QSet<QByteArray> wanted =
        c.Name == "links" ? QSet<QByteArray>{LinkHash(Export() + "/report.pdf"), LinkHash(Export() + "/report-2.pdf"),
                                             LinkHash(Export() + "/report-3.pdf")}
                          : QSet<QByteArray>{};
    EXPECT_EQ(links, wanted);
  }
}

// Each file of the first run keeps its bytes; what the record no longer
// vouches for is exported again under a name of its own.
TEST_F(EngineReruns, ADamagedForeignOrLostRecordCostsOnlyANewExport) {
  struct TCase {
    const char* Name;
    std::function<void(const QString& dest)> Change;
    QStringList Results, NewFiles;
    int Exit = 0;
  } cases[] = {
      // The last line is of the last file written: an attachment of the
      // e-mail walked last (the walk goes from the last e-mail).
      {"a line torn by a crash",
       [](const QString& dest) { QFile(dest + "/" + kRecord).resize(QFileInfo(dest + "/" + kRecord).size() - 5); },
       {"Emails exported: 0", "Emails already there: 3"},
       {"_Attachments/report-3.pdf"}},
      {"a damaged byte in the first line, of the e-mail walked first",
       [](const QString& dest) {
         QFile f(dest + "/" + kRecord);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         QByteArray all = f.readAll();
         const qsizetype at = all.indexOf('\n') + 3;
         all[at] = all[at] == 'a' ? 'b' : 'a';
         f.seek(0);
         f.write(all);
       },
       {"Emails exported: 1", "Emails already there: 2"},
       {"Notes-2.eml"}},
      {"a record cut in its first line: begun again, not taken for someone else's",
       [](const QString& dest) { QFile(dest + "/" + kRecord).resize(10); },
       {"Emails exported: 3", "Emails already there: 0"},
       {"Notes-2.eml", "Report-3.eml", "Report-4.eml", "_Attachments/report-3.pdf", "_Attachments/report-4.pdf"}},
      {"the record deleted",
       [](const QString& dest) { QFile::remove(dest + "/" + kRecord); },
       {"Emails exported: 3", "Emails already there: 0"},
       {"Notes-2.eml", "Report-3.eml", "Report-4.eml", "_Attachments/report-3.pdf", "_Attachments/report-4.pdf"}},
      {"a file of the user under the record's name",
       [](const QString& dest) {
         QFile f(dest + "/" + kRecord);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write("my notes\n");
       },
       {"Emails exported: 3", "Emails already there: 0"},
       {"Notes-2.eml", "Report-3.eml", "Report-4.eml", "_Attachments/report-3.pdf", "_Attachments/report-4.pdf"},
       2},
      {"an exported file deleted",
       [](const QString& dest) { QFile::remove(dest + "/Notes.eml"); },
       {"Emails exported: 1", "Emails already there: 2"},
       {"Notes.eml"}},
      {"an exported file changed by the user",
       [](const QString& dest) {
         QFile f(dest + "/Notes.eml");
         ASSERT_TRUE(f.open(QIODevice::Append));
         f.write("my remark\n");
       },
       {"Emails exported: 1", "Emails already there: 2"},
       {"Notes-2.eml"}},
  };
  WriteStore(QJsonObject{{"Inbox", FirstMail()}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Export()).removeRecursively();
    QJsonObject parts = EmailParts("efEML", Export());
    BuildJob(FolderJob("Inbox", false, parts));
    RunExpecting(0);
    c.Change(Export());
    const QMap<QString, QString> before = Hashes(Export());
    const TRunResult r = RunExpecting(c.Exit);
    EXPECT_EQ(Results(r), c.Results);
    const QMap<QString, QString> after = Hashes(Export());
    for (auto it = before.begin(); it != before.end(); ++it)
      if (it.key() != kRecord || c.Exit != 0) {
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
      }
    QStringList added;
    for (const QString& rel : after.keys())
      if (!before.contains(rel) && rel != kRecord) added << rel;
    EXPECT_EQ(added, c.NewFiles);
    if (c.Exit == 2) {
      EXPECT_TRUE(Report(r).contains("Export emails: " + Export() + "/" + kRecord +
                                     " is not a record of exported files; it is left as it is, and what was "
                                     "exported to this directory is exported again. Move it away."))
          << r.Stdout.constData();
    }
    // The record vouches again for everything; a foreign file stays foreign.
    const QStringList again = c.Exit ? QStringList{"Emails exported: 3", "Emails already there: 0"}
                                     : QStringList{"Emails exported: 0", "Emails already there: 3"};
    EXPECT_EQ(Results(RunExpecting(c.Exit)), again);
  }
}

// A destination moved elsewhere, and the job pointed there: its files are
// found, as the record moved with them.
TEST_F(EngineReruns, AMovedDestinationIsFoundWhereItWentTo) {
  WriteStore(QJsonObject{{"Inbox", FirstMail()}});
  BuildJob(FolderJob("Inbox", false, EmailParts("efMHT", Export())));
  RunExpecting(0);
  const QString moved = Scratch.Path() + "/moved/export";
  QDir().mkpath(Scratch.Path() + "/moved");
  ASSERT_TRUE(QDir().rename(Export(), moved));
  const QMap<QString, QString> before = Hashes(moved);
  BuildJob(FolderJob("Inbox", false, EmailParts("efMHT", moved)));
  EXPECT_EQ(Results(RunExpecting(0)), (QStringList{"Emails exported: 0", "Emails already there: 3"}));
  EXPECT_EQ(Hashes(moved), before);
  EXPECT_FALSE(QFileInfo::exists(Export()));
}

// Killed at random times, then run to the end: each file once, with the
// bytes of an uninterrupted run, and every e-mail counted once.
TEST_F(EngineReruns, AKilledRunIsCompletedWithEachFileOnce) {
  constexpr int kMessages = 12;
  constexpr int kRounds = 4;
  QJsonArray inbox;
  for (int i = 1; i <= kMessages; ++i)
    inbox.append(QJsonObject{{"subject", i % 3 ? "Invoice" : "Receipt"},
                             {"time", 1700000000 + i * 60},
                             {"atts", QJsonArray{Att("scan.pdf", 120000 + i * 997, i)}}});
  struct TCase {
    const char* Name;
    QJsonObject Parts;
    bool Links;
  } cases[] = {
      {"e-mails with their attachments", EmailParts("efEML", Export()), false},
      {"attachments replaced by links", AttParts("smTWK", Export()), true},
  };
  // The writer's MIME boundaries differ from write to write: each round
  // starts from a copy of one store.
  WriteStore(QJsonObject{{"Inbox", inbox}});
  const QString pristine = Scratch.Path() + "/pristine";
  ASSERT_EQ(RunProgram("cp", {"-a", Store(), pristine}, {}, Env()).ExitCode, 0);
  const auto restore = [&] {
    QDir(Store()).removeRecursively();
    ASSERT_EQ(RunProgram("cp", {"-a", pristine, Store()}, {}, Env()).ExitCode, 0);
  };
  QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    restore();
    QDir(Export()).removeRecursively();
    BuildJob(FolderJob("Inbox", false, c.Parts));
    QElapsedTimer timer;
    timer.start();
    RunExpecting(0);
    const qint64 full = timer.elapsed();
    QMap<QString, QString> reference = Hashes(Export());
    reference.remove(kRecord);
    for (int round = 0; round < kRounds; ++round) {
      const qint64 after = random.bounded(qint64(full) + 1);
      SCOPED_TRACE(QStringLiteral("round %1, killed after %2 of %3 ms").arg(round).arg(after).arg(full).toStdString());
      if (c.Links) restore();
      QDir(Export()).removeRecursively();
      RunAndKill(after);

      const QStringList results = Results(RunExpecting(0));
      QMap<QString, QString> files = Hashes(Export());
      files.remove(kRecord);
      for (auto it = files.begin(); it != files.end();)
        it = QFileInfo(it.key()).fileName().startsWith('.') ? files.erase(it) : std::next(it);
      EXPECT_EQ(files, reference);
      if (!c.Links) {
        // Each e-mail counted once: written by this run or found.
        int counted = 0;
        for (const QString& line : results) counted += line.section(": ", 1).toInt();
        EXPECT_EQ(counted, kMessages) << results.join("\n").toStdString();
        continue;
      }
      // Every e-mail ends with a link, also those the killed run saved
      // files of but did not change.
      for (const QJsonValue& m : ReadStore()["INBOX"].toArray()) {
        const QJsonArray atts = m["atts"].toArray();
        ASSERT_EQ(atts.size(), 1);
        EXPECT_TRUE(atts[0]["name"].toString().endsWith(".twk")) << m["subject"].toString().toStdString();
      }
    }
  }
}

}  // namespace
