/*
 * Decides which mail stores a session opens and reads their settings, throwing EComError with
 * MAPI_E_LOGON_FAILED on any input it cannot use. LoadProfile tries four sources in order: one
 * store or IMAP URL in TWK_STORE, the profile file named by TWK_PROFILE, the config file, and
 * finally the stores found in their usual places. The first source that exists decides alone.
 * ReadProfileFile parses a line-based "key = value" format into [store] sections, then checks each
 * store, with IMAP stores completed by CheckImapStore. StoreTypeOf tells a store's kind by its
 * content, both for a named store and when probing the usual places.
 */
#include "twktools/session/Profile.h"

#include "twktools/TWKerrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace twksession {

namespace {

// Every failure here ends the logon, so the message must say which file, line or store is at
// fault.
[[noreturn]] void Fail(const QString& message) { throw EComError(MAPI_E_LOGON_FAILED, message); }

// Strips every code unit at or below 32 from both ends, which includes the '\r' of CRLF files. For
// example " key = a\r" gives "key = a", and an all-blank string gives an empty one.
QString Trimmed(const QString& s) {
  qsizetype a = 0, b = s.size();
  while (a < b && s[a].unicode() <= 32) ++a;
  while (b > a && s[b - 1].unicode() <= 32) --b;
  return s.mid(a, b - a);
}

QString HomeDir() { return QDir::homePath(); }

// Only "~" alone or "~/..." expands; for example "~/mail" becomes home + "/mail". "~user/x" comes
// back unchanged, and callers then treat it as relative.
QString ExpandHome(const QString& path) {
  if (path == QStringLiteral("~")) return HomeDir();
  if (path.startsWith(QStringLiteral("~/"))) return HomeDir() + path.mid(1);
  return path;
}

// Matching ignores case. Any other word returns false and leaves out untouched, so the caller can
// name the bad line.
bool ParseBool(const QString& value, bool& out) {
  const QString v = value.toLower();
  if (v == QStringLiteral("yes") || v == QStringLiteral("true") || v == QStringLiteral("1")) return out = true, true;
  if (v == QStringLiteral("no") || v == QStringLiteral("false") || v == QStringLiteral("0")) return out = false, true;
  return false;
}

// A relative XDG_CONFIG_HOME is ignored like an unset one.
QString ConfigPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = HomeDir() + QStringLiteral("/.config");
  return base + QStringLiteral("/Quendal-Software/TWKtools.conf");
}

// A profile of one default store, whose Source is the same path.
TProfile SingleStore(const QString& path, TStoreType type = TStoreType::Maildir) {
  TProfile p;
  p.Source = path;
  TStoreConfig s;
  s.Type = type;
  s.Path = path;
  s.IsDefault = true;
  p.Stores.push_back(s);
  return p;
}

bool IsLocalHost(const QString& host) {
  const QString h = host.toLower();
  return h == QStringLiteral("localhost") || h == QStringLiteral("::1") || h.startsWith(QStringLiteral("127."));
}

// An IMAP store: `user` is the login name there; the port follows the security.
void CheckImapStore(const QString& path, int number, TStoreConfig& s) {
  // Messages name the profile and the store's 1-based number in file order.
  auto fail = [&](const QString& what) { Fail(QStringLiteral("Profile \"%1\": store %2 %3").arg(path).arg(number).arg(what)); };
  if (s.Host.isEmpty()) fail(QStringLiteral("has type imap but no host"));
  if (s.UserName.isEmpty()) fail(QStringLiteral("has type imap but no user"));
  if (!s.Path.isEmpty()) fail(QStringLiteral("has type imap and a path (a server store has no directory)"));
  // Without TLS the password crosses the network in clear text.
  if (s.Security == TSecurity::None && !IsLocalHost(s.Host))
    fail(QStringLiteral("has security none for the host %1 (allowed only for localhost)").arg(s.Host));
  // The profile's `user` becomes the login and UserName is left empty, so CurrentUser on such a
  // store falls back to the account's name.
  s.Login = s.UserName;
  s.UserName.clear();
  // Port 0 means no port key was given, since ReadProfileFile rejects 0. TLS gets 993, while
  // StartTls and None get 143.
  if (s.Port == 0) s.Port = s.Security == TSecurity::Tls ? 993 : 143;
  if (s.DisplayName.isEmpty()) s.DisplayName = s.Login + QLatin1Char('@') + s.Host;
}

}  // namespace

