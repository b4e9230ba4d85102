// Jobs over archive stores read in place (a Takeout file and an Outlook
// .ost beside the maildir): exports and a copy into the maildir run end to
// end; every task that would change an archive is refused before anything
// runs, with its message. A job on a store's top folder takes the whole
// store, of every kind, each message once.
#include "PstSamples.h"
#include "support/DovecotServer.h"
#include "test_engine_fixture.h"

#include <QMap>

namespace {

// A Gmail message with an attachment, as Takeout writes it (CR LF).
QByteArray TakeoutMessage(const QByteArray& subject, const QByteArray& date, const QByteArray& sent,
                          const QByteArray& attachment) {
  // Builds one Takeout-style mbox entry: a "From " envelope line, Gmail headers, and a multipart
  // body with a text part and a base64 PDF part. Callers concatenate entries, because each one
  // ends with a blank line before the next envelope. The body line starting with ">From" is the
  // mbox quoting that the export test later expects to see removed.
  QByteArray m = "From 1700000000000000000@xxx " + date + "\n"
                 "X-GM-THRID: 1700000000000000000\nX-Gmail-Labels: Inbox,Opened\n"
                 "From: Ann Example <ann@example.org>\nTo: me@example.org\nSubject: " + subject + "\n"
                 "Date: " + sent + "\nMessage-ID: <" + subject + "@mail.gmail.com>\n"
                 "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"0000b\"\n\n"
                 "--0000b\nContent-Type: text/plain; charset=\"UTF-8\"\n\nSee attached.\n>From the desk of Ann\n\n"
                 "--0000b\nContent-Type: application/pdf; name=\"" + attachment + "\"\n"
                 "Content-Disposition: attachment; filename=\"" + attachment + "\"\nContent-Transfer-Encoding: base64\n\n"
                 "JVBERi0xLjQKJcOkw7zDtsOfCg==\n--0000b--\n\n";
  // Converts every LF to CRLF, including the envelope line and the trailing blank lines, so the
  // whole file uses CR LF as Takeout writes it.
  return m.replace("\n", "\r\n");
}

// Reads a file outside the scratch directory. It returns an empty array when the file cannot be
// opened, so a missing sample compares equal only to another empty read.
QByteArray ReadBytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets up three stores in one profile: the maildir from WriteStore, the Takeout mbox written into
// the scratch directory, and the Outlook .ost sample read from its sample location.
class TwkbatArchive : public TEngineTest {
protected:
  QString Takeout() const { return Scratch.Path() + QStringLiteral("/Takeout.mbox"); }

  QString Outlook() const { return PstSample(QStringLiteral("pstextractortest@outlook.com.ost")); }

  void SetUp() override {
    TWK_REQUIRE_PST_SAMPLES();
    // The maildir starts with one message in Inbox and an empty Archive, so any count in Archive
    // after a run is exactly what the job copied.
    WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "Local"}}}}, {"Archive", QJsonArray{}}});
    Scratch.Write(QStringLiteral("Takeout.mbox"),
                  TakeoutMessage("First", "Sat Jan 03 12:34:56 +0000 2015", "Fri, 02 Jan 2015 08:00:00 +0000", "report.pdf") +
                      TakeoutMessage("Second", "Mon Mar 07 09:00:00 +0000 2016", "Mon, 07 Mar 2016 08:59:00 +0000",
                                     "invoice.pdf"));
    // The maildir is the default store unless a test rewrites the profile.
    WriteProfile(false);
  }
  // The five arguments fill %1 to %5 in order: maildir path, Takeout path, the two default flags,
  // and the .ost path. The flags are swapped, so exactly one of the maildir and the Takeout file
  // is the default. The pst store has no default line.
  void WriteProfile(bool archiveIsDefault) {
    Scratch.Write(QStringLiteral("profile.conf"),
                  QStringLiteral("[store]\npath = %1\nname = Mail\ndefault = %3\n\n[store]\ntype = mbox\npath = %2\n"
                                 "default = %4\n\n[store]\ntype = pst\nname = Outlook\npath = %5\n")
                      .arg(Store(), Takeout(), archiveIsDefault ? "no" : "yes", archiveIsDefault ? "yes" : "no", Outlook())
                      .toUtf8());
    ProfilePath = Scratch.File(QStringLiteral("profile.conf"));
  }
  // Runs the twk binary directly with no stdin, for commands that are not jobs (reimport,
  // relocate, watch, folders).
  TRunResult RunTwk(const QStringList& args) const { return RunProgram(BinPath(QStringLiteral("twk")), args, {}, Env()); }
};

