// Attachment export and the export beside e-mails, edge cases, through the
// real TWKbat: sizes, names, links already present, hidden images, signed
// e-mails, attached e-mails under smRemove (both sides of the deletion rule).
#include "test_engine_fixture.h"

#include <algorithm>

namespace {

// Each test writes a store, builds a job for its Inbox, runs TWKbat on it, and reads back what
// landed on disk and in the store. Run bundles those steps into one TOutcome.
class EngineAttachments : public TEngineTest {
protected:
  struct TOutcome {
    QStringList Results;  // the result lines after "Emails processed"
    QStringList Files;    // below the export directory
    QJsonArray Inbox;     // the e-mails afterwards, as Python reads them
    int Exit = -1;
    QByteArray Stderr;    // shown when the exit code is not the one expected
  };

  // over is merged key by key into the attachment-export definition, so it can replace DestFolder
  // or SubFolderMask as well as add settings.
  TOutcome Run(const QJsonArray& messages, const QJsonObject& over, const QJsonObject& emails = {}) {
    WriteStore(QJsonObject{{"Inbox", messages}});
    QJsonObject d{{"DestFolder", Export()}, {"SubFolderMask", "[FE]"}};
    for (auto it = over.begin(); it != over.end(); ++it) d[it.key()] = it.value();
    QJsonObject parts{{"ExportAtts", true}, {"JobDef_ExportAtts", d}};
    // A non-empty emails switches the job to an e-mail export alone. over is then unused, since d
    // is no longer part of the job.
    if (!emails.isEmpty()) parts = {{"ExportEmails", true}, {"JobDef_ExportEmails", emails}};
    BuildJob(FolderJob("Inbox", false, parts));
    const TRunResult r = RunJob();
    TOutcome o;
    o.Exit = r.ExitCode;
    o.Stderr = r.Stderr;
    const QStringList report = Report(r);
    // Results skips the "Emails processed" line and the line after it, and drops the report's last
    // line. With that line at index 1 of 6 lines, mid(3, 2) keeps indexes 3 and 4.
    const qsizetype at = report.indexOf(QRegularExpression("Emails processed: \\d+"));
    o.Results = report.mid(at + 2, report.size() - at - 3);
    o.Files = Files(Export());
    // The store is written with an "Inbox" folder but read back under "INBOX".
    o.Inbox = ReadStore()["INBOX"].toArray();
    return o;
  }
  static QStringList Names(const QJsonValue& message) {
    QStringList n;
    for (const QJsonValue& a : message["atts"].toArray()) n << a["name"].toString();
    return n;
  }
};

TEST_F(EngineAttachments, SizeLimitNamesLinksAndSuffixes) {
  // The cases pin the size and name rules. A 100 KB limit is 102400 bytes, and a file of exactly
  // that size is refused while 102401 passes; with a limit of 0, only the 0-byte file is refused.
  // Names made only of dots and blanks become Untitled Attachment. A name clash gets -2 before the
  // extension, even under emOverwrite.
  struct TCase {
    const char* Name;
    QJsonArray Atts;
    QJsonObject Settings;
    QStringList Results, Files;
  } cases[] = {
      {"a 100 KB limit refuses 102400 bytes and takes 102401",
       {Att("at.bin", 102400, 1), Att("over.bin", 102401, 2)},
       {{"CheckAttSize", true}, {"AttMinSizeKB", 100}},
       {"Attachments saved: 1", "Affected emails: 1"},
       {"over.bin"}},
      {"a limit of 0 refuses only empty attachments",
       {Att("empty.bin", 0, 1), Att("one.bin", 1, 2)},
       {{"CheckAttSize", true}, {"AttMinSizeKB", 0}},
       {"Attachments saved: 1", "Affected emails: 1"},
       {"one.bin"}},
      {"names of dots and blanks become Untitled Attachment, numbered",
       {Att("...", 10, 1), Att(". .", 11, 2)},
       {},
       {"Attachments saved: 2", "Affected emails: 1"},
       {"Untitled Attachment", "Untitled Attachment-2"}},
      {"the same name twice under emSuffix gets -2 before the extension",
       {Att("same.pdf", 10, 1), Att("same.pdf", 20, 2)},
       {},
       {"Attachments saved: 2", "Affected emails: 1"},
       {"same-2.pdf", "same.pdf"}},
      {"emOverwrite never replaces a file of the same run: the second gets -2 too",
       {Att("same.pdf", 10, 1), Att("same.pdf", 20, 2)},
       {{"ExistMode", "emOverwrite"}},
       {"Attachments saved: 2", "Affected emails: 1"},
       {"same-2.pdf", "same.pdf"}},
      {"a link already in the e-mail is neither saved nor counted",
       {Att("old-pdf.TWK", 40, 1), Att("new.txt", 5, 2, "text/plain")},
       {{"AttIncludeList", QJsonArray{"*"}}},
       {"Attachments saved: 1", "Affected emails: 1"},
       {"new.txt"}},
      {"include and exclude lists on the name",
       {Att("a.pdf", 10, 1), Att("b.doc", 10, 2), Att("secret.pdf", 10, 3)},
       {{"AttIncludeList", QJsonArray{"*.PDF"}}, {"AttExcludeList", QJsonArray{"secret*"}}},
       {"Attachments saved: 1", "Affected emails: 1"},
       {"a.pdf"}},
  };
  // Export and store are emptied for each case, so files from one case never count as existing
  // names in the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Export()).removeRecursively();
    QDir(Store()).removeRecursively();
    const TOutcome o = Run({QJsonObject{{"subject", "S"}, {"atts", c.Atts}}}, c.Settings);
    EXPECT_EQ(o.Exit, 0) << o.Stderr.constData();
    // Both lists must match exactly and in order, e.g. same-2.pdf before same.pdf.
    EXPECT_EQ(o.Results, c.Results);
    EXPECT_EQ(o.Files, c.Files);
  }
  // Second of two same-named files (the walk goes from the last attachment).
  QDir(Export()).removeRecursively();
  QDir(Store()).removeRecursively();
  Run({QJsonObject{{"atts", QJsonArray{Att("same.pdf", 10, 1), Att("same.pdf", 20, 2)}}}}, {});
  // The second attachment (20 bytes) is handled first, so it takes the plain name and the first
  // attachment gets -2.
  EXPECT_EQ(ReadFile(Export() + "/same.pdf"), AttBytes(20, 2));
  EXPECT_EQ(ReadFile(Export() + "/same-2.pdf"), AttBytes(10, 1));
}

