// The re-import over real Maildir stores: links replaced by their files,
// what is never changed, the walk's counters, progress and cancel, failing
// e-mails, and links into directories the system never wrote links for.
#include "core/Exception.h"
#include "core/ReImporter.h"
#include "tests/LinkFixture.h"

#include <QFileInfo>

namespace {

class Reimport : public TLinkStoreTest {
protected:
  QString Root() const { return Scratch.Path() + QStringLiteral("/export"); }

  // Runs the engine on a folder; the caught message (empty after a clean run).
  QString Run(TReImporter& r, const TwkPtr<IRDOFolder>& folder, bool subFolders = false) {
    r.SetRDOSession(Session());
    r.SetSourceEntryID(folder ? folder->EntryID() : QStringLiteral("00"));
    r.SetSourceStoreID(folder ? folder->StoreID() : QString());
    r.SetInclSubFolders(subFolders);
    try {
      r.Execute();
    } catch (const Exception& e) {
      return e.Message();
    }
    return QString();
  }
  static QStringList Stats(int folders, int items, int emails, int replaced, int affected) {
    return {QStringLiteral("Folders inspected: %1").arg(folders), QStringLiteral("Items inspected: %1").arg(items),
            QStringLiteral("Emails processed: %1").arg(emails), QStringLiteral("Attachments reimported: %1").arg(replaced),
            QStringLiteral("Affected emails: %1").arg(affected)};
  }
};

TEST_F(Reimport, ThreeEmailsOneWithTwoLinksOfWhichOneFileExists) {
  Trust(Root());
  const QByteArray pdf("%PDF-1.4 report bytes\n");
  const QString report = PutFile(QStringLiteral("export/Inbox/report.pdf"), pdf);
  const QString gone = Root() + QStringLiteral("/Inbox/gone.doc");
  const QByteArray other("other attachment");
  WriteStore({{QStringLiteral("Inbox"),
               {BuildMime(QStringLiteral("First"), {{QStringLiteral("notes.txt"), other}}),
                BuildMime(QStringLiteral("Links"), {{QStringLiteral("report-pdf.twk"), LinkBytes(report)},
                                                    {QStringLiteral("gone-doc.twk"), LinkBytes(gone)}}),
                BuildMime(QStringLiteral("Third"), {})}}});

  TReImporter r;
  QList<QStringList> progress;
  r.SetOnProcessing([&](TLinkWalker* sender, int itemNo, int items, const QString& path, bool&) {
    EXPECT_EQ(sender, &r);
    progress << QStringList{QString::number(itemNo), QString::number(items), path};
  });
  EXPECT_EQ(Run(r, Folder()), QString());
  const QString path = Folder()->FolderPath();
  // The link left is named: which e-mail still holds it, and the file it wants.
  EXPECT_EQ(r.Results(), Stats(1, 3, 3, 1, 1) << QStringLiteral("Links left, file missing: 1")
                                              << QStringLiteral("\"Links\" in %1: %2").arg(path, gone));
  EXPECT_EQ(r.LinksLeft(), 1);
  EXPECT_EQ(r.MailErrors(), QStringList());
  EXPECT_EQ(progress, (QList<QStringList>{{"3", "3", path}, {"2", "3", path}, {"1", "3", path}}));
  // The file came back under its own name; the link to the missing file stays.
  EXPECT_EQ(Atts(), (QList<QStringList>{{Att("notes.txt", other)},
                                        {Att("gone-doc.twk", LinkBytes(gone)), Att("report.pdf", pdf)},
                                        {}}));
  EXPECT_TRUE(QFileInfo::exists(report));  // the exported file itself is left on disk
}

TEST_F(Reimport, WhatIsChangedByKindOfItemAndLink) {
  Trust(Root());
  const QByteArray data("the exported file");
  const QString file = PutFile(QStringLiteral("export/a.bin"), data);
  const QByteArray link = LinkBytes(file);
  const QByteArray notALink("TWK but no link at all");
  struct TCase {
    const char* Name;
    TMsgKind Kind;
    QList<TMimeAtt> Before;
    QStringList Stats;  // items, emails, replaced, affected
    QStringList After;
    QString Left;  // the target of a link left because its file is not here
  } cases[] = {
      {"plain e-mail: replaced", TMsgKind::Note, {{"a-bin.twk", link}}, {"1", "1", "1", "1"}, {Att("a.bin", data)}, ""},
      {"extension in any case", TMsgKind::Note, {{"a-bin.TWK", link}}, {"1", "1", "1", "1"}, {Att("a.bin", data)}, ""},
      {"signed: counted, never changed", TMsgKind::Signed, {{"a-bin.twk", link}}, {"1", "1", "0", "0"},
       {Att("a-bin.twk", link)}, ""},
      {"meeting request: inspected only", TMsgKind::Meeting, {{"a-bin.twk", link}}, {"1", "0", "0", "0"},
       {Att("a-bin.twk", link)}, ""},
      {"report: inspected only", TMsgKind::Report, {{"a-bin.twk", link}}, {"1", "0", "0", "0"},
       {Att("a-bin.twk", link)}, ""},
      {".twk that is no link: left", TMsgKind::Note, {{"x.twk", notALink}}, {"1", "1", "0", "0"},
       {Att("x.twk", notALink)}, ""},
      {"link to a directory: left", TMsgKind::Note, {{"d.twk", LinkBytes(Root())}}, {"1", "1", "0", "0"},
       {Att("d.twk", LinkBytes(Root()))}, Root()},
      {"Windows target: left", TMsgKind::Note, {{"w.twk", LinkBytes("D:\\Export\\a.bin")}}, {"1", "1", "0", "0"},
       {Att("w.twk", LinkBytes("D:\\Export\\a.bin"))}, "D:\\Export\\a.bin"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteStore({{QStringLiteral("Inbox"), {BuildMime(QStringLiteral("S"), c.Before, c.Kind)}}});
    TReImporter r;
    EXPECT_EQ(Run(r, Folder()), QString());
    QStringList left;
    if (!c.Left.isEmpty())
      left << QStringLiteral("Links left, file missing: 1")
           << QStringLiteral("\"S\" in %1: %2").arg(Folder()->FolderPath(), c.Left);
    EXPECT_EQ(r.Results(),
              Stats(1, c.Stats[0].toInt(), c.Stats[1].toInt(), c.Stats[2].toInt(), c.Stats[3].toInt()) + left);
    EXPECT_EQ(r.MailErrors(), QStringList());
    EXPECT_EQ(Atts().value(0), c.After);
  }
}

// The name comes from the header the link's part keeps; a link without it
// (made on Windows, or before the name was kept) takes the file's name. The
// header is the e-mail's, which anyone can write: it names an attachment,
// never a place.
TEST_F(Reimport, TheAttachmentGetsTheNameItsLinkKeptElseTheFileName) {
  Trust(Root());
  const QByteArray data("%PDF-1.4 the second report\n");
  const QString file = PutFile(QStringLiteral("export/report-2.pdf"), data);
  const QByteArray link = LinkBytes(file);
  const struct {
    const char* Name;
    QByteArray Header;  // the link part's header lines
    QString Restored;
  } cases[] = {
      {"no header: the file's name", "", "report-2.pdf"},
      {"a plain name", "X-Tarnwick-Original-Name: report.pdf\r\n", "report.pdf"},
      {"any case of the header's name", "x-tarnwick-original-name: report.pdf\r\n", "report.pdf"},
      {"an encoded word", "X-Tarnwick-Original-Name: =?utf-8?q?=C3=9Cbersicht_M=C3=A4rz.pdf?=\r\n",
       QStringLiteral("Übersicht März.pdf")},
      {"folded over two lines",
       "X-Tarnwick-Original-Name: =?utf-8?b?0J7RgtGH0LXRgiDQt9CwINC60LLQsNGA0YLQsNC7?=\r\n =?utf-8?b?LnBkZg==?=\r\n",
       QStringLiteral("Отчет за квартал.pdf")},
      {"a Unix path: its last part", "X-Tarnwick-Original-Name: ../../.ssh/authorized_keys\r\n", "authorized_keys"},
      {"a Windows path: its last part", "X-Tarnwick-Original-Name: C:\\Users\\jane\\report.pdf\r\n", "report.pdf"},
      {"a line break inside: dropped", "X-Tarnwick-Original-Name: =?utf-8?q?rep=0D=0Aort.pdf?=\r\n", "report.pdf"},
      {"blank: the file's name", "X-Tarnwick-Original-Name:   \r\n", "report-2.pdf"},
      {"a path to nothing: the file's name", "X-Tarnwick-Original-Name: /srv/export/\r\n", "report-2.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteStore({{QStringLiteral("Inbox"), {BuildMime(QStringLiteral("S"), {{"report-2-pdf.twk", link, c.Header}})}}});
    TReImporter r;
    EXPECT_EQ(Run(r, Folder()), QString());
    EXPECT_EQ(r.Results(), Stats(1, 1, 1, 1, 1));
    EXPECT_EQ(Atts(), (QList<QStringList>{{Att(c.Restored, data)}}));
  }
}

TEST_F(Reimport, SubfoldersAreWalkedAndCountedWhenAsked) {
  Trust(Root());
  const QByteArray data("x");
  const QString file = PutFile(QStringLiteral("export/x.bin"), data);
  const auto withLink = [&](const char* s) { return BuildMime(QString::fromLatin1(s), {{"x-bin.twk", LinkBytes(file)}}); };
  for (const bool sub : {false, true}) {
    SCOPED_TRACE(sub);
    WriteStore({{QStringLiteral("Inbox"), {withLink("top")}},
                {QStringLiteral("Inbox/Sub"), {withLink("sub1"), withLink("sub2")}},
                {QStringLiteral("Inbox/Sub/Deep"), {withLink("deep")}}},
               {QStringLiteral("Inbox/Plain")});
    TReImporter r;
    QStringList paths;
    r.SetOnProcessing([&](TLinkWalker*, int, int, const QString& path, bool&) { paths << path; });
    EXPECT_EQ(Run(r, Folder(), sub), QString());
    const QString inbox = Folder()->FolderPath();
    if (sub) {
      EXPECT_EQ(r.Results(), Stats(4, 4, 4, 4, 4));  // Inbox, Plain (no mail folder), Sub, Deep
      EXPECT_EQ(paths.first(), inbox);
      EXPECT_TRUE(paths.contains(inbox + "\\Sub\\Deep"));
    } else {
      EXPECT_EQ(r.Results(), Stats(1, 1, 1, 1, 1));
      EXPECT_EQ(Atts(QStringLiteral("INBOX/Sub")), (QList<QStringList>{{Att("x-bin.twk", LinkBytes(file))},
                                                                       {Att("x-bin.twk", LinkBytes(file))}}));
    }
  }
}

TEST_F(Reimport, CancelEndsTheRunWithTheStatisticsSoFar) {
  Trust(Root());
  const QString file = PutFile(QStringLiteral("export/x.bin"), "x");
  WriteStore({{QStringLiteral("Inbox"),
               {BuildMime("1", {{"x-bin.twk", LinkBytes(file)}}), BuildMime("2", {{"x-bin.twk", LinkBytes(file)}}),
                BuildMime("3", {{"x-bin.twk", LinkBytes(file)}})}}});
  TReImporter r;
  int calls = 0;
  r.SetOnProcessing([&](TLinkWalker*, int, int, const QString&, bool& cancel) { cancel = ++calls == 2; });
  EXPECT_EQ(Run(r, Folder()), QStringLiteral("User cancelled"));
  EXPECT_EQ(r.Results(), Stats(1, 1, 1, 1, 1));
  EXPECT_EQ(r.MailErrors(), QStringList());
  // Only the last e-mail (the first walked) changed.
  EXPECT_EQ(Atts(), (QList<QStringList>{{Att("x-bin.twk", LinkBytes(file))},
                                        {Att("x-bin.twk", LinkBytes(file))},
                                        {Att("x.bin", "x")}}));
}

TEST_F(Reimport, FolderErrorsEndTheRunBeforeItStarts) {
  WriteStore({{QStringLiteral("Inbox"), {}}}, {QStringLiteral("Plain")});
  const QString root = Folder()->FolderPath().section(QLatin1Char('\\'), 0, 2);
  const struct {
    TwkPtr<IRDOFolder> Folder;
    QString Message;
  } cases[] = {
      {nullptr, QStringLiteral("Angegebenen Outlook-Ordner nicht gefunden")},
  };
  for (const auto& c : cases) {
    TReImporter r;
    EXPECT_EQ(Run(r, c.Folder), c.Message);
    EXPECT_EQ(r.Results(), QStringList());
    EXPECT_EQ(r.MailErrors(), QStringList());
  }
  // A folder that holds only folders is a mail folder without e-mails.
  TReImporter r;
  EXPECT_EQ(Run(r, FindFolderByPath(Session(), root + QStringLiteral("\\Plain"))), QString());
  EXPECT_EQ(r.MailErrors(), QStringList());
}

TEST_F(Reimport, AFailingEMailIsReportedInFourLinesAndTheWalkGoesOn) {
  Trust(Root());
  const QString file = PutFile(QStringLiteral("export/x.bin"), "x");
  WriteStore({{QStringLiteral("Inbox"),
               {BuildMime("Kept", {{"x-bin.twk", LinkBytes(file)}}), BuildMime("Vanishes", {{"x-bin.twk", LinkBytes(file)}}),
                BuildMime("Last", {{"x-bin.twk", LinkBytes(file)}})}}});
  const QString vanishing = Store() + QLatin1Char('/') + ReadStore()["INBOX"].toArray()[1].toObject()["file"].toString();
  TReImporter r;
  // Another program removes the second message while the walk is at it.
  r.SetOnProcessing([&](TLinkWalker*, int itemNo, int, const QString&, bool&) {
    if (itemNo == 2) QFile::remove(vanishing);
  });
  EXPECT_EQ(Run(r, Folder()), QString());
  EXPECT_EQ(r.Results(), Stats(1, 3, 3, 2, 2));
  ASSERT_EQ(r.MailErrors().size(), 4);
  EXPECT_EQ(r.MailErrors()[0], "Folder: " + Folder()->FolderPath());
  EXPECT_EQ(r.MailErrors()[1], QStringLiteral("Subject: Vanishes"));
  EXPECT_FALSE(r.MailErrors()[2].isEmpty());
  EXPECT_EQ(r.MailErrors()[3], QString());
  EXPECT_EQ(Atts(), (QList<QStringList>{{Att("x.bin", "x")}, {Att("x.bin", "x")}}));
}

TEST_F(Reimport, UntrustedLinksStayAndAreReportedTheRestOfTheEMailIsHandled) {
  Trust(Root());
  const QByteArray key("-----BEGIN OPENSSH PRIVATE KEY-----\n");
  const QString secret = PutFile(QStringLiteral("home/.ssh/id_ed25519"), key);
  const QString climbing = Root() + QStringLiteral("/../home/.ssh/id_ed25519");
  const QString file = PutFile(QStringLiteral("export/x.bin"), "x");
  WriteStore({{QStringLiteral("Inbox"),
               {BuildMime(QStringLiteral("Forged"), {{"id_ed25519.twk", LinkBytes(secret)},
                                                      {"x-bin.twk", LinkBytes(file)},
                                                      {"climb.twk", LinkBytes(climbing)}})}}});
  TReImporter r;
  EXPECT_EQ(Run(r, Folder()), QString());
  EXPECT_EQ(r.Results(), Stats(1, 1, 1, 1, 1));
  const QString folder = "Folder: " + Folder()->FolderPath();
  const auto block = [&](const QString& target) {
    return QStringList{folder, QStringLiteral("Subject: Forged"),
                       QStringLiteral("The link to \"%1\" was left in the e-mail: the file lies outside every "
                                      "directory that Tarnwick wrote links for, so the link may be forged")
                           .arg(target),
                       QString()};
  };
  // Attachments are handled from the last to the first.
  EXPECT_EQ(r.MailErrors(), block(climbing) + block(secret));
  EXPECT_EQ(Atts(), (QList<QStringList>{
                        {Att("climb.twk", LinkBytes(climbing)), Att("id_ed25519.twk", LinkBytes(secret)), Att("x.bin", "x")}}));
}

}  // namespace