TEST_F(TwkbatArchive, ExportsAndCopiesFromTakeoutFile) {
  // Snapshot of the archive so the last check can prove the job read it in place without writing
  // to it.
  const QByteArray before = Scratch.Read(QStringLiteral("Takeout.mbox"));
  BuildJob(FolderJob("Takeout\\Takeout", false,
                     QJsonObject{{"ExportEmails", true},
                                 {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export() + "/mails"}, {"SubFolderMask", "[B]"}}},
                                 {"ExportAtts", true},
                                 {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export() + "/atts"}, {"SubFolderMask", "[EYYYY]\\[FE]"}}},
                                 {"CopyEmails", true},
                                 {"JobDef_Copy", FolderRef("Archive")}}));
  const TRunResult r = RunJob();
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
  // All attachments of the Takeout file into one directory by year.
  EXPECT_EQ(Files(Export() + "/atts"), QStringList({"2015/report.pdf", "2016/invoice.pdf"}));
  // The decoded bytes of the base64 part must arrive unchanged.
  EXPECT_EQ(Scratch.Read("export/atts/2015/report.pdf"), QByteArray("%PDF-1.4\n%\xc3\xa4\xc3\xbc\xc3\xb6\xc3\x9f\n"));
  // With the [B] mask the expected file names are the subjects.
  EXPECT_EQ(Files(Export() + "/mails"), QStringList({"First.eml", "Second.eml"}));
  const QByteArray eml = Scratch.Read("export/mails/First.eml");
  // The export starts at the first header, so the mbox envelope line is not part of the .eml.
  EXPECT_TRUE(eml.startsWith("X-GM-THRID: ")) << eml.left(80).constData();
  // The ">From" quoting of the mbox is undone, and the line keeps its CR LF.
  EXPECT_TRUE(eml.contains("\r\nFrom the desk of Ann\r\n"));
  const QJsonArray copied = ReadStore()["Archive"].toArray();
  // Archive was empty before the run, so 2 means both Takeout messages were copied and nothing
  // else was.
  ASSERT_EQ(copied.size(), 2);
  EXPECT_EQ(Scratch.Read(QStringLiteral("Takeout.mbox")), before);
}

// Runs the same three tasks as the Takeout test, with an Inbox of the .ost as the source.
TEST_F(TwkbatArchive, ExportsAndCopiesFromOutlookFile) {
  // Kept to show at the end that the .ost file was not written.
  const QByteArray before = ReadBytesOf(Outlook());
  BuildJob(FolderJob("Outlook\\Inbox", false,
                     QJsonObject{{"ExportEmails", true},
                                 {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export() + "/mails"}, {"SubFolderMask", "[B]"}}},
                                 {"ExportAtts", true},
                                 {"JobDef_ExportAtts", QJsonObject{{"DestFolder", Export() + "/atts"}, {"SubFolderMask", "[FE]"}}},
                                 {"CopyEmails", true},
                                 {"JobDef_Copy", FolderRef("Archive")}}));
  const TRunResult r = RunJob();
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
  const QStringList atts = Files(Export() + "/atts");
  // Each listed attachment must exist under its own name, because the [FE] mask puts files flat in
  // the directory. Each must match the reference copy of the samples byte for byte.
  for (const QString name : {"Clinometer Usage.pdf", "text.txt",
                              "primoz-roglic-of-slovenia-and-team-jumbo-visma-red-leader-news-photo-1628610563.jpg"}) {
    // Names the attachment in any failure inside this iteration.
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(atts.contains(name)) << atts.join(", ").toStdString();
    EXPECT_EQ(Scratch.Read("export/atts/" + name), ReadBytesOf(PstSample("attachments/" + name)));
  }
  // The e-mails of the Inbox (the class rules leave its meeting items alone).
  const QStringList mails = Files(Export() + "/mails");
  // The listing test below counts 10 items in this Inbox, while exactly 7 .eml files are expected
  // here.
  EXPECT_EQ(mails.size(), 7) << mails.join(", ").toStdString();
  EXPECT_TRUE(mails.contains("pdf attachment.eml")) << mails.join(", ").toStdString();
  // The items arrive in the maildir as their .eml, read flag kept.
  const QJsonArray copied = ReadStore()["Archive"].toArray();
  // Every exported e-mail is also copied, so the copy count matches the export count of 7.
  ASSERT_EQ(copied.size(), 7);
  EXPECT_EQ(ReadBytesOf(Outlook()), before);
}