// Overwrite replaces only what was there before the run: two e-mails with
// the same target name both land, the counts are the files on disk, and a
// second run replaces the first run's files instead of adding to them.
TEST_F(EngineAttachments, OverwriteReplacesOnlyFilesFromBeforeTheRun) {
  // Both e-mails share the subject and the attachment name, differing only in time and attachment
  // bytes, so both claim the same file names.
  const QJsonArray sameAtt{
      QJsonObject{{"subject", "Report"}, {"time", 1700000000}, {"atts", QJsonArray{Att("report.pdf", 100, 1)}}},
      QJsonObject{{"subject", "Report"}, {"time", 1700086400}, {"atts", QJsonArray{Att("report.pdf", 200, 2)}}}};
  // This exports the e-mails as EML, with their attachments beside them under _Attachments,
  // overwriting existing files.
  const QJsonObject emails{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[B]"},
                           {"AttsAlso", true}, {"ExistMode", "emOverwrite"}};
  struct TCase {
    const char* Name;
    QJsonObject Settings, Emails;
    QStringList Before;  // files there before the first run, "old" in each
    QStringList Results, Files;
    QList<QByteArray> Atts;  // the attachment files' bytes, in any order
  } cases[] = {
      {"attachments of two e-mails",
       {{"ExistMode", "emOverwrite"}},
       {},
       {},
       {"Attachments saved: 2", "Affected emails: 2"},
       {"report-2.pdf", "report.pdf"},
       {AttBytes(100, 1), AttBytes(200, 2)}},
      {"attachments over files from before",
       {{"ExistMode", "emOverwrite"}},
       {},
       {"report.pdf", "report-2.pdf"},
       {"Attachments saved: 2", "Affected emails: 2"},
       {"report-2.pdf", "report.pdf"},
       {AttBytes(100, 1), AttBytes(200, 2)}},
      {"e-mails and their attachments",
       {},
       emails,
       {"Report.eml"},
       {"Emails exported: 2"},
       {"Report-2.eml", "Report.eml", "_Attachments/report-2.pdf", "_Attachments/report.pdf"},
       {AttBytes(100, 1), AttBytes(200, 2)}},
  };
  // Which e-mail's attachment gets the -2 name is not pinned, so the bytes are compared as sorted
  // lists.
  auto sorted = [](QList<QByteArray> l) {
    std::sort(l.begin(), l.end());
    return l;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Export()).removeRecursively();
    // Files from before hold "old"; a run that kept one instead of replacing it fails the byte
    // comparison.
    for (const QString& f : c.Before) WriteTestFile(Export() + "/" + f, "old");
    // The second run meets the first run's files as files from before. It must replace them and
    // give the same names, not -3 or -4 ones.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      const TOutcome o = Run(sameAtt, c.Settings, c.Emails);
      EXPECT_EQ(o.Exit, 0) << o.Stderr.constData();
      EXPECT_EQ(o.Results, c.Results);
      ASSERT_EQ(o.Files, c.Files);
      QList<QByteArray> atts, emls;
      // Files ending in .pdf are attachments; all others are the exported e-mails.
      for (const QString& f : o.Files) (f.endsWith(".pdf") ? atts : emls) << ReadFile(Export() + "/" + f);
      EXPECT_EQ(sorted(atts), sorted(c.Atts));
      // Two different e-mails, none of them the old file.
      if (!emls.isEmpty()) {
        ASSERT_EQ(emls.size(), 2);
        EXPECT_NE(emls[0], emls[1]);
        EXPECT_FALSE(emls.contains("old"));
      }
    }
  }
}

