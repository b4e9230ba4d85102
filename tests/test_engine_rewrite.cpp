// A maildir message that a job rewrites keeps its arrival time and its
// flags: maildir readers take the file's modification time as the arrival
// (IMAP INTERNALDATE) and the flags from its name. Read back through the test
// Dovecot before and after each rewrite: links, removed attachments, a
// subject prefix, relocated links, re-imported attachments.
#include "support/DovecotServer.h"
#include "test_engine_fixture.h"

#include <QMap>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class EngineRewrite : public TEngineTest {
protected:
  QString Moved() const { return Scratch.Path() + "/moved"; }

  // Message-ID -> "internal date flags" as the server answers them.
  QMap<QString, QString> Arrivals(const TDovecot& server) {
    const TRunResult r = RunProgram(DebianPython(), {TestToolPath("imapctl.py"), QString::number(server.Port()),
                                                     QString::fromLatin1(TDovecot::kPassword), "messages", "INBOX"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    QMap<QString, QString> out;
    for (const QJsonValue& m : QJsonDocument::fromJson(r.Stdout).array()) {
      QStringList flags;
      for (const QJsonValue& f : m["flags"].toArray()) flags << f.toString();
      out[m["messageId"].toString()] = QString::number(m["date"].toInteger()) + " " + flags.join(',');
    }
    return out;
  }
};

TEST_F(EngineRewrite, ArrivalTimeAndFlagsSurviveEveryRewrite) {
  struct TCase {
    const char* Name;
    QJsonObject Parts;
    QString Done;  // the result line that says the messages were rewritten
    // `twk` commands run after the job (the export directory moved first):
    // each rewrites the messages again.
    QList<QStringList> Then;
  } cases[] = {
      {"links",
       {{"ExportAtts", true}, {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export()}, {"SubFolderMask", "[FE]"},
                                                                {"ShortcutMode", "smTWK"}}}},
       "Attachments replaced with links: 3",
       {{"relocate", "Inbox", "--from", Export(), "--to", Moved(), "--yes"}, {"reimport", "Inbox", "--yes"}}},
      {"removed attachments",
       {{"ExportAtts", true}, {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export()}, {"SubFolderMask", "[FE]"},
                                                                {"ShortcutMode", "smRemove"}}}},
       "Attachments removed: 3",
       {}},
      {"subject prefix",
       {{"ExportEmails", true},
        {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export()},
                                            {"SubFolderMask", "[B]"}, {"PrefixSubject", true},
                                            {"SubjectPrefix", "[done] "}}}},
       "Emails exported: 3",
       {}},
  };
  // Flags and a file time of its own for each message, long before today.
  const QStringList flags{"", "FS", "RS"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Export()).removeRecursively();
    QDir(Moved()).removeRecursively();
    QJsonArray messages;
    for (int i = 0; i < 3; ++i)
      messages << QJsonObject{{"subject", QString("Message %1").arg(i)},
                              {"time", 1700000000 + i * 3600},
                              {"atts", QJsonArray{Att(QString("file%1.pdf").arg(i), 1000 + i, i + 1)}}};
    WriteStore(QJsonObject{{"Inbox", messages}});
    QStringList before;
    {
      QDir cur(Store() + "/INBOX/cur");
      const QStringList names = cur.entryList(QDir::Files, QDir::Name);
      ASSERT_EQ(names.size(), 3);
      for (int i = 0; i < 3; ++i) {
        const QString renamed = names[i].left(names[i].indexOf(':')) + ":2," + flags[i];
        ASSERT_TRUE(cur.rename(names[i], renamed));
        const timespec times[2] = {{1500000000 + i * 86400 + 17, 0}, {1500000000 + i * 86400 + 17, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(cur.filePath(renamed)).constData(), times, 0), 0);
        before << renamed;
      }
    }
    TDovecot server(Store());
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    const QMap<QString, QString> arrived = Arrivals(server);
    ASSERT_EQ(arrived.size(), 3);

    BuildJob(FolderJob("Inbox", false, c.Parts));
    const TRunResult r = RunJob();
    EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData();
    EXPECT_TRUE(Report(r).contains(c.Done)) << r.Stdout.constData();
    // Every message is a new file now.
    for (const QString& name : QDir(Store() + "/INBOX/cur").entryList(QDir::Files))
      EXPECT_FALSE(before.contains(name)) << name.toStdString();

    server.GiveMailToServer();
    EXPECT_EQ(Arrivals(server), arrived);

    if (!c.Then.isEmpty()) {
      ASSERT_TRUE(QDir().rename(Export(), Moved()));
    }
    for (QStringList args : c.Then) {
      SCOPED_TRACE(args.first().toStdString());
      args[1] = FolderPath(args[1]);
      before = QDir(Store() + "/INBOX/cur").entryList(QDir::Files);
      const TRunResult t = RunProgram(BinPath("twk"), args, {}, Env());
      EXPECT_EQ(t.ExitCode, 0) << t.Stdout.constData() << t.Stderr.constData();
      for (const QString& name : QDir(Store() + "/INBOX/cur").entryList(QDir::Files))
        EXPECT_FALSE(before.contains(name)) << name.toStdString();
      server.GiveMailToServer();
      EXPECT_EQ(Arrivals(server), arrived);
    }
  }
}

}  // namespace