TEST_F(TwkbatArchive, EveryChangeOfTheArchiveIsRefused) {
  // Common middle of every refusal message. Each case's expected text is "<task>: " + this prefix
  // + the reason.
  const QString ro = "The store \"Takeout\" is read-only; ";
  const QString pstRo = "The store \"Outlook\" is read-only; ";
  const QJsonObject archive = FolderRef("Takeout\\Takeout"), mail = FolderRef("Archive"), outlook = FolderRef("Outlook\\Inbox");
  const QJsonObject emails{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[B]"}};
  // Takes the object by value, so the shared atts and emails objects stay unchanged between cases.
  // Nested calls add two keys to one copy.
  auto with = [](QJsonObject o, const char* key, const QJsonValue& v) {
    o[QLatin1String(key)] = v;
    return o;
  };
  const QJsonObject atts{{"DestFolder", Export()}, {"SubFolderMask", "[FE]"}};
  // One job per case: its source folder, the task keys of the job, and the message its first error
  // line must end with.
  struct TCase {
    QString Source;
    QJsonObject Parts;
    QString Message;
  } cases[] = {
      {"Takeout\\Takeout", {{"MoveEmails", true}, {"JobDef_Move", mail}}, "Move emails: " + ro + "e-mails cannot be moved out of it"},
      {"Takeout\\Takeout", {{"ExportAtts", true}, {"JobDef_ExportAtts", with(atts, "ShortcutMode", "smTWK")}},
       "Export attachments: " + ro + "attachments cannot be replaced by links or removed"},
      {"Takeout\\Takeout", {{"ExportAtts", true}, {"JobDef_ExportAtts", with(atts, "ShortcutMode", "smRemove")}},
       "Export attachments: " + ro + "attachments cannot be replaced by links or removed"},
      {"Takeout\\Takeout",
       {{"ExportEmails", true}, {"JobDef_ExportEmails", with(with(emails, "PrefixSubject", true), "SubjectPrefix", "[done] ")}},
       "Export emails: " + ro + "the subject prefix cannot be written"},
      {"Inbox", {{"CopyEmails", true}, {"JobDef_Copy", archive}}, "Copy emails: " + ro + "e-mails cannot be stored in it"},
      {"Inbox", {{"MoveEmails", true}, {"JobDef_Move", archive}}, "Move emails: " + ro + "e-mails cannot be stored in it"},
      {"Outlook\\Inbox", {{"MoveEmails", true}, {"JobDef_Move", mail}}, "Move emails: " + pstRo + "e-mails cannot be moved out of it"},
      {"Outlook\\Inbox", {{"ExportAtts", true}, {"JobDef_ExportAtts", with(atts, "ShortcutMode", "smTWK")}},
       "Export attachments: " + pstRo + "attachments cannot be replaced by links or removed"},
      {"Outlook\\Inbox", {{"ExportAtts", true}, {"JobDef_ExportAtts", with(atts, "ShortcutMode", "smRemove")}},
       "Export attachments: " + pstRo + "attachments cannot be replaced by links or removed"},
      {"Outlook\\Inbox",
       {{"ExportEmails", true}, {"JobDef_ExportEmails", with(with(emails, "PrefixSubject", true), "SubjectPrefix", "[done] ")}},
       "Export emails: " + pstRo + "the subject prefix cannot be written"},
      {"Inbox", {{"CopyEmails", true}, {"JobDef_Copy", outlook}}, "Copy emails: " + pstRo + "e-mails cannot be stored in it"},
      {"Inbox", {{"MoveEmails", true}, {"JobDef_Move", outlook}}, "Move emails: " + pstRo + "e-mails cannot be stored in it"},
  };
  // Snapshots taken once and compared after every job, link command and the watch run, so any
  // write by any of them fails the test.
  const QJsonObject storeBefore = ReadStore();
  const QByteArray mboxBefore = Scratch.Read(QStringLiteral("Takeout.mbox"));
  // Each case is a separate job. It must exit with 1, and its first error line must carry the
  // message. No export directory may exist afterwards, which shows the refusal happened before any
  // task ran.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message.toStdString());
    BuildJob(FolderJob(c.Source, false, c.Parts));
    const TRunResult r = RunJob();
    EXPECT_EQ(r.ExitCode, 1) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_TRUE(ErrorLines(r).first().endsWith(" Error: " + c.Message)) << r.Stderr.constData();
    EXPECT_FALSE(QFileInfo::exists(Export()));
  }
  // Re-import and relocation in the archive.
  const QString folder = FolderPath("Takeout\\Takeout"), pstFolder = FolderPath("Outlook\\Inbox");
  struct TLinkCase {
    QStringList Args;
    QString Message;
  } linkCases[] = {
      {{"reimport", folder, "--yes"}, "Re-import: " + ro + "its links cannot be changed"},
      {{"relocate", folder, "--from", Scratch.Path() + "/old", "--to", Scratch.Path(), "--yes"},
       "Relocation: " + ro + "its links cannot be changed"},
      {{"reimport", pstFolder, "--yes"}, "Re-import: " + pstRo + "its links cannot be changed"},
      {{"relocate", pstFolder, "--from", Scratch.Path() + "/old", "--to", Scratch.Path(), "--yes"},
       "Relocation: " + pstRo + "its links cannot be changed"},
  };
  // These commands run outside the job engine, so the message is searched in stdout and stderr
  // together, not in the first error line.
  for (const TLinkCase& c : linkCases) {
    SCOPED_TRACE(c.Message.toStdString());
    const TRunResult r = RunTwk(c.Args);
    EXPECT_EQ(r.ExitCode, 1) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_TRUE(QString::fromUtf8(r.Stdout + r.Stderr).contains(c.Message)) << r.Stdout.constData() << r.Stderr.constData();
  }
  // Inbox tasks on a profile whose default store is the archive.
  WriteProfile(true);
  const TRunResult w = RunTwk({"watch"});
  // Only a non-zero exit is required here, not exit code 1 as for jobs.
  EXPECT_NE(w.ExitCode, 0);
  EXPECT_TRUE(QString::fromUtf8(w.Stderr).contains("Inbox tasks: " + ro + "its Inbox cannot be processed")) << w.Stderr.constData();
  EXPECT_EQ(ReadStore(), storeBefore);
  EXPECT_EQ(Scratch.Read(QStringLiteral("Takeout.mbox")), mboxBefore);
}

