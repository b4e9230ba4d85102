// The index an export keeps at the top of its destination: index.csv as
// Python's csv module reads it, index.html as headless Chromium shows it
// (sorting, filtering, pages, links, an e-mail's text that tries to break
// out), re-runs that add no row twice, and `twk index` rebuilding both from
// the export logs and the record of exported files.
#include "core/ExportIndex.h"
#include "test_engine_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A subject that tries to end the page's data block and run its own script.
const QByteArray kEvilSubject = "</script><script>document.title=\"pwned\"</script><img src=x onerror=alert(1)>";

class ExportIndex : public TEngineTest {
protected:
  void SetUp() override {
    WriteStore(QJsonObject{
        {"Inbox",
         QJsonArray{QJsonObject{{"subject", "Quarterly report"},
                                {"time", 1700000000},
                                {"from", "Ann Alder <ann@example.org>"},
                                {"to", "Team <team@example.org>"},
                                {"atts", QJsonArray{Att("report #1.pdf", 5000, 1, "application/pdf"),
                                                    Att("notes.txt", 300, 2, "text/plain")}}},
                    QJsonObject{{"subject", "Zebra crossing"}, {"time", 1700100000}, {"from", "Bob <bob@example.org>"}}}},
        {"Inbox/Sub", QJsonArray{QJsonObject{{"subject", "Apfelbäume"}, {"time", 1690000000}}}},
    });
    // Shapes a mail program sends that the builder cannot: an encoded word
    // carrying a line break, and markup in the subject.
    Scratch.Write("store/INBOX/cur/1700200000.0009.raw:2,S",
                  "From: \"Eve, the \\\"evil\\\"\" <eve@example.org>\nTo: bob@example.org\n"
                  "Subject: =?UTF-8?B?" + QByteArray("Two lines,\n\"quoted\" Grüße").toBase64() + "?=\n"
                  "Date: Fri, 17 Nov 2023 06:13:20 +0000\nMessage-ID: <lines@example.org>\n\nbody\n");
    Scratch.Write("store/INBOX/cur/1700300000.0010.raw:2,S",
                  "From: mallory@example.org\nTo: bob@example.org\nSubject: =?UTF-8?B?" + kEvilSubject.toBase64() +
                      "?=\nDate: Sat, 18 Nov 2023 10:00:00 +0000\nMessage-ID: <evil@example.org>\n\nbody\n");
  }

  QJsonObject EmlJob(const QString& dest) {
    return FolderJob("Inbox", true,
                     {{"ExportEmails", true},
                      {"JobDef_ExportEmails",
                       QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", dest}, {"SubFolderMask", "[OR]\\[B]"},
                                   {"ExistMode", "emKeep"}, {"AttsAlso", true}, {"LogExport", true},
                                   {"LogFolder", Scratch.Path() + "/logs"}}}});
  }

  // index.csv as Python's csv module reads it: the rows as lists of strings.
  QList<QStringList> Csv(const QString& dir) const {
    const TRunResult r = RunProgram(
        DebianPython(),
        {"-c", "import csv, json, sys\n"
               "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
               "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n",
         dir + "/index.csv"},
        {}, Env());
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(r.Stdout).array()) rows << row.toVariant().toStringList();
    return rows;
  }

  // The destination gets its index, as a user asks for it.
  void StartIndex(const QString& dir) const {
    const TRunResult r = RunProgram(BinPath("twk"), {"index", dir}, {}, Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    ASSERT_EQ(r.Stdout, (dir + "/index.html: 0 e-mails\n").toUtf8());
  }

  // What Chromium shows of index.html with the view in fragment.
  QJsonObject Page(const QString& dir, const QString& fragment = {}) const {
    const TRunResult r =
        RunProgram(DebianPython(), {TestToolPath("indexpage.py"), dir + "/index.html", fragment}, {}, Env());
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.constData();
    return QJsonDocument::fromJson(r.Stdout).object();
  }
  static QStringList Column(const QJsonObject& page, int column) {
    QStringList out;
    for (const QJsonValue& row : page["rows"].toArray()) out << row["cells"].toArray()[column].toString();
    return out;
  }
};

const QStringList kHead = {"Date", "From", "To", "Subject", "Folder", "Size", "File", "Attachments"};

