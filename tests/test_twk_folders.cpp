// `twk folders` end to end: the real program loading the real component
// from its own directory.
#include "tests/MaildirFixture.h"
#include "tests/support/DovecotServer.h"

#include <QFile>
#include <QJsonArray>

namespace {

QProcessEnvironment EnvWith(const QString& name, const QString& value) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("TWK_PROFILE"));
  env.remove(QStringLiteral("MAILDIR"));
  if (!name.isEmpty()) env.insert(name, value);
  return env;
}

TEST(TwkFolders, ListsEveryFolderAsJsonAndText) {
  TIsolatedUser user;
  TScratchDir dir;
  const QString root = dir.Path() + QStringLiteral("/Mail");
  MakeMaildir(root, R"({"layout": "maildir++", "folders": {"Inbox": 2, "Archive/2023": 1, "Entwürfe": 0}})");
  const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")), {QStringLiteral("folders"), QStringLiteral("--json")}, {},
                                  EnvWith(QStringLiteral("MAILDIR"), root));
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  const QJsonArray folders = QJsonDocument::fromJson(r.Stdout).array();
  const struct {
    QString Path, Name;
    bool Mail;
    int Items;
  } expected[] = {
      {QStringLiteral("\\\\Mail"), QStringLiteral("Mail"), true, 0},
      {QStringLiteral("\\\\Mail\\Inbox"), QStringLiteral("Inbox"), true, 2},
      {QStringLiteral("\\\\Mail\\Archive"), QStringLiteral("Archive"), true, 0},
      {QStringLiteral("\\\\Mail\\Archive\\2023"), QStringLiteral("2023"), true, 1},
      {QStringLiteral("\\\\Mail\\Entwürfe"), QStringLiteral("Entwürfe"), true, 0},
  };
  ASSERT_EQ(folders.size(), std::size(expected)) << r.Stdout.toStdString();
  QString storeID;
  for (qsizetype i = 0; i < folders.size(); ++i) {
    const QJsonObject f = folders[i].toObject();
    EXPECT_EQ(f.keys(), QStringList({QStringLiteral("entryId"), QStringLiteral("items"), QStringLiteral("kind"),
                                     QStringLiteral("mail"), QStringLiteral("name"), QStringLiteral("path"),
                                     QStringLiteral("storeId")}));
    EXPECT_EQ(f[QStringLiteral("kind")].toString(), QStringLiteral("maildir"));
    EXPECT_EQ(f[QStringLiteral("path")].toString(), expected[i].Path);
    EXPECT_EQ(f[QStringLiteral("name")].toString(), expected[i].Name);
    EXPECT_EQ(f[QStringLiteral("mail")].toBool(), expected[i].Mail);
    EXPECT_EQ(f[QStringLiteral("items")].toInt(), expected[i].Items);
    const QString eid = f[QStringLiteral("entryId")].toString();
    EXPECT_EQ(eid, eid.toUpper());
    if (i == 0) storeID = f[QStringLiteral("storeId")].toString();
    EXPECT_EQ(f[QStringLiteral("storeId")].toString(), storeID);
  }

  const TRunResult text = RunProgram(BinPath(QStringLiteral("twk")), {QStringLiteral("folders")}, {},
                                     EnvWith(QStringLiteral("MAILDIR"), root));
  ASSERT_EQ(text.ExitCode, 0);
  const QStringList lines = QString::fromUtf8(text.Stdout).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], QStringLiteral("PATH\tNAME\tMAIL\tITEMS\tENTRYID\tSTOREID\tKIND"));
  EXPECT_EQ(lines[1].section(QLatin1Char('\t'), 0, 3), QStringLiteral("\\\\Mail\tMail\tyes\t0"));
  EXPECT_EQ(lines[2].section(QLatin1Char('\t'), 0, 3), QStringLiteral("\\\\Mail\\Inbox\tInbox\tyes\t2"));
  EXPECT_EQ(lines[2].section(QLatin1Char('\t'), 4), folders[1][QStringLiteral("entryId")].toString() + QLatin1Char('\t') +
                                                      storeID + QStringLiteral("\tmaildir"));

  // Started through a link elsewhere, twk still finds the component beside
  // its real file.
  const QString link = dir.Path() + QStringLiteral("/bin/twk");
  dir.File(QStringLiteral("bin/twk"));
  ASSERT_TRUE(QFile::link(BinPath(QStringLiteral("twk")), link));
  const TRunResult linked = RunProgram(link, {QStringLiteral("folders"), QStringLiteral("--json")}, {},
                                       EnvWith(QStringLiteral("MAILDIR"), root));
  EXPECT_EQ(linked.ExitCode, 0) << linked.Stderr.toStdString();
  EXPECT_EQ(linked.Stdout, r.Stdout);
}