// Settings apply to the most recent [store] section. Keys ignore case, values keep it, and a
// repeated key overwrites the earlier value.
TProfile ReadProfileFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) Fail(QStringLiteral("Cannot read the profile \"%1\": %2").arg(path, f.errorString()));
  TProfile p;
  p.Source = path;
  const QString baseDir = QFileInfo(path).absolutePath();
  // Lines are split on '\n' only; Trimmed removes the '\r' left by CRLF endings.
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  // Points into p.Stores. It is re-taken from back() right after each emplace_back, because
  // growing the vector may move the elements.
  TStoreConfig* current = nullptr;
  auto lineError = [&](int no, const QString& what) {
    Fail(QStringLiteral("Profile \"%1\", line %2: %3").arg(path).arg(no).arg(what));
  };
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = Trimmed(lines[i]);
    // A comment must start the line: in "name = Work # old" the value is "Work # old".
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // The whole trimmed line is compared, ignoring case: "[Store]" is accepted, but "[store] x"
      // fails.
      if (line.compare(QStringLiteral("[store]"), Qt::CaseInsensitive) != 0)
        lineError(i + 1, QStringLiteral("unknown section %1 (only [store] is known)").arg(line));
      p.Stores.emplace_back();
      current = &p.Stores.back();
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq is -1 without '=' and 0 for an empty key. Only the first '=' splits, so "passcmd = pass
    // show a=b" keeps "pass show a=b" as the value.
    if (eq <= 0) lineError(i + 1, QStringLiteral("expected \"key = value\""));
    // Checked after the format, so a malformed line before any section is reported as malformed.
    if (!current) lineError(i + 1, QStringLiteral("a setting before the first [store]"));
    const QString key = Trimmed(line.left(eq)).toLower();
    const QString value = Trimmed(line.mid(eq + 1));
    if (key == QStringLiteral("path")) {
      const QString expanded = ExpandHome(value);
      // A relative path is resolved against the profile file's directory, not the working
      // directory: "path = mail" in /etc/twk.conf gives /etc/mail.
      current->Path = QDir::isAbsolutePath(expanded) ? expanded : QDir(baseDir).filePath(expanded);
    } else if (key == QStringLiteral("name")) {
      current->DisplayName = value;
    } else if (key == QStringLiteral("user")) {
      current->UserName = value;
    } else if (key == QStringLiteral("address")) {
      current->Address = value;
    } else if (key == QStringLiteral("default")) {
      // Only the words ParseBool accepts are allowed.
      if (!ParseBool(value, current->IsDefault)) lineError(i + 1, QStringLiteral("default must be yes or no"));
    } else if (key == QStringLiteral("type")) {
      // Type names ignore case. A store without a type key stays a maildir.
      if (value.compare(QStringLiteral("maildir"), Qt::CaseInsensitive) == 0)
        current->Type = TStoreType::Maildir;
      else if (value.compare(QStringLiteral("imap"), Qt::CaseInsensitive) == 0)
        current->Type = TStoreType::Imap;
      else if (value.compare(QStringLiteral("mbox"), Qt::CaseInsensitive) == 0)
        current->Type = TStoreType::Mbox;
      else if (value.compare(QStringLiteral("pst"), Qt::CaseInsensitive) == 0)
        current->Type = TStoreType::Pst;
      else
        lineError(i + 1, QStringLiteral("type must be maildir, imap, mbox or pst"));
    } else if (key == QStringLiteral("host")) {
      current->Host = value;
    } else if (key == QStringLiteral("port")) {
      bool ok = false;
      // toInt fails on trailing text such as "993x". Rejecting 0 here keeps 0 meaning "not given"
      // for CheckImapStore.
      current->Port = value.toInt(&ok);
      if (!ok || current->Port < 1 || current->Port > 65535) lineError(i + 1, QStringLiteral("port must be 1 to 65535"));
    } else if (key == QStringLiteral("security")) {
      const QString v = value.toLower();
      if (v == QStringLiteral("tls"))
        current->Security = TSecurity::Tls;
      else if (v == QStringLiteral("starttls"))
        current->Security = TSecurity::StartTls;
      else if (v == QStringLiteral("none"))
        current->Security = TSecurity::None;
      else
        lineError(i + 1, QStringLiteral("security must be tls, starttls or none"));
    } else if (key == QStringLiteral("passcmd")) {
      // The command is only stored here, not run.
      current->PassCmd = value;
    } else if (key == QStringLiteral("cafile")) {
      const QString expanded = ExpandHome(value);
      // Resolved like path, against the profile's directory.
      current->CaFile = QDir::isAbsolutePath(expanded) ? expanded : QDir(baseDir).filePath(expanded);
    } else if (key == QStringLiteral("password") || key == QStringLiteral("pass")) {
      // Profiles are read by anyone who can read the user's files.
      lineError(i + 1, QStringLiteral("a password never stands in the profile; use passcmd or the desktop keyring"));
    } else {
      // Unknown keys fail, so a misspelt key cannot be silently ignored.
      lineError(i + 1, QStringLiteral("unknown key \"%1\"").arg(key));
    }
  }
  // Stores are checked only after every line is read, because a store's keys may come in any
  // order.
  if (p.Stores.empty()) Fail(QStringLiteral("Profile \"%1\" names no [store]").arg(path));
  int defaults = 0;
  for (size_t i = 0; i < p.Stores.size(); ++i) {
    TStoreConfig& s = p.Stores[i];
    // IMAP stores are checked and completed in place; every other kind needs a path.
    if (s.Type == TStoreType::Imap)
      CheckImapStore(path, int(i + 1), s);
    else if (s.Path.isEmpty())
      Fail(QStringLiteral("Profile \"%1\": store %2 has no path").arg(path).arg(i + 1));
    defaults += s.IsDefault ? 1 : 0;
  }
  if (defaults > 1) Fail(QStringLiteral("Profile \"%1\" names more than one default store").arg(path));
  // With no store marked default, the first becomes the default, so exactly one is default on
  // return.
  if (defaults == 0) p.Stores.front().IsDefault = true;
  return p;
}