TEST_F(ExportIndex, CsvHasTheColumnsAndEveryTextWhole) {
  BuildJob(EmlJob(Export()));
  StartIndex(Export());
  ASSERT_EQ(RunJob().ExitCode, 0);
  ASSERT_TRUE(ReadFile(Export() + "/index.csv").startsWith("\xEF\xBB\xBF" "Date,From,"));
  const QList<QStringList> csv = Csv(Export());
  ASSERT_EQ(csv.size(), 6);
  EXPECT_EQ(csv[0], kHead);
  QMap<QString, QStringList> bySubject;
  for (const QStringList& row : csv.mid(1)) {
    ASSERT_EQ(row.size(), kHead.size()) << row.join('|').toStdString();
    bySubject[row[3]] = row;
    // Every file named is there, relative to the directory, with its size.
    EXPECT_EQ(QFileInfo(Export() + "/" + row[6]).size(), row[5].toLongLong()) << row[6].toStdString();
  }
  const QStringList lines = bySubject.value("Two lines,\n\"quoted\" Grüße");
  ASSERT_FALSE(lines.isEmpty()) << bySubject.keys().join(" / ").toStdString();
  EXPECT_EQ(lines[1], "Eve, the \"evil\" <eve@example.org>");
  EXPECT_EQ(lines[0], "2023-11-17 06:13:20");
  EXPECT_EQ(lines[4], "\\\\store\\Inbox");

  const QStringList report = bySubject.value("Quarterly report");
  ASSERT_FALSE(report.isEmpty());
  EXPECT_EQ(report[2], "Team <team@example.org>");
  EXPECT_EQ(report[6], "Quarterly report.eml");
  EXPECT_EQ(report[7], "_Attachments/report #1.pdf\n_Attachments/notes.txt");
  EXPECT_EQ(bySubject.value("Apfelbäume").value(6), "Sub/Apfelbäume.eml");
  EXPECT_TRUE(bySubject.contains(QString::fromUtf8(kEvilSubject)));
}

TEST_F(ExportIndex, RerunsAddOnlyWhatIsNew) {
  BuildJob(EmlJob(Export()));
  StartIndex(Export());
  ASSERT_EQ(RunJob().ExitCode, 0);
  const QByteArray csv = ReadFile(Export() + "/index.csv"), html = ReadFile(Export() + "/index.html");
  // Nothing new: the index is the same to the byte.
  ASSERT_EQ(RunJob().ExitCode, 0);
  EXPECT_EQ(ReadFile(Export() + "/index.csv"), csv);
  EXPECT_EQ(ReadFile(Export() + "/index.html"), html);
  // One new e-mail: one row more, the others as they were.
  Scratch.Write("store/INBOX/cur/1700400000.0011.raw:2,S",
                "From: carol@example.org\nTo: bob@example.org\nSubject: Late arrival\n"
                "Date: Sun, 19 Nov 2023 10:00:00 +0000\nMessage-ID: <late@example.org>\n\nbody\n");
  ASSERT_EQ(RunJob().ExitCode, 0);
  const QList<QStringList> rows = Csv(Export());
  ASSERT_EQ(rows.size(), 7);
  EXPECT_EQ(rows.last()[3], "Late arrival");
  EXPECT_TRUE(ReadFile(Export() + "/index.csv").startsWith(csv));
  // No temporary file of the replaced index is left beside it.
  EXPECT_EQ(QDir(Export()).entryList({"*index*"}, QDir::Files | QDir::Hidden), (QStringList{"index.csv", "index.html"}));
}

TEST_F(ExportIndex, AnAttachmentExportGetsItsOwnIndex) {
  const QString atts = Scratch.Path() + "/atts";
  BuildJob(FolderJob("Inbox", false,
                     {{"ExportAtts", true},
                      {"JobDef_ExportAtts", QJsonObject{{"DestFolder", atts}, {"SubFolderMask", "[B]\\[FE]"}}}}));
  StartIndex(atts);
  ASSERT_EQ(RunJob().ExitCode, 0);
  const QList<QStringList> rows = Csv(atts);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[1][3], "Quarterly report");
  EXPECT_EQ(rows[1][6], "");
  // The attachments in the order they were saved, the size their sum.
  EXPECT_EQ(rows[1][7], "Quarterly report/notes.txt\nQuarterly report/report #1.pdf");
  EXPECT_EQ(rows[1][5].toLongLong(), QFileInfo(atts + "/Quarterly report/notes.txt").size() +
                                         QFileInfo(atts + "/Quarterly report/report #1.pdf").size());
}