// Lists folders of a single store named by path, for each of the three store kinds, and checks
// that unreadable files are rejected with messages.
TEST_F(TwkbatArchive, FoldersOfAStoreWithoutProfile) {
  ProfilePath = Scratch.File(QStringLiteral("no-such-profile.conf"));  // never read with --store
  struct TCase {
    QString Path;
    QString Folder;  // a folder the listing has, with its item count
    int Items;
  } cases[] = {{Takeout(), "\\\\Takeout\\Takeout", 2},
               {Store(), "\\\\store\\Inbox", 1},
               {Outlook(), "\\\\pstextractortest@outlook.com\\Inbox", 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    const TRunResult r = RunTwk({"folders", "--json", "--store", c.Path});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    bool found = false;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.Stdout).array())
      if (v["path"].toString() == c.Folder) found = v["items"].toInt() == c.Items;
    EXPECT_TRUE(found) << r.Stdout.constData();
  }
  Scratch.Write(QStringLiteral("notes.txt"), "Subject: no mbox\n");
  // The explicit length keeps the zero bytes. Without it the array would stop at the first zero
  // byte.
  Scratch.Write(QStringLiteral("archive.pst"), QByteArray("!BDN\x00\x00\x00\x00SM", 10));
  const struct {
    QString File, Message;
  } bad[] = {{"notes.txt", "neither a maildir (cur/ and new/), an mbox file"}, {"archive.pst", "cannot be read: "}};
  for (const auto& b : bad) {
    const TRunResult r = RunTwk({"folders", "--store", Scratch.File(b.File)});
    EXPECT_NE(r.ExitCode, 0);
    // Every error must name the file it refers to.
    EXPECT_TRUE(r.Stderr.contains(Scratch.File(b.File).toUtf8())) << r.Stderr.constData();
    EXPECT_TRUE(QString::fromUtf8(r.Stderr).contains(b.Message)) << r.Stderr.constData();
  }
}