TEST_F(EngineAttachments, LinksReplaceEverySavedAttachmentInOneSave) {
  const TOutcome o = Run({QJsonObject{{"subject", "Two"}, {"atts", QJsonArray{Att("a.pdf", 10, 1), Att("b.txt", 20, 2)}}}},
                         {{"ShortcutMode", "smTWK"}});
  // Both attachments become links in one save of the e-mail, and each is counted once as saved and
  // once as replaced.
  EXPECT_EQ(o.Results, (QStringList{"Attachments saved: 2", "Attachments replaced with links: 2", "Affected emails: 1"}));
  ASSERT_EQ(o.Inbox.size(), 1);
  QStringList names = Names(o.Inbox[0]);
  names.sort();
  // A link's name is the attachment's name with its dot turned into a hyphen, plus .twk: a.pdf
  // gives a-pdf.twk.
  EXPECT_EQ(names, (QStringList{"a-pdf.twk", "b-txt.twk"}));
  // The saved file keeps the original bytes, though the e-mail now holds only links.
  EXPECT_EQ(ReadFile(Export() + "/a.pdf"), AttBytes(10, 1));
}

TEST_F(EngineAttachments, WhatTheEMailKeeps) {
  // These three messages are embedded as attached e-mails. Their attachments differ, so each case
  // reaches a different branch of the deletion rule.
  const QJsonObject inner2{{"subject", "Inner"}, {"atts", QJsonArray{Att("in1.bin", 50, 4), Att("in2.bin", 60, 5)}}};
  const QJsonObject innerBig{{"subject", "Inner"},
                             {"atts", QJsonArray{Att("in1.bin", 50, 4), Att("big.bin", 5000, 5)}}};
  const QJsonObject innerNone{{"subject", "Inner without attachments"}};
  // An AttsLeft of -1 skips the attachment-count check, and an empty Files skips the file-list
  // check. The hidden-image case and the RecurseMsg-off case use these.
  struct TCase {
    const char* Name;
    QJsonObject Message;
    QJsonObject Settings;
    QStringList Results, Files;
    int AttsLeft;  // attachments the stored e-mail keeps
  } cases[] = {
      {"smRemove on a signed e-mail saves and deletes nothing",
       {{"signed", true}, {"atts", QJsonArray{Att("s.pdf", 200, 6)}}},
       {{"ShortcutMode", "smRemove"}},
       {"Attachments saved: 1", "Affected emails: 1"},
       {"s.pdf"},
       1},
      {"a hidden image with HiddenAlso under smRemove is saved and stays",
       {{"html", "<p><img src=\"cid:img1@engstore\"></p>"}, {"inline", QJsonArray{"logo.png"}}},
       {{"ShortcutMode", "smRemove"}, {"HiddenAlso", true}},
       {"Attachments saved: 1", "Affected emails: 1"},
       {"logo.png"},
       -1},
      {"RecurseMsg and smRemove: both inner files saved, the attached e-mail goes",
       {{"embedded", QJsonArray{inner2}}},
       {{"ShortcutMode", "smRemove"}, {"RecurseMsg", true}},
       {"Attachments saved: 2", "Attachments removed: 1", "Affected emails: 1"},
       {"in1.bin", "in2.bin"},
       0},
      {"RecurseMsg and smRemove: an inner file refused by size, the attached e-mail stays",
       {{"embedded", QJsonArray{innerBig}}},
       {{"ShortcutMode", "smRemove"}, {"RecurseMsg", true}, {"CheckAttSize", true}, {"AttMinSizeKB", 4}},
       {"Attachments saved: 1", "Affected emails: 1"},
       {"big.bin"},
       1},
      // Handled after a saved file (the walk goes from the last index): the
      // running totals say saved 1, skipped 0, yet nothing of its own was saved.
      {"RecurseMsg and smRemove: an attached e-mail with nothing saved of its own stays",
       {{"embedded", QJsonArray{innerNone}}, {"atts", QJsonArray{Att("top.pdf", 30, 7)}}},
       {{"ShortcutMode", "smRemove"}, {"RecurseMsg", true}},
       {"Attachments saved: 1", "Attachments removed: 1", "Affected emails: 1"},
       {"top.pdf"},
       1},
      {"RecurseMsg off: the attached e-mail is a file and can be linked",
       {{"embedded", QJsonArray{innerNone}}},
       {{"ShortcutMode", "smTWK"}},
       {"Attachments saved: 1", "Attachments replaced with links: 1", "Affected emails: 1"},
       {},
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Export()).removeRecursively();
    QDir(Store()).removeRecursively();
    // With AttMinSizeKB 4, in1.bin (50 bytes) is refused and big.bin (5000 bytes) is saved. One
    // refused inner file keeps the attached e-mail, while the inner2 case with both files saved
    // removes it and leaves 0.
    const TOutcome o = Run({c.Message}, c.Settings);
    EXPECT_EQ(o.Exit, 0) << o.Stderr.constData();
    EXPECT_EQ(o.Results, c.Results);
    if (!c.Files.isEmpty()) {
      EXPECT_EQ(o.Files, c.Files);
    }
    // The e-mail itself must stay in INBOX in every case; only its attachments change.
    ASSERT_EQ(o.Inbox.size(), 1);
    if (c.AttsLeft >= 0) {
      EXPECT_EQ(o.Inbox[0]["atts"].toArray().size(), c.AttsLeft) << Names(o.Inbox[0]).join(',').toStdString();
    }
  }
}