TEST_F(ExportIndex, PageSortsFiltersAndLinksInABrowser) {
  BuildJob(EmlJob(Export()));
  StartIndex(Export());
  ASSERT_EQ(RunJob().ExitCode, 0);
  // The directory moved after the export: the links move with it.
  const QString moved = Scratch.Path() + "/moved elsewhere";
  ASSERT_TRUE(QDir().rename(Export(), moved));

  const struct {
    const char* Fragment;
    int Column;
    QStringList Expected;
  } cases[] = {
      // The newest first when nothing is chosen.
      {"", 3, {QString::fromUtf8(kEvilSubject), "Two lines,\n\"quoted\" Grüße", "Zebra crossing", "Quarterly report",
               "Apfelbäume"}},
      {"sort=3&desc=0", 3, {QString::fromUtf8(kEvilSubject), "Apfelbäume", "Quarterly report",
                            "Two lines,\n\"quoted\" Grüße", "Zebra crossing"}},
      // Sizes as numbers, not as text.
      // By size (the file's bytes: the e-mail with its attachments is largest).
      {"sort=5&desc=1", 3, {"Quarterly report", "Apfelbäume", "Zebra crossing", QString::fromUtf8(kEvilSubject),
                            "Two lines,\n\"quoted\" Grüße"}},
      {"sort=5&desc=0&q=recipient", 3, {"Zebra crossing", "Apfelbäume"}},
      // Every word must match, in any column, whatever its case.
      {"q=QUARTERLY%20notes.txt", 3, {"Quarterly report"}},
      {"q=sub%20äpfel", 3, {}},
      {"q=sub%20apfel", 4, {"\\\\store\\Inbox\\Sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fragment);
    const QJsonObject page = Page(moved, c.Fragment);
    EXPECT_EQ(Column(page, c.Column), c.Expected);
    EXPECT_EQ(page["missing"].toArray(), QJsonArray()) << "links that lead nowhere";
    EXPECT_EQ(page["title"].toString(), "Exported e-mails");
    // The page's two scripts and no element of an e-mail's text.
    EXPECT_EQ(page["scripts"].toInt(), 2);
    EXPECT_EQ(page["imgs"].toInt(), 0);
    // Nothing from elsewhere, and of inline code only the page's own.
    EXPECT_TRUE(QRegularExpression("^default-src 'none'; script-src 'sha256-[A-Za-z0-9+/=]+'; "
                                   "style-src 'sha256-[A-Za-z0-9+/=]+'; img-src 'self'$")
                    .match(page["csp"].toString())
                    .hasMatch())
        << page["csp"].toString().toStdString();
  }
  const QJsonObject page = Page(moved, "q=quarterly");
  ASSERT_EQ(page["rows"].toArray().size(), 1);
  EXPECT_EQ(page["rows"][0]["links"].toArray(),
            (QJsonArray{"Quarterly%20report.eml", "_Attachments/report%20%231.pdf", "_Attachments/notes.txt"}));
  EXPECT_EQ(page["count"].toString(), "1 of 5 e-mails");
}

TEST_F(ExportIndex, ManyRowsInPages) {
  const QString dir = Scratch.Path() + "/big";
  ASSERT_TRUE(QDir().mkpath(dir));
  QList<TExportIndexRow> rows;
  for (int i = 0; i < 100000; ++i)
    rows << TExportIndexRow{QStringLiteral("2020-01-01 00:00:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                            QStringLiteral("sender%1@example.org").arg(i % 97), "bob@example.org",
                            QStringLiteral("Message %1").arg(i), "\\\\Maildir\\Inbox", i, QStringLiteral("m%1.eml").arg(i),
                            {}};
  TExportIndex(dir).Write(rows);
  const QJsonObject all = Page(dir, "sort=5&desc=1");
  EXPECT_EQ(all["count"].toString(), "100000 e-mails");
  EXPECT_EQ(all["page"].toString(), "Page 1 of 500");
  ASSERT_EQ(all["rows"].toArray().size(), 200);
  EXPECT_EQ(Column(all, 3).first(), "Message 99999");
  const QJsonObject last = Page(dir, "sort=5&desc=1&page=500");
  EXPECT_EQ(Column(last, 3).last(), "Message 0");
  const QJsonObject some = Page(dir, "q=sender5@");
  EXPECT_EQ(some["count"].toString(), "1031 of 100000 e-mails");
}

TEST_F(ExportIndex, TwkIndexRebuildsFromTheLogsAndTheRecord) {
  BuildJob(EmlJob(Export()));
  StartIndex(Export());
  ASSERT_EQ(RunJob().ExitCode, 0);
  const QByteArray csv = ReadFile(Export() + "/index.csv");
  const auto twk = [&](const QStringList& args) { return RunProgram(BinPath("twk"), args, {}, Env()); };

  // Both files lost: the logs give every row back, the same to the byte.
  QFile::remove(Export() + "/index.csv");
  QFile::remove(Export() + "/index.html");
  TRunResult r = twk({"index", Export(), "--log", Scratch.Path() + "/logs"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  EXPECT_EQ(r.Stdout, (Export() + "/index.html: 5 e-mails\n").toUtf8());
  EXPECT_EQ(ReadFile(Export() + "/index.csv"), csv);

  // Without the logs the record still names the files; a file deleted by
  // hand leaves the index.
  QFile::remove(Export() + "/index.csv");
  ASSERT_TRUE(QFile::remove(Export() + "/Zebra crossing.eml"));
  r = twk({"index", Export()});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  QStringList files;
  for (const QStringList& row : Csv(Export()).mid(1)) files << row[6] + "|" + row[7];
  files.sort();
  EXPECT_EQ(files, (QStringList{"Quarterly report.eml|", "Sub/Apfelbäume.eml|", "Two lines,quoted Grüße.eml|",
                                "_Attachments/notes.txt|", "_Attachments/report #1.pdf|",
                                "scriptscriptdocument.title=pwnedscriptimg src=x onerror=alert(1).eml|"}))
      << files.join("\n").toStdString();
}

TEST_F(ExportIndex, AFileOfThatNameThatIsNotAnIndexIsKept) {
  ASSERT_TRUE(QDir().mkpath(Export()));
  Scratch.Write("export/index.html", "<html>my own start page</html>\n");
  const TRunResult t = RunProgram(BinPath("twk"), {"index", Export()}, {}, Env());
  EXPECT_EQ(t.ExitCode, 1);
  EXPECT_EQ(t.Stderr, (Export() + "/index.html is not an index of exported files; it is left as it is and no index "
                                  "is written to " + Export() + ". Move it away.\n").toUtf8());
  EXPECT_EQ(ReadFile(Export() + "/index.html"), "<html>my own start page</html>\n");
  EXPECT_FALSE(QFile::exists(Export() + "/index.csv"));

  // A page put in place of the index's own after it was started: the
  // e-mails are exported; the index is this run's error, naming the file,
  // and neither file is written.
  QFile::remove(Export() + "/index.html");
  StartIndex(Export());
  const QByteArray csv = ReadFile(Export() + "/index.csv");
  Scratch.Write("export/index.html", "<html>my own start page</html>\n");
  BuildJob(EmlJob(Export()));
  const TRunResult r = RunJob();
  EXPECT_EQ(r.ExitCode, 2) << r.Stdout.constData();
  EXPECT_TRUE(r.Stdout.contains("Index: " + Export().toUtf8() + "/index.html is not an index of exported files"))
      << r.Stdout.constData();
  // Told as the error of an e-mail of the run, with its folder and date.
  EXPECT_TRUE(r.Stdout.contains("Folder: \\\\store\\Inbox")) << r.Stdout.constData();
  EXPECT_FALSE(r.Stdout.contains("12/30/99")) << r.Stdout.constData();
  EXPECT_EQ(ReadFile(Export() + "/index.html"), "<html>my own start page</html>\n");
  EXPECT_EQ(ReadFile(Export() + "/index.csv"), csv);
  EXPECT_TRUE(QFile::exists(Export() + "/Zebra crossing.eml"));
}

// An index only where a user asked for one: a plain export writes none, and
// twk export --index starts it before its run.
TEST_F(ExportIndex, OnlyWhereAskedFor) {
  BuildJob(EmlJob(Export()));
  ASSERT_EQ(RunJob().ExitCode, 0);
  EXPECT_EQ(QDir(Export()).entryList({"index.*"}, QDir::Files), QStringList());

  const QString dir = Scratch.Path() + "/one-liner";
  const auto twkExport = [&](const QStringList& more) {
    return RunProgram(BinPath("twk"), QStringList{"export", Store(), "--eml", dir, "--quiet"} + more, {}, Env());
  };
  TRunResult r = twkExport({"--index", "--dry-run"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  EXPECT_FALSE(QFileInfo::exists(dir)) << "a dry run makes nothing";
  r = twkExport({"--index"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  ASSERT_EQ(Csv(dir).size(), 6);
  // Later runs keep it without being asked.
  Scratch.Write("store/INBOX/cur/1700400000.0011.raw:2,S",
                "From: carol@example.org\nTo: bob@example.org\nSubject: Late arrival\n"
                "Date: Sun, 19 Nov 2023 10:00:00 +0000\nMessage-ID: <late@example.org>\n\nbody\n");
  r = twkExport({});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  // Under "append a number" every file is new: 6 e-mails more.
  EXPECT_EQ(Csv(dir).size(), 12);

  // Stopped (the desktop's editors): both files stay, runs add nothing,
  // until twk index keeps it again.
  TExportIndex(dir).Stop();
  const QByteArray csv = ReadFile(dir + "/index.csv"), html = ReadFile(dir + "/index.html");
  ASSERT_EQ(twkExport({}).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir + "/index.csv"), csv);
  EXPECT_EQ(ReadFile(dir + "/index.html"), html);
  r = RunProgram(BinPath("twk"), {"index", dir}, {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.constData();
  EXPECT_FALSE(QFileInfo::exists(dir + "/" + TExportIndex::StoppedName()));
  ASSERT_EQ(twkExport({}).ExitCode, 0);
  EXPECT_EQ(Csv(dir).size(), 12 + 6);
}

}  // namespace

namespace {

// Texts a spreadsheet would run as formulas: written with an apostrophe in
// front, read back by the index as they were.
TEST_F(ExportIndex, FormulaLikeTextsAreDefused) {
  const struct {
    QString Subject, InCsv;
  } cases[] = {
      {"=HYPERLINK(\"http://attacker.example/\",\"Open\")", "'=HYPERLINK(\"http://attacker.example/\",\"Open\")"},
      {"+49 30 1234", "'+49 30 1234"},
      {"-- weekly --", "'-- weekly --"},
      {"@channel lunch", "'@channel lunch"},
      {"\tindented", "'\tindented"},
      // Apostrophes before such a text: one more, so one comes off again.
      {"'=1+1", "''=1+1"},
      // Harmless texts stay as they are.
      {"'quoted'", "'quoted'"},
      {"Plain = fine", "Plain = fine"},
      {"", ""},
  };
  const QString dir = Scratch.Path() + "/formulas";
  ASSERT_TRUE(QDir().mkpath(dir));
  QList<TExportIndexRow> rows;
  for (const auto& c : cases)
    rows << TExportIndexRow{"2023-11-14 22:13:20", "a@example.org", "b@example.org", c.Subject, "\\\\Maildir\\Inbox",
                            10, "m" + QString::number(rows.size()) + ".eml", {}};
  TExportIndex(dir).Write(rows);
  const QList<QStringList> csv = Csv(dir);
  ASSERT_EQ(csv.size(), qsizetype(std::size(cases)) + 1);
  const QList<TExportIndexRow> back = TExportIndex(dir).Read();
  ASSERT_EQ(back.size(), qsizetype(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Subject.toStdString());
    EXPECT_EQ(csv[i + 1][3], cases[i].InCsv);
    EXPECT_EQ(back[i], rows[i]);
  }
}

}  // namespace