// A maildir store written by the independent writer (see mkmaildir.py).
void MakeMaildir(const QString& root, const QByteArray& plan) {
  // Feeds the JSON plan on stdin ("-" as the input argument). As this helper returns void, a
  // failing ASSERT ends only this helper, not the calling test.
  const TRunResult r = RunProgram(DebianPython(), {TestToolPath(QStringLiteral("mkmaildir.py")), root, QStringLiteral("-")}, plan);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
}

// A message as Thunderbird stores it in an mbox file.
QByteArray ThunderbirdMessage(const QByteArray& subject) {
  // Thunderbird entries use the "From - " envelope and plain LF line ends, unlike the CRLF Takeout
  // entries.
  return "From - Thu Dec 10 15:36:25 2026\nX-Mozilla-Status: 0001\nFrom: Ann <ann@example.org>\nTo: bob@example.org\n"
         "Subject: " + subject + "\nDate: Wed, 09 Dec 2026 10:00:00 +0000\nMessage-ID: <" + subject +
         "@example.org>\n\nHello\n\n";
}

// One store per profile, its top folder the job's source.
class TwkbatWholeStore : public TEngineTest {
protected:
  // Each test writes its own profile and stores, so only the sample check is shared.
  void SetUp() override { TWK_REQUIRE_PST_SAMPLES(); }