// A message as Thunderbird keeps it in a folder file.
QByteArray TbMessage(const QByteArray& subject, const char* status) {
  return "From - Thu Dec 10 15:36:25 2026\nX-Mozilla-Status: " + QByteArray(status) +
         "\nX-Mozilla-Status2: 00000000\nFrom: Ann <ann@example.org>\nTo: bob@example.org\nSubject: " + subject +
         "\nDate: Wed, 09 Dec 2026 10:00:00 +0000\nMessage-ID: <" + subject + "@example.org>\n\nHello\n\n";
}

// A Thunderbird profile directory as Thunderbird leaves it: prefs.js and
// the local folders' Inbox.
void MakeThunderbirdProfile(const QString& dir, const QByteArray& subject) {
  QDir().mkpath(dir + QStringLiteral("/Mail/Local Folders"));
  QFile prefs(dir + QStringLiteral("/prefs.js"));
  ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
  prefs.write("user_pref(\"mail.root.none\", \"" + dir.toUtf8() + "/Mail\");\n");
  QFile inbox(dir + QStringLiteral("/Mail/Local Folders/Inbox"));
  ASSERT_TRUE(inbox.open(QIODevice::WriteOnly));
  inbox.write(TbMessage(subject, "0001"));
}

void WriteFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(text);
}

// Each store's top folder and kind, in the order twk folders lists them.
QStringList StoreTops(const QByteArray& json) {
  QStringList out;
  for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
    const QString path = v[QStringLiteral("path")].toString();
    if (path.count(QLatin1Char('\\')) == 2)
      out << path.mid(2) + QLatin1Char(' ') + v[QStringLiteral("kind")].toString() + QLatin1Char(' ') +
                 QString::number(v[QStringLiteral("items")].toInt());
  }
  return out;
}