TEST_F(EngineAttachments, ExportBesideEMailsSkipsHiddenAndNamesUntitled) {
  const QJsonObject emails{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[B]"},
                           {"AttsAlso", true}};
  // The hidden logo.png is left out, and the names "..." and " " become Untitled Attachment and
  // Untitled Attachment-2. The e-mail with nothing attached gets only its .eml.
  const TOutcome o = Run({QJsonObject{{"subject", "Mixed"},
                                      {"html", "<p><img src=\"cid:img1@engstore\"></p>"},
                                      {"inline", QJsonArray{"logo.png"}},
                                      {"atts", QJsonArray{Att("...", 10, 1), Att(" ", 11, 2), Att("doc.pdf", 12, 3)}}},
                          QJsonObject{{"subject", "Nothing attached"}}},
                         {}, emails);
  EXPECT_EQ(o.Files, (QStringList{"Mixed.eml", "Nothing attached.eml", "_Attachments/Untitled Attachment",
                                  "_Attachments/Untitled Attachment-2", "_Attachments/doc.pdf"}));
  // On this path the first attachment ("...", 10 bytes) takes the plain Untitled Attachment name.
  EXPECT_EQ(ReadFile(Export() + "/_Attachments/Untitled Attachment"), AttBytes(10, 1));
}