  void UseProfile(const QString& text) {
    Scratch.Write(QStringLiteral("profile.conf"), text.toUtf8());
    ProfilePath = Scratch.File(QStringLiteral("profile.conf"));
  }
  // Every folder of the profile's stores as `twk folders --json` lists them.
  QJsonArray Folders() const {
    // Uses EXPECT rather than ASSERT because gtest's ASSERT can only be used in functions that
    // return void. A failed run yields an empty array, which the callers then assert against.
    const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")), {"folders", "--json"}, {}, Env());
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    return QJsonDocument::fromJson(r.Stdout).array();
  }
  // A job of examples/jobs/, its export directed into the scratch directory.
  void BuildExample(const QString& name) {
    // Example jobs come from the source tree, so each test runs the shipped job files unchanged
    // apart from the export destination.
    QFile file(QStringLiteral(TWK_SOURCE_DIR "/examples/jobs/") + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QJsonObject job = QJsonDocument::fromJson(file.readAll()).object();
    // Only the e-mail export destination is redirected. Any other task in the example keeps its
    // own settings.
    if (job.contains("JobDef_ExportEmails")) {
      QJsonObject emails = job["JobDef_ExportEmails"].toObject();
      emails["DestFolder"] = Export();
      job["JobDef_ExportEmails"] = emails;
    }
    BuildJob(job);
  }
  // Turns a folder of the JSON listing into the pair of IDs a job uses to name a folder.
  static QJsonObject Ref(const QJsonObject& folder) {
    return QJsonObject{{"FolderEntryID", folder["entryId"]}, {"FolderStoreID", folder["storeId"]}};
  }
  static QString Result(const QStringList& report, const QString& caption) {
    // Picks the report line "<caption>: <digits>" and returns the digits as text. For example,
    // "Emails copied: 71" gives "71". A missing line gives an empty string, which never equals a
    // number.
    const QStringList l = report.filter(QRegularExpression("^" + caption + ": \\d+$"));
    return l.isEmpty() ? QString() : l.first().section(QStringLiteral(": "), 1);
  }
  // Relative directory (below the top, "/" between levels) -> count of the files in it.
  static QMap<QString, int> PerDirectory(const QStringList& files) {
    QMap<QString, int> m;
    // "Inbox/Sub/x.eml" counts under "Inbox/Sub", while "x.eml" at the top counts under the empty
    // key.
    for (const QString& f : files) ++m[f.contains(QLatin1Char('/')) ? f.section(QLatin1Char('/'), 0, -2) : QString()];
    return m;
  }
};

TEST_F(TwkbatWholeStore, JobOnTheTopFolderExportsEveryMessageOnce) {
  // tb is a bare tree of Thunderbird folders, while profile is laid out as a Thunderbird profile.
  // Its expected total of 4 is the messages of the three mbox files below Mail and ImapMail.
  const QString tb = Scratch.Path() + "/tb", profile = Scratch.Path() + "/profile";
  Scratch.Write("tb/Inbox", ThunderbirdMessage("in1") + ThunderbirdMessage("in2"));
  // The expected total of 5 for this tree comes only from the mbox files (2 + 1 + 2), so this file
  // adds no messages.
  Scratch.Write("tb/Inbox.msf", "x");
  Scratch.Write("tb/Archives.sbd/2024", ThunderbirdMessage("old1"));  // no Archives file: folders only
  Scratch.Write("tb/Archives.sbd/2025", ThunderbirdMessage("new1") + ThunderbirdMessage("new2"));
  Scratch.Write("profile/prefs.js", "user_pref(\"mail.server.server1.directory\", \"x\");\n");
  Scratch.Write("profile/Mail/Local Folders/Inbox", ThunderbirdMessage("local"));
  Scratch.Write("profile/Mail/Local Folders/Sent.sbd/Old", ThunderbirdMessage("sent"));
  Scratch.Write("profile/ImapMail/imap.example.com/INBOX", ThunderbirdMessage("imap1") + ThunderbirdMessage("imap2"));
  // One plan with 2 + 1 + 2 + 1 = 6 messages is written three times: as Maildir++, as nested
  // folders, and as the tree the IMAP server serves. That is why three cases expect 6. "Projects"
  // is listed as plain.
  const QByteArray plan = R"({"folders": {"Inbox": 2, "Inbox/Sub": 1, "Archive/2023": 2, "Entwürfe": 1},
                              "plain": ["Projects"]})";
  const QString plus = Scratch.Path() + "/plus", nested = Scratch.Path() + "/nested";
  // Inserts the layout key as the first member of the plan's JSON object.
  MakeMaildir(plus, QByteArray(plan).replace("{\"folders\"", "{\"layout\": \"maildir++\", \"folders\""));
  MakeMaildir(nested, QByteArray(plan).replace("{\"folders\"", "{\"layout\": \"nested\", \"folders\""));
  MakeMaildir(Scratch.Path() + "/served", QByteArray(plan).replace("{\"folders\"", "{\"layout\": \"nested\", \"folders\""));
  // The server serves the third tree, and its StoreSection supplies the profile section for the
  // IMAP case.
  TDovecot server(Scratch.Path() + "/served");
  ASSERT_TRUE(server.Started()) << server.Error().toStdString();
  // Each store named as its example job of "everything from this store" names it.
  const struct {
    QString Kind, Profile, Example;
    int Messages;  // every e-mail of the store
  } cases[] = {
      {"Maildir++", "[store]\nname = Maildir\npath = " + plus + "\n", "everything-maildir.json", 6},
      {"nested maildir", "[store]\nname = Maildir\npath = " + nested + "\n", "everything-maildir.json", 6},
      {"Thunderbird folders", "[store]\ntype = mbox\nname = Thunderbird\npath = " + tb + "\n", "everything-thunderbird.json", 5},
      {"Thunderbird profile", "[store]\ntype = mbox\nname = Thunderbird\npath = " + profile + "\n",
       "everything-thunderbird.json", 4},
      {"IMAP account", server.StoreSection("Work"), "everything-imap.json", 6},
      {"Outlook file", "[store]\ntype = pst\nname = Outlook\npath = " + PstSample("enron.pst") + "\n", "everything-outlook.json",
       71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind.toStdString());
    UseProfile(c.Profile);
    // The listing is taken from the same profile the job will use, so the expected counts come
    // from the program's own view of the store.
    const QJsonArray folders = Folders();
    ASSERT_FALSE(folders.isEmpty());
    // The first folder listed is taken as the store's top folder, the one the example jobs name as
    // their source.
    const QJsonObject top = folders[0].toObject();
    EXPECT_TRUE(top["mail"].toBool());
    // What each folder holds, by its path below the top.
    QMap<QString, int> expected;
    int items = 0;
    for (const QJsonValue& v : folders) {
      EXPECT_TRUE(v["mail"].toBool()) << v["path"].toString().toStdString();
      items += v["items"].toInt();
      if (v["items"].toInt() > 0)
        expected[v["path"].toString().mid(top["path"].toString().size() + 1).replace(QLatin1Char('\\'), QLatin1Char('/'))] =
            v["items"].toInt();
    }
    // The listed items of all folders must add up to the e-mails of the store. This holds only
    // because every folder is a mail folder.
    EXPECT_EQ(items, c.Messages);
    // All cases share one export directory, so it is emptied before each one.
    QDir(Export()).removeRecursively();
    BuildExample(c.Example);
    const TRunResult r = RunJob();
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
    const QStringList report = Report(r);
    // The top folder counts as inspected too, so the count equals all listed folders.
    EXPECT_EQ(Result(report, "Folders inspected"), QString::number(folders.size()));
    EXPECT_EQ(Result(report, "Items inspected"), QString::number(c.Messages));
    EXPECT_EQ(Result(report, "Emails exported"), QString::number(c.Messages));
    // Each folder with messages gets exactly its own messages in the matching directory, which
    // shows that no message was exported twice or into the wrong folder.
    EXPECT_EQ(PerDirectory(Files(Export())), expected);
  }
}