TEST(TwkFolders, FindsTheStoresOfTheUsualPlacesWithoutAProfile) {
  const QByteArray profilesIni =
      "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
      "[Install6F193CCC56814779]\nDefault=abcd1234.default-release\nLocked=1\n\n"
      "[Profile1]\nName=work\nIsRelative=0\nPath=%ABS%\n\n"
      "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd1234.default-release\nDefault=1\n";
  // Each case lays out a home (paths below it; $HOME in a value is the home)
  // and names the stores found: top folder, kind, e-mails directly in it.
  const struct {
    const char* Name;
    QStringList Maildirs;  // "dir" (maildir++) or "dir nested" with an Inbox of one e-mail
    QStringList Profiles;  // Thunderbird profile directories
    QList<QPair<QString, QByteArray>> Files;
    QList<QPair<QString, QString>> Env;  // $HOME in a value is the home
    QStringList Links;                   // "link target"
    QStringList Expected;                // empty: no store found
  } cases[] = {
      {"~/Maildir", {QStringLiteral("Maildir")}, {}, {}, {}, {}, {QStringLiteral("Maildir maildir 0")}},
      {"$MAILDIR rather than ~/Maildir",
       {QStringLiteral("Maildir"), QStringLiteral("mail/box")},
       {},
       {},
       {{QStringLiteral("MAILDIR"), QStringLiteral("$HOME/mail/box")}},
       {},
       {QStringLiteral("box maildir 0")}},
      {"$MAILDIR that does not exist: ~/Maildir",
       {QStringLiteral("Maildir")},
       {},
       {},
       {{QStringLiteral("MAILDIR"), QStringLiteral("$HOME/gone")}},
       {},
       {QStringLiteral("Maildir maildir 0")}},
      {"each profile of profiles.ini, in its order, relative and absolute",
       {},
       {QStringLiteral(".thunderbird/abcd1234.default-release"), QStringLiteral("elsewhere/work.profile"),
        QStringLiteral(".thunderbird/unlisted.default")},
       {{QStringLiteral(".thunderbird/profiles.ini"), profilesIni}},
       {},
       {},
       {QStringLiteral("work.profile thunderbird 0"), QStringLiteral("abcd1234.default-release thunderbird 0")}},
      {"the snap and flatpak places",
       {},
       {QStringLiteral("snap/thunderbird/common/.thunderbird/s1.default"),
        QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird/f1.default")},
       {{QStringLiteral("snap/thunderbird/common/.thunderbird/profiles.ini"),
         "[Profile0]\nName=default\nIsRelative=1\nPath=s1.default\n"},
        {QStringLiteral(".var/app/org.mozilla.Thunderbird/.thunderbird/profiles.ini"),
         "[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=f1.default\r\n"}},
       {},
       {},
       {QStringLiteral("s1.default thunderbird 0"), QStringLiteral("f1.default thunderbird 0")}},
      {"a profile of profiles.ini that is not there, a place reached twice by a link",
       {},
       {QStringLiteral(".thunderbird/t1.default")},
       {{QStringLiteral(".thunderbird/profiles.ini"),
         "[Profile0]\nPath=t1.default\n[Profile1]\nPath=removed.default\n"}},
       {},
       {QStringLiteral("snap/thunderbird/common/.thunderbird .thunderbird")},
       {QStringLiteral("t1.default thunderbird 0")}},
      {"Evolution's and KMail's local maildirs",
       {QStringLiteral(".local/share/evolution/mail/local"), QStringLiteral(".local/share/local-mail nested")},
       {},
       {},
       {},
       {},
       {QStringLiteral("Evolution maildir 0"), QStringLiteral("KMail maildir 0")}},
      {"their directories without a maildir yet, under $XDG_DATA_HOME",
       {QStringLiteral("data/local-mail nested")},
       {},
       {{QStringLiteral(".local/share/evolution/mail/local/folders.db"), ""}},
       {{QStringLiteral("XDG_DATA_HOME"), QStringLiteral("$HOME/data")}},
       {},
       {QStringLiteral("KMail maildir 0")}},
      {"the spool named by $MAIL",
       {},
       {},
       {{QStringLiteral("spool/ann"), TbMessage("spooled", "0000")}},
       {{QStringLiteral("MAIL"), QStringLiteral("$HOME/spool/ann")}},
       {},
       {QStringLiteral("ann mbox 0")}},
      {"every place at once, the maildir first",
       {QStringLiteral("Maildir"), QStringLiteral(".local/share/local-mail nested")},
       {QStringLiteral(".thunderbird/t1.default")},
       {{QStringLiteral(".thunderbird/profiles.ini"), "[Profile0]\nPath=t1.default\n"},
        {QStringLiteral("spool/ann"), ""}},
       {{QStringLiteral("MAIL"), QStringLiteral("$HOME/spool/ann")}},
       {},
       {QStringLiteral("Maildir maildir 0"), QStringLiteral("t1.default thunderbird 0"), QStringLiteral("KMail maildir 0"),
        QStringLiteral("ann mbox 0")}},
      {"a profile decides alone",
       {QStringLiteral("Maildir"), QStringLiteral("kept")},
       {QStringLiteral(".thunderbird/t1.default")},
       {{QStringLiteral(".thunderbird/profiles.ini"), "[Profile0]\nPath=t1.default\n"},
        {QStringLiteral("config/Quendal-Software/TWKtools.conf"), "[store]\npath = ~/kept\n"}},
       {},
       {},
       {QStringLiteral("kept maildir 0")}},
      {"nothing anywhere", {}, {}, {{QStringLiteral(".thunderbird/profiles.ini"), "[General]\nVersion=2\n"}}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIsolatedUser user;
    const QString home = user.Home();
    for (const QString& m : c.Maildirs) {
      const QStringList parts = m.split(QLatin1Char(' '));
      MakeMaildir(home + QLatin1Char('/') + parts[0],
                  parts.size() > 1 ? R"({"layout": "nested", "folders": {"inbox": 1}})"
                                   : R"({"layout": "maildir++", "folders": {"Inbox": 1}})");
    }
    for (const QString& p : c.Profiles) MakeThunderbirdProfile(home + QLatin1Char('/') + p, "tb");
    for (const auto& [path, text] : c.Files) {
      QByteArray t = text;
      WriteFile(home + QLatin1Char('/') + path, t.replace("%ABS%", (home + QStringLiteral("/elsewhere/work.profile")).toUtf8()));
    }
    for (const QString& l : c.Links) {
      const QString link = home + QLatin1Char('/') + l.section(QLatin1Char(' '), 0, 0);
      QDir().mkpath(QFileInfo(link).absolutePath());
      ASSERT_TRUE(QFile::link(home + QLatin1Char('/') + l.section(QLatin1Char(' '), 1), link));
    }
    QProcessEnvironment env = EnvWith(QString(), QString());
    for (const auto& [name, value] : c.Env) env.insert(name, QString(value).replace(QStringLiteral("$HOME"), home));
    const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")), {QStringLiteral("folders"), QStringLiteral("--json")},
                                    {}, env);
    if (c.Expected.isEmpty()) {
      EXPECT_EQ(r.ExitCode, 1);
      // Every usual place is named, so a user sees where to put mail or a profile.
      for (const QString& place :
           {QStringLiteral("$MAILDIR (not set)"), home + QStringLiteral("/Maildir"),
            home + QStringLiteral("/.thunderbird/profiles.ini"),
            home + QStringLiteral("/snap/thunderbird/common/.thunderbird/profiles.ini"),
            home + QStringLiteral("/.var/app/org.mozilla.Thunderbird/.thunderbird/profiles.ini"),
            home + QStringLiteral("/.local/share/evolution/mail/local"), home + QStringLiteral("/.local/share/local-mail"),
            home + QStringLiteral("/spool/mail"), QStringLiteral("Name a store by its path (twk folders --store PATH)"),
            home + QStringLiteral("/config/Quendal-Software/TWKtools.conf).")})
        EXPECT_TRUE(r.Stderr.contains(place.toUtf8())) << place.toStdString() << "\n" << r.Stderr.toStdString();
      continue;
    }
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    EXPECT_EQ(StoreTops(r.Stdout), c.Expected) << r.Stdout.toStdString();
  }
}

// A mail server named by its URL: no profile, the password as a profile's
// passcmd gives it.
TEST(TwkFolders, AServerByItsUrl) {
  TIsolatedUser user;
  TScratchDir dir;
  MakeMaildir(dir.Path() + QStringLiteral("/served"), R"({"layout": "nested", "folders": {"INBOX": 1, "INBOX/Sub": 1}})");
  TDovecot server(dir.Path() + QStringLiteral("/served"));
  ASSERT_TRUE(server.Started()) << server.Error().toStdString();
  const QString url = QStringLiteral("imap://tester@127.0.0.1:%1").arg(server.Port());
  QProcessEnvironment env = EnvWith(QStringLiteral("TWK_PASSCMD"), QStringLiteral("echo ") + TDovecot::kPassword);
  const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")),
                                  {QStringLiteral("folders"), QStringLiteral("--json"), QStringLiteral("--store"), url}, {}, env);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  QStringList paths;
  for (const QJsonValue& v : QJsonDocument::fromJson(r.Stdout).array()) {
    EXPECT_EQ(v[QStringLiteral("kind")].toString(), QStringLiteral("imap"));
    paths << v[QStringLiteral("path")].toString() + QLatin1Char(' ') + QString::number(v[QStringLiteral("items")].toInt());
  }
  EXPECT_TRUE(paths.contains(QStringLiteral("\\\\tester@127.0.0.1\\Inbox 1"))) << paths.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(paths.contains(QStringLiteral("\\\\tester@127.0.0.1\\Inbox\\Sub 1"))) << paths.join(QLatin1Char('|')).toStdString();

  const struct {
    QString Store;
    QString PassCmd;
    const char* Err;
  } errors[] = {
      {QStringLiteral("imap://127.0.0.1:%1").arg(server.Port()), QStringLiteral("echo x"), "no user before \"@\""},
      {QStringLiteral("imap://tester:secret@127.0.0.1:%1").arg(server.Port()), QString(),
       "a password never stands in the URL; use TWK_PASSCMD or the desktop keyring"},
      {url, QStringLiteral("echo wrong"), "The mail server of the mail store \"tester@127.0.0.1\" (127.0.0.1) refused the login of tester"},
      {url, QString(), "No password for the mail store \"tester@127.0.0.1\""},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.Store.toStdString());
    const TRunResult bad = RunProgram(BinPath(QStringLiteral("twk")), {QStringLiteral("folders"), QStringLiteral("--store"), e.Store},
                                      {}, e.PassCmd.isEmpty() ? EnvWith({}, {}) : EnvWith(QStringLiteral("TWK_PASSCMD"), e.PassCmd));
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_TRUE(bad.Stdout.isEmpty());
    EXPECT_TRUE(bad.Stderr.contains(e.Err)) << bad.Stderr.toStdString();
  }
}

TEST(TwkFolders, HelpAndErrors) {
  TIsolatedUser user;
  const QString twk = BinPath(QStringLiteral("twk"));
  const TRunResult help = RunProgram(twk, {QStringLiteral("folders"), QStringLiteral("--help")});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_TRUE(help.Stdout.contains("Usage: twk folders [--json]"));

  const TRunResult usage = RunProgram(twk, {QStringLiteral("folders"), QStringLiteral("--xml")});
  EXPECT_EQ(usage.ExitCode, 1);
  EXPECT_TRUE(usage.Stderr.contains("unexpected argument '--xml'")) << usage.Stderr.toStdString();

  const TRunResult none = RunProgram(twk, {QStringLiteral("folders")}, {}, EnvWith(QString(), QString()));
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_TRUE(none.Stderr.startsWith("No mail store found; looked at: TWK_PROFILE (not set)")) << none.Stderr.toStdString();
  EXPECT_TRUE(none.Stderr.contains((user.Home() + QStringLiteral("/Maildir")).toUtf8()));
}

}  // namespace
