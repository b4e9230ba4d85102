// The e-mail filter and the date filter of a manual run, through TWKbat:
// which e-mails are processed (and copied) for each filter.
#include "test_engine_fixture.h"

namespace {

// An empty fixture; every test here uses the store, job-building and run helpers of TEngineTest
// under this suite's name.
class EngineFilters : public TEngineTest {};

// Each case runs the filter over three Inbox e-mails and copies what passes to Archive, so the
// subjects found in Archive afterwards are exactly the e-mails that passed.
TEST_F(EngineFilters, WhichEMailsPass) {
  // The three e-mails are one day (86400 s) apart; Hello is the middle one, the only e-mail the
  // from-to case with nov15 as both end dates expects.
  WriteStore(QJsonObject{
      {"Inbox",
       QJsonArray{
           QJsonObject{{"subject", "Invoice 1"}, {"from", "Ann Alder <ann@x.org>"}, {"to", "Bob <bob@y.org>"},
                       {"time", 1700000000}, {"atts", QJsonArray{Att("a.pdf", 10, 1)}}},
           QJsonObject{{"subject", "Hello"}, {"from", "Carl <carl@z.org>"}, {"to", "Dora <dora@y.org>"},
                       {"time", 1700086400}},
           QJsonObject{{"subject", "Invoice 2"}, {"from", "Ann Alder <ann@x.org>"}, {"to", "Eve <eve@q.org>"},
                       {"time", 1700172800}, {"atts", QJsonArray{Att("b.doc", 10, 2)}}},
       }},
      {"Archive", QJsonArray{}}});
  // 2023-11-15 as a date-time value (days since 1899-12-30).
  const double nov15 = 45245;
  // Filter1 carries the name, address, subject and attachment lists. Filter2 carries only date
  // members, laid over a dmAny default in the loop. Passed is the sorted list of subjects expected
  // in Archive.
  struct TCase {
    const char* Name;
    QJsonObject Filter1, Filter2;
    QStringList Passed;
  } cases[] = {
      {"no lists, any date", {}, {{"DateMode", "dmAny"}}, {"Hello", "Invoice 1", "Invoice 2"}},
      {"sender by name", {{"SenderIncludeList", QJsonArray{"ann*"}}}, {}, {"Invoice 1", "Invoice 2"}},
      {"sender by address", {{"SenderIncludeList", QJsonArray{"*@Z.ORG"}}}, {}, {"Hello"}},
      {"recipient by address", {{"RecipientIncludeList", QJsonArray{"*@y.org"}}}, {}, {"Hello", "Invoice 1"}},
      {"recipient by name", {{"RecipientIncludeList", QJsonArray{"eve"}}}, {}, {"Invoice 2"}},
      {"subject include and exclude",
       {{"SubjectIncludeList", QJsonArray{"invoice*"}}, {"SubjectExcludeList", QJsonArray{"*2"}}},
       {},
       {"Invoice 1"}},
      {"attachment names", {{"AttIncludeList", QJsonArray{"*.pdf"}}}, {}, {"Invoice 1"}},
      {"from-to includes both end dates", {}, {{"DateMode", "dmFromTo"}, {"FromDate", nov15}, {"ToDate", nov15}},
       {"Hello"}},
      {"from only", {}, {{"DateMode", "dmFromTo"}, {"FromDate", nov15}, {"ToDate", 0}}, {"Hello", "Invoice 2"}},
      {"to only", {}, {{"DateMode", "dmFromTo"}, {"FromDate", 0}, {"ToDate", nov15 + 0.75}}, {"Hello", "Invoice 1"}},
      {"older than 0 days: everything up to today", {}, {{"DateMode", "dmOlderThan"}, {"Days", 0}},
       {"Hello", "Invoice 1", "Invoice 2"}},
      {"older than 100000 days: nothing", {}, {{"DateMode", "dmOlderThan"}, {"Days", 100000}}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Archive is emptied before each case so that copies from an earlier case are not counted;
    // Inbox is left as it is, since copying does not move anything.
    QDir(Store() + "/Archive/cur").removeRecursively();
    QDir().mkpath(Store() + "/Archive/cur");
    // Every job gets a full date filter that starts as dmAny, so list-only cases still send one,
    // and keys from Filter2 replace the default.
    QJsonObject f2{{"DateMode", "dmAny"}};
    for (auto it = c.Filter2.begin(); it != c.Filter2.end(); ++it) f2[it.key()] = it.value();
    BuildJob(FolderJob("Inbox", false,
                       {{"UseEmailFilter", true}, {"EmailFilter1", c.Filter1}, {"EmailFilter2", f2},
                        {"CopyEmails", true}, {"JobDef_Copy", FolderRef("Archive")}}));
    const TRunResult r = RunJob();
    EXPECT_EQ(r.ExitCode, 0);
    const QStringList report = Report(r);
    // Items inspected stays at 3 whatever the filter does, while Emails processed counts only the
    // e-mails that passed.
    EXPECT_TRUE(report.contains(QStringLiteral("Items inspected: 3"))) << r.Stdout.constData();
    EXPECT_TRUE(report.contains(QStringLiteral("Emails processed: %1").arg(c.Passed.size()))) << r.Stdout.constData();
    QStringList copied;
    // The store read back gives no guaranteed order, so the subjects are sorted before they are
    // compared with the sorted Passed list.
    for (const QJsonValue& m : ReadStore()["Archive"].toArray()) copied << m["subject"].toString();
    copied.sort();
    EXPECT_EQ(copied, c.Passed);
  }
}

// "Newer than N days": today and the N days before it, whole days, so a
// daily job misses nothing that came in late the day before.
TEST_F(EngineFilters, NewerThanTakesTodayAndTheDaysBefore) {
  // Integer division floors the time to midnight UTC, which matches the TZ=UTC that Env sets; for
  // example, 1700050000 / 86400 = 19676, and 19676 * 86400 = 1700006400.
  const qint64 today = QDateTime::currentSecsSinceEpoch() / 86400 * 86400;  // the runs are in UTC
  // Each e-mail lies 60 s from a day boundary, so an off-by-one in the whole-day rule would change
  // which ones pass: "4 days ago, late" is one minute before the start of the day three days back.
  WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "today"}, {"time", today + 60}},
                                              QJsonObject{{"subject", "yesterday, late"}, {"time", today - 60}},
                                              QJsonObject{{"subject", "3 days ago, early"},
                                                          {"time", today - 3 * 86400 + 60}},
                                              QJsonObject{{"subject", "4 days ago, late"},
                                                          {"time", today - 3 * 86400 - 60}}}},
                         {"Archive", QJsonArray{}}});
  // Days 3 takes everything from the midnight three days before today, which keeps "3 days ago,
  // early" and drops the e-mail one minute earlier; Days 100000 takes all four.
  struct TCase {
    int Days;
    QStringList Passed;
  } cases[] = {
      {0, {"today"}},
      {1, {"today", "yesterday, late"}},
      {3, {"3 days ago, early", "today", "yesterday, late"}},
      {100000, {"3 days ago, early", "4 days ago, late", "today", "yesterday, late"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Days);
    QDir(Store() + "/Archive/cur").removeRecursively();
    QDir().mkpath(Store() + "/Archive/cur");
    BuildJob(FolderJob("Inbox", false,
                       {{"UseEmailFilter", true},
                        {"EmailFilter2", QJsonObject{{"DateMode", "dmNewerThan"}, {"Days", c.Days}}},
                        {"CopyEmails", true},
                        {"JobDef_Copy", FolderRef("Archive")}}));
    EXPECT_EQ(RunJob().ExitCode, 0);
    QStringList copied;
    for (const QJsonValue& m : ReadStore()["Archive"].toArray()) copied << m["subject"].toString();
    copied.sort();
    EXPECT_EQ(copied, c.Passed);
  }
}