// Only a file is opened, so for a directory this never throws.
TStoreType StoreTypeOf(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir()) {
    // A maildir at the top or one level down (Maildir++ ".Sub", nested "Inbox").
    auto isMaildir = [](const QDir& d) { return d.exists(QStringLiteral("cur")) && d.exists(QStringLiteral("new")); };
    const QDir d(path);
    if (isMaildir(d)) return TStoreType::Maildir;
    // QDir::Hidden lets Maildir++ ".Sub" directories count. A directory with no maildir on either
    // level, such as a Thunderbird profile, is taken as mbox.
    for (const QString& sub : d.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
      if (isMaildir(QDir(d.filePath(sub)))) return TStoreType::Maildir;
    return TStoreType::Mbox;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) Fail(QStringLiteral("Cannot read the store \"%1\": %2").arg(path, f.errorString()));
  // Reads at most five bytes; an empty file is an empty mbox.
  const QByteArray head = f.read(5);
  if (head.isEmpty() || head == "From ") return TStoreType::Mbox;
  // Only the first four bytes are compared.
  if (head.startsWith("!BDN")) return TStoreType::Pst;
  Fail(QStringLiteral("\"%1\" is no mail store: neither a maildir (cur/ and new/), an mbox file (a \"From \" line) nor an Outlook data file (.pst/.ost)").arg(path));
}