TEST_F(TwkbatWholeStore, WholeArchiveCopiedIntoAMaildirKeepsItsFolderTree) {
  Scratch.Write("tb/Inbox", ThunderbirdMessage("in1") + ThunderbirdMessage("in2"));
  Scratch.Write("tb/Archives.sbd/2024", ThunderbirdMessage("old1"));  // no Archives file: folders only
  Scratch.Write("tb/Archives.sbd/2025", ThunderbirdMessage("new1") + ThunderbirdMessage("new2"));
  // Path of the Outlook folder below which the expected maildir folders are rebuilt.
  const QString m = "lokay-m/MLOKAY (Non-Privileged)";
  // The Thunderbird case has no example job, so this job takes the store's top folder with its
  // subfolders and copies into the maildir's top with the [OR] mask.
  QJsonObject thunderbird{{"SourceFilter", QJsonObject{{"ProcessFolder", true}, {"FolderPath", "\\\\Thunderbird"},
                                                       {"InclSubFolders", true}}},
                          {"CopyEmails", true},
                          {"JobDef_Copy", QJsonObject{{"FolderPath", "\\\\Maildir"}, {"SubFolderMask", "[OR]"}}}};
  const struct {
    QString Kind, Archive, Example;
    QJsonObject Job;  // without an example
    QString Copied;
    QMap<QString, int> Tree;  // the maildir's folders afterwards, with their messages
  } cases[] = {
      {"Outlook file", "type = pst\nname = Outlook\npath = " + PstSample("enron.pst"), "outlook-into-maildir.json", {}, "71",
       {{"INBOX", 1}, {m, 1}, {m + "/Personal", 47}, {m + "/Sent Items", 2}, {m + "/Systems", 7}, {m + "/TW-Commercial Group", 14}}},
      {"Thunderbird folders", "type = mbox\nname = Thunderbird\npath = " + Scratch.Path() + "/tb", "", thunderbird, "5",
       {{"INBOX", 3}, {"Archives/2024", 1}, {"Archives/2025", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind.toStdString());
    // The maildir is rewritten for each case, so the tree compared afterwards holds only that
    // case's copies.
    WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "Local"}}}}}, QJsonArray{"Projects"});
    UseProfile("[store]\nname = Maildir\ndefault = yes\npath = " + Store() + "\n\n[store]\n" + c.Archive + "\n");
    if (c.Example.isEmpty()) BuildJob(c.Job);
    else BuildExample(c.Example);
    const TRunResult r = RunJob();
    ASSERT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
    EXPECT_EQ(Result(Report(r), "Emails copied"), c.Copied);
    // The archive's tree below the maildir's top, each message in its folder.
    QMap<QString, int> copied;
    const QJsonObject store = ReadStore();
    // Folder name to message count, as read back from the maildir.
    for (auto it = store.begin(); it != store.end(); ++it) copied[it.key()] = int(it.value().toArray().size());
    EXPECT_EQ(copied, c.Tree);
  }

  // A message that would land directly in a folder holding only folders is
  // one mail error naming that folder; the run goes on.
  WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "Local"}}}}}, QJsonArray{"Projects"});
  // Reuses the Outlook archive, with the local maildir freshly rewritten.
  UseProfile("[store]\nname = Maildir\ndefault = yes\npath = " + Store() + "\n\n[store]\n" + cases[0].Archive + "\n");
  QMap<QString, QJsonObject> byPath;
  // The IDs in the listing are needed because this job names its folders by ID rather than by
  // path.
  for (const QJsonValue& v : Folders()) byPath[v["path"].toString()] = v.toObject();
  // With subfolders included, the 1 message directly in this folder would land directly in
  // Projects, while its subfolders' messages land in subfolders of Projects.
  QJsonObject source = Ref(byPath["\\\\Outlook\\lokay-m\\MLOKAY (Non-Privileged)"]);
  source["ProcessFolder"] = true;
  source["InclSubFolders"] = true;
  QJsonObject dest = Ref(byPath["\\\\Maildir\\Projects"]);
  dest["SubFolderMask"] = "[OR]";
  BuildJob(QJsonObject{{"SourceFilter", source}, {"CopyEmails", true}, {"JobDef_Copy", dest}});
  const TRunResult e = RunJob();
  // Exit code 2 marks a run that finished with mail errors, unlike the refusals above, which exit
  // with 1.
  EXPECT_EQ(e.ExitCode, 2) << e.Stdout.constData() << e.Stderr.constData();
  const QStringList report = Report(e);
  EXPECT_EQ(report.filter("The folder \"\\\\Maildir\\Projects\" holds only folders, no e-mails").size(), 1) << e.Stdout.constData();
  // 71 messages minus the 1 refused gives 70. The error stops only that message.
  EXPECT_EQ(Result(report, "Emails copied"), "70");
  // The 47 messages of Personal land in Projects/Personal although Projects itself accepts none.
  EXPECT_EQ(ReadStore()["Projects/Personal"].toArray().size(), 47);
}

}  // namespace
