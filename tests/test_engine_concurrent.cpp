// A store that another program changes during a run: two real TWKbat
// processes on one store at once, one moving a folder's e-mails away, the
// other exporting the same folder's e-mails and attachments with links.
#include "test_engine_fixture.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSet>

namespace {

class EngineConcurrent : public TEngineTest {
protected:
  static constexpr int kMessages = 40;

  QString AttName(int n) const { return QStringLiteral("m%1.bin").arg(n); }
  int AttSize(int n) const { return 3000 + 37 * n; }

  void WriteRound() {
    QJsonArray inbox;
    for (int n = 1; n <= kMessages; ++n)
      inbox << QJsonObject{{"subject", QStringLiteral("Message %1").arg(n)},
                           {"atts", QJsonArray{Att(AttName(n), AttSize(n), n)}}};
    WriteStore(QJsonObject{{"Inbox", inbox}, {"Archive", QJsonArray()}});
  }

  // The two job files: move Inbox to Archive; export Inbox's e-mails and
  // their attachments, replacing these by links.
  void BuildJobs() {
    QJsonObject move = FolderJob("Inbox", false, {{"MoveEmails", true}, {"JobDef_Move", FolderRef("Archive")}});
    BuildJob(move);
    QFile::remove(MoveJob());
    ASSERT_TRUE(QFile::rename(Job(), MoveJob()));
    BuildJob(FolderJob(
        "Inbox", false,
        {{"ExportEmails", true},
         {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export() + "/mails"},
                                             {"SubFolderMask", "[B]"}}},
         {"ExportAtts", true},
         {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export() + "/atts"}, {"SubFolderMask", "[FE]"},
                                           {"ShortcutMode", "smTWK"}}}}));
  }
  QString MoveJob() const { return Scratch.Path() + QStringLiteral("/move.twc"); }

  QProcess* Start(const QString& job) {
    auto* p = new QProcess;
    p->setProcessEnvironment(Env());
    p->start(BinPath(QStringLiteral("TWKbat")), {job, QStringLiteral("/quiet"), QStringLiteral("/noprompt")});
    p->closeWriteChannel();  // a failed run that asks for Enter ends at once
    return p;
  }
};

TEST_F(EngineConcurrent, MoverAndExporterOnOneFolder) {
  QMap<int, QByteArray> attBytes;
  for (int n = 1; n <= kMessages; ++n) attBytes[n] = AttBytes(AttSize(n), n);
  WriteRound();
  BuildJobs();
  int errorsSeen = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    WriteRound();
    QDir(Export()).removeRecursively();
    std::unique_ptr<QProcess> exporter(Start(Job()));
    std::unique_ptr<QProcess> mover(Start(MoveJob()));
    for (QProcess* p : {exporter.get(), mover.get()}) {
      ASSERT_TRUE(p->waitForFinished(120000));
      const QByteArray out = p->readAllStandardOutput();
      EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
      // A vanished e-mail is one failing e-mail (exit 2), never the end of the run.
      EXPECT_TRUE(p->exitCode() == 0 || p->exitCode() == 2) << p->exitCode() << "\n" << out.constData();
      const QByteArray err = p->readAllStandardError();
      EXPECT_FALSE(err.contains("Error: ")) << err.constData();
      errorsSeen += int(out.count("is no longer in the folder"));
    }

    // Every message is in exactly one of the two folders.
    const QJsonObject store = ReadStore();
    QMap<QString, int> where;
    for (const char* box : {"INBOX", "Archive"})
      for (const QJsonValue& m : store[QLatin1String(box)].toArray()) ++where[m["subject"].toString()];
    for (int n = 1; n <= kMessages; ++n) EXPECT_EQ(where.value(QStringLiteral("Message %1").arg(n)), 1) << n;
    EXPECT_EQ(where.size(), kMessages);

    // Every exported file is complete: attachments byte for byte, e-mails
    // up to their closing boundary.
    for (const QString& f : Files(Export() + "/atts")) {
      const int n = f.mid(1, f.indexOf(u'.') - 1).toInt();
      ASSERT_TRUE(attBytes.contains(n)) << f.toStdString();
      EXPECT_EQ(ReadFile(Export() + "/atts/" + f), attBytes[n]) << f.toStdString();
    }
    for (const QString& f : Files(Export() + "/mails")) {
      const QByteArray mail = ReadFile(Export() + "/mails/" + f);
      EXPECT_TRUE(f.startsWith("Message ") && !f.contains("-2")) << f.toStdString();
      EXPECT_TRUE(mail.trimmed().endsWith("--")) << f.toStdString();
    }
  }
  // Not an assertion on timing, only on what the rounds exercised.
  std::cout << "vanished e-mails reported over the rounds: " << errorsSeen << "\n";
}

}  // namespace