namespace {

// Same rule as ConfigPath: an unset or relative XDG_DATA_HOME is ignored.
QString DataHome() {
  const QString base = qEnvironmentVariable("XDG_DATA_HOME");
  return !base.isEmpty() && QDir::isAbsolutePath(base) ? base : HomeDir() + QStringLiteral("/.local/share");
}

// The profile directories profiles.ini names, in its order ([ProfileN]
// sections; Path relative to the file unless IsRelative=0). Read by hand:
// a directory name may hold characters an ini reader would take apart.
QStringList ThunderbirdProfiles(const QString& base) {
  QFile f(base + QStringLiteral("/profiles.ini"));
  // A missing or unreadable profiles.ini yields no profiles.
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  QString path;
  bool inProfile = false, relative = true;
  // Emits the pending profile at each new section and at the end. It then resets relative to true,
  // so one section's IsRelative does not leak into the next.
  auto finish = [&] {
    if (inProfile && !path.isEmpty()) out << (relative ? QDir(base).filePath(path) : path);
    path.clear();
    relative = true;
  };
  for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    const QString line = Trimmed(raw);
    if (line.startsWith(QLatin1Char('['))) {
      finish();
      // A prefix match, so [Profile0], [Profile1] and so on count. Paths in other sections are
      // skipped.
      inProfile = line.startsWith(QStringLiteral("[Profile"), Qt::CaseInsensitive);
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (!inProfile || eq <= 0) continue;
    const QString key = Trimmed(line.left(eq));
    const QString value = Trimmed(line.mid(eq + 1));
    if (key.compare(QStringLiteral("Path"), Qt::CaseInsensitive) == 0) path = value;
    else if (key.compare(QStringLiteral("IsRelative"), Qt::CaseInsensitive) == 0) relative = value != QStringLiteral("0");
  }
  finish();
  return out;
}

// The stores a user of this machine already has, when no profile says
// which: the maildir ($MAILDIR, else ~/Maildir), each Thunderbird profile
// (the usual, snap and flatpak places), Evolution's and KMail's local
// maildirs, the mail spool ($MAIL, else /var/mail/$USER). The first found
// is the default; tried names each place that held none.
std::vector<TStoreConfig> FoundStores(QStringList& tried) {
  std::vector<TStoreConfig> found;
  QStringList seen;
  auto add = [&](const QString& path, TStoreType type, const QString& name) {
    // Every path passed here exists, so canonicalFilePath resolves links to the same text for the
    // same store.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (seen.contains(canonical)) return;  // one store reached by two names (a link)
    seen << canonical;
    TStoreConfig s;
    s.Type = type;
    s.Path = QFileInfo(path).absoluteFilePath();
    s.DisplayName = name;
    found.push_back(s);
  };
  const QString home = HomeDir();

  const QString maildir = qEnvironmentVariable("MAILDIR");
  // A usable $MAILDIR wins, and ~/Maildir is then not looked at.
  if (!maildir.isEmpty() && QFileInfo(maildir).isDir()) {
    add(maildir, TStoreType::Maildir, QString());
  } else {
    tried << (maildir.isEmpty() ? QStringLiteral("$MAILDIR (not set)") : QStringLiteral("$MAILDIR (%1)").arg(maildir));
    if (QFileInfo(home + QStringLiteral("/Maildir")).isDir())
      add(home + QStringLiteral("/Maildir"), TStoreType::Maildir, QString());
    else
      tried << home + QStringLiteral("/Maildir");
  }

  for (const QString& place : {QStringLiteral("/.thunderbird"), QStringLiteral("/snap/thunderbird/common/.thunderbird"),
                               QStringLiteral("/.var/app/org.mozilla.Thunderbird/.thunderbird")}) {
    const QString base = home + place;
    bool any = false;
    for (const QString& profile : ThunderbirdProfiles(base))
      if (QFileInfo(profile).isDir()) add(profile, TStoreType::Mbox, QString()), any = true;
    // Also recorded when profiles.ini lists only directories that are missing.
    if (!any) tried << base + QStringLiteral("/profiles.ini");
  }

  // Only a maildir there counts: the programs make these directories before
  // they hold any mail.
  for (const auto& [place, name] : {std::pair{QStringLiteral("/evolution/mail/local"), QStringLiteral("Evolution")},
                                    std::pair{QStringLiteral("/local-mail"), QStringLiteral("KMail")}}) {
    const QString dir = DataHome() + place;
    // StoreTypeOf on a directory only inspects entries and never throws.
    if (QFileInfo(dir).isDir() && StoreTypeOf(dir) == TStoreType::Maildir)
      add(dir, TStoreType::Maildir, name);
    else
      tried << dir;
  }

  QString spool = qEnvironmentVariable("MAIL");
  if (spool.isEmpty()) {
    const QString user = qEnvironmentVariable("USER");
    // With neither MAIL nor USER set, no spool is tried, and the place is recorded as "$MAIL (not
    // set)".
    if (!user.isEmpty()) spool = QStringLiteral("/var/mail/") + user;
  }
  // The readable check comes before StoreTypeOf, because StoreTypeOf throws on a file it cannot
  // open.
  if (!spool.isEmpty() && QFileInfo(spool).isFile() && QFileInfo(spool).isReadable() &&
      StoreTypeOf(spool) == TStoreType::Mbox)
    add(spool, TStoreType::Mbox, QString());
  else
    tried << (spool.isEmpty() ? QStringLiteral("$MAIL (not set)") : spool);

  // The order of the checks above decides the default: $MAILDIR or ~/Maildir first, the spool
  // last.
  if (!found.empty()) found.front().IsDefault = true;
  return found;
}

}  // namespace

bool IsImapUrl(const QString& text) {
  return text.startsWith(QStringLiteral("imap://"), Qt::CaseInsensitive) ||
         text.startsWith(QStringLiteral("imaps://"), Qt::CaseInsensitive);
}