// Both exist modes run over two e-mails with the same subject, then two runs with a subject prefix
// show that the prefix is added again on each run.
TEST_F(EngineFilters, SameNameSuffixOrOverwriteAndSubjectPrefix) {
  WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "Same"}, {"body", "first\n"}, {"time", 1700000000}},
                                              QJsonObject{{"subject", "Same"}, {"body", "second\n"}, {"time", 1700086400}}}}});
  for (const char* mode : {"emSuffix", "emOverwrite"}) {
    SCOPED_TRACE(mode);
    // The export directory is removed before each mode, so neither mode sees files left by the
    // other; overwrite would treat those as files from before the run and replace them.
    QDir(Export()).removeRecursively();
    BuildJob(FolderJob("Inbox", false,
                       {{"ExportEmails", true},
                        {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export()},
                                                            {"SubFolderMask", "[B]"}, {"ExistMode", mode}}}}));
    EXPECT_EQ(RunJob().ExitCode, 0);
    // Overwrite never replaces a file of the same run: both modes keep both.
    // The walk goes from the last e-mail: "second" is written first.
    EXPECT_EQ(Files(Export()), (QStringList{"Same-2.eml", "Same.eml"}));
    EXPECT_TRUE(ReadFile(Export() + "/Same.eml").contains("second"));
    EXPECT_TRUE(ReadFile(Export() + "/Same-2.eml").contains("first"));
  }
  // The prefix goes in front on every run.
  BuildJob(FolderJob("Inbox", false,
                     {{"ExportEmails", true},
                      {"JobDef_ExportEmails", QJsonObject{{"EmailFormat", "efEML"}, {"DestFolder", Export()},
                                                          {"SubFolderMask", "[B]"}, {"PrefixSubject", true},
                                                          {"SubjectPrefix", "[x] "}}}}));
  // Each of the two runs puts "[x] " in front of the stored subject again, so both e-mails end up
  // as "[x] [x] Same", checked through the store as Python's email package reads it.
  EXPECT_EQ(RunJob().ExitCode, 0);
  EXPECT_EQ(RunJob().ExitCode, 0);
  for (const QJsonValue& m : ReadStore()["INBOX"].toArray()) EXPECT_EQ(m["subject"].toString(), "[x] [x] Same");
}

}  // namespace