// A clear-signed e-mail has nothing to decrypt: its .eml is the stored
// message, signature and all; the attachments beside it come from its content.
TEST_F(EngineAttachments, ClearSignedEMailKeepsItsSignatureAsEml) {
  const QJsonObject emails{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[B]"},
                           {"AttsAlso", true}};
  const TOutcome o =
      Run({QJsonObject{{"subject", "Signed"}, {"signed", true}, {"atts", QJsonArray{Att("doc.pdf", 12, 3)}}}}, {},
          emails);
  EXPECT_EQ(o.Files, (QStringList{"Signed.eml", "_Attachments/doc.pdf"}));
  const QStringList stored = Files(Store() + "/INBOX");
  // Exactly one stored file in INBOX lets the test compare the export with it directly.
  ASSERT_EQ(stored.size(), 1) << stored.join(',').toStdString();
  const QByteArray exported = ReadFile(Export() + "/Signed.eml");
  // The exported .eml must be the stored file unchanged, byte for byte.
  EXPECT_EQ(exported, ReadFile(Store() + "/INBOX/" + stored.front()));
  EXPECT_TRUE(exported.contains("multipart/signed")) << exported.constData();
}

TEST_F(EngineAttachments, NoAttachmentsFolderWithoutQualifyingAttachment) {
  const QJsonObject emails{{"EmailFormat", "efEML"}, {"DestFolder", Export()}, {"SubFolderMask", "[B]"},
                           {"AttsAlso", true}};
  const TOutcome o = Run({QJsonObject{{"subject", "Plain"}}}, {}, emails);
  // With AttsAlso set but no attachment, only the .eml shows under the export directory.
  EXPECT_EQ(o.Files, QStringList{"Plain.eml"});
}

}  // namespace

// Messages as mail programs send them: the attachment export saves every
// leaf that is not body text, an attached mail without a name under its
// subject (or "Untitled Attachment.eml"), with the attached mail's bytes.
TEST_F(EngineAttachments, EveryAttachmentOfRealShapesIsSaved) {
  // The store starts with an empty Inbox; the fixtures are then written straight into its Maildir
  // cur folder as raw files.
  WriteStore(QJsonObject{{"Inbox", QJsonArray()}});
  int n = 0;
  for (const char* file : {"list-footer.eml", "ios-text-image-text.eml", "outlook-related-in-alternative.eml",
                           "scanner-lone-attachment.eml", "empty-multipart.eml", "thunderbird-forward-attached.eml"}) {
    const QByteArray bytes = ReadFile(SourcePath(QStringLiteral("tests/fixtures/mime/") + QLatin1String(file)));
    ASSERT_FALSE(bytes.isEmpty()) << file;
    // Each file name gets its own time 1700000000 + n and M number n, and the ":2,S" suffix marks
    // it seen in Maildir terms, so the six names never clash.
    WriteTestFile(QStringLiteral("%1/INBOX/cur/%2.M%3P1.shapes:2,S").arg(Store()).arg(1700000000 + n).arg(n), bytes);
    ++n;
  }
  QJsonObject d{{"DestFolder", Export()}, {"SubFolderMask", "[FE]"}};
  BuildJob(FolderJob("Inbox", false, {{"ExportAtts", true}, {"JobDef_ExportAtts", d}}));
  const TRunResult r = RunJob();
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout.constData() << r.Stderr.constData();
  // Files returns the names in sorted order, regardless of which fixture produced each.
  EXPECT_EQ(Files(Export()), QStringList({"0001-date-parser.patch", "IMG_0042.png", "Q1.xlsx", "Re Offer 122024.eml",
                                          "Untitled Attachment.eml", "scan_0001.pdf"}));
  const QByteArray forward = ReadFile(SourcePath(QStringLiteral("tests/fixtures/mime/thunderbird-forward-attached.eml")));
  // The search for the boundary starts at the inner message's first header. The exported attached
  // e-mail must equal the fixture's bytes from that header up to, but not including, the newline
  // before the closing boundary.
  const qsizetype start = forward.indexOf("From: Lars Supplier");
  const qsizetype end = forward.indexOf("\n--------------8B1mD2Qx0Zt5Yv3cRk7WsA9e", start);
  EXPECT_EQ(ReadFile(Export() + QStringLiteral("/Re Offer 122024.eml")), forward.mid(start, end - start));
}