namespace {

// A server store named by its URL, imap://user@host[:port]: imaps:// is TLS,
// imap:// STARTTLS, but plain to this machine itself (no network to cross,
// as security = none allows). A path after the server names folders, which
// the caller resolves. The password as for a profile's store: the command
// in TWK_PASSCMD, else the desktop keyring.
TProfile ImapUrlStore(const QString& text) {
  // StrictMode makes malformed URLs invalid rather than repaired.
  const QUrl url(text, QUrl::StrictMode);
  auto fail = [&](const QString& what) {
    Fail(QStringLiteral("\"%1\" is no server store: %2 (expected imap://user@host[:port]/FOLDER or imaps://...)")
             .arg(text, what));
  };
  if (!url.isValid()) fail(url.errorString());
  TStoreConfig s;
  s.Type = TStoreType::Imap;
  s.Host = url.host();
  s.Login = url.userName(QUrl::FullyDecoded);
  if (s.Host.isEmpty()) fail(QStringLiteral("no host"));
  if (s.Login.isEmpty()) fail(QStringLiteral("no user before \"@\""));
  // A password in the URL would stand in the shell's history and the process list.
  if (!url.password().isEmpty()) fail(QStringLiteral("a password never stands in the URL; use TWK_PASSCMD or the desktop keyring"));
  const bool tls = url.scheme().compare(QStringLiteral("imaps"), Qt::CaseInsensitive) == 0;
  s.Security = tls ? TSecurity::Tls : IsLocalHost(s.Host) ? TSecurity::None : TSecurity::StartTls;
  // port() returns the given default when the URL names no port.
  s.Port = url.port(tls ? 993 : 143);
  // May be empty, leaving the password to the desktop keyring.
  s.PassCmd = qEnvironmentVariable("TWK_PASSCMD");
  s.DisplayName = s.Login + QLatin1Char('@') + s.Host;
  s.IsDefault = true;
  TProfile p;
  p.Source = text;
  p.Stores.push_back(s);
  return p;
}

}  // namespace

QString StoreKindName(const TStoreConfig& config) {
  switch (config.Type) {
    case TStoreType::Maildir: return QStringLiteral("maildir");
    case TStoreType::Imap: return QStringLiteral("imap");
    case TStoreType::Pst: return QStringLiteral("pst");
    case TStoreType::Mbox: break;
  }
  // An mbox store whose Path holds a prefs.js file is a Thunderbird profile; for an mbox file that
  // test fails and it stays "mbox".
  return QFileInfo(config.Path + QStringLiteral("/prefs.js")).isFile() ? QStringLiteral("thunderbird")
                                                                        : QStringLiteral("mbox");
}

TProfile LoadProfile() {
  // One store named on the command line (twk folders --store), its kind told by its content.
  const QString single = qEnvironmentVariable("TWK_STORE");
  // Tested before any existence check, because a URL names no file.
  if (IsImapUrl(single)) return ImapUrlStore(single);
  if (!single.isEmpty()) {
    if (!QFileInfo::exists(single)) Fail(QStringLiteral("The store \"%1\" does not exist").arg(single));
    // A relative name is resolved once here, against the current directory.
    return SingleStore(QFileInfo(single).absoluteFilePath(), StoreTypeOf(single));
  }
  // A profile, when there is one, decides alone.
  QStringList tried;
  const QString env = qEnvironmentVariable("TWK_PROFILE");
  if (!env.isEmpty()) {
    // Named on purpose: never fall back to another store behind the user's back.
    if (!QFileInfo(env).isFile()) Fail(QStringLiteral("The profile named by TWK_PROFILE does not exist: %1").arg(env));
    return ReadProfileFile(env);
  }
  tried << QStringLiteral("TWK_PROFILE (not set)");
  const QString conf = ConfigPath();
  // A config file, once present, decides alone, like TWK_PROFILE.
  if (QFileInfo(conf).isFile()) return ReadProfileFile(conf);
  tried << conf;
  TProfile found;
  // tried now lists TWK_PROFILE, the config path and every place searched without success; the
  // failure message names them all.
  found.Stores = FoundStores(tried);
  if (found.Stores.empty())
    Fail(QStringLiteral("No mail store found; looked at: %1. Name a store by its path (twk folders --store PATH) "
                        "or list the stores in a profile (%2).")
             .arg(tried.join(QStringLiteral(", ")), conf));
  // The first found store is the default one.
  found.Source = found.Stores.front().Path;
  return found;
}

}  // namespace twksession
