/*
 * Builds and checks file names and paths for exports: it trims, drops characters no name may hold,
 * turns "\"-separated mask paths into "/" paths, fits each component within 255 UTF-8 bytes and
 * finds a free "-N" name through a caller's taken-test. UniqueFileName fits the path once, then
 * asks DashNumberCandidate for n = 1, 2, ... until taken says no; MakeUniqueFileName also makes
 * the directory. The rest sets file times, finds a private temporary directory and the program's
 * directory, and copies a file by writing it under TFileBeside's temporary name and committing it
 * with Keep or Replace.
 */
#include "core/FilenameTools.h"

#include "core/Exception.h"
#include "core/FileBeside.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Limit per path component, counted in UTF-8 bytes, not characters.
constexpr int kMaxComponentBytes = 255;

// Every code unit up to 32 (space and all C0 controls) is trimmed, not only whitespace.
bool IsTrimmed(QChar c) { return c.unicode() <= 32; }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// The join rule with the given separator; the name is taken as it is.
QString JoinWith(const QString& dir, const QString& name, const QString& sep) {
  // Example: dir " a/ " and name " //b" give " a/" + "/b" = " a//b": only one leading separator of
  // the name is removed.
  return EnsureTrailing(TrimRightStr(dir), sep) + RemoveLeading(TrimLeftStr(name), sep);
}

QString JoinNative(const QString& dir, const QString& name) { return JoinWith(dir, name, QStringLiteral("/")); }

// A "/" in a "\"-separated name is a name character Linux cannot hold.
QString MaskPathToNative(const QString& name) {
  QString r = name;
  r.remove(QLatin1Char('/'));
  // The join trims the start again: what the slashes hid ("/\x0f/..") is
  // trimmed before the components are checked.
  r = TrimLeftStr(r);
  // Example: "x\..\y" splits to x, .., y and joins as "x/none/y".
  QStringList parts = r.split(QLatin1Char('\\'));
  // A folder named "/../" loses its slashes here: no component may then
  // name the directory itself or its parent.
  for (QString& part : parts)
    if (part == u"." || part == u"..") part = QStringLiteral("none");
  return parts.join(QLatin1Char('/'));
}

// C0 controls, DEL and the C1 range 127–159.
bool IsControlChar(char16_t c) { return c < 32 || (c >= 127 && c <= 159); }

bool IsForbiddenChar(char16_t c) {
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// A lone surrogate passed in as a code point counts as 3 bytes.
int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

int Utf8Length(const QString& s) { return int(s.toUtf8().size()); }

// The longest prefix of s, on code-point boundaries, of at most `budget`
// bytes in UTF-8.
QString CutToBytes(const QString& s, int budget) {
  // Example: "aéé" with budget 4 keeps "a" (1) and "é" (3 so far); the next "é" would make 5, so
  // "aé" is returned. A surrogate pair is kept or dropped whole.
  int used = 0;
  qsizetype i = 0;
  while (i < s.size()) {
    const bool pair = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
    const char32_t cp = pair ? QChar::surrogateToUcs4(s[i], s[i + 1]) : s[i].unicode();
    const int len = Utf8Length(cp);
    if (used + len > budget) break;
    used += len;
    i += pair ? 2 : 1;
  }
  return s.left(i);
}

// Extension from the last "." on (with the dot); empty when there is none.
QString ExtensionOf(const QString& fileName) {
  // Example: "archive.tar.gz" gives ".gz", ".hidden" gives the whole name, "readme" gives an empty
  // string.
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : fileName.mid(dot);
}

// Anything but a directory occupies the name (a dangling link or a fifo as
// well: writing through them would not create the file we mean).
bool NameTaken(const QString& path) {
  struct stat st;
  return ::lstat(Native(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

[[noreturn]] void RaiseOSError(int code, const QString& what) { throw EOSError::FromErrno(code, what); }

// Owns one descriptor and closes it on destruction unless Release has handed it out.
class TFd {
public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

private:
  int FFd;
};

void CopyContent(int in, int out, const QString& source, const QString& dest) {
  // Copies in 64 KiB blocks, retrying reads and writes cut by EINTR and going on after short
  // writes; a read of 0 ends the copy.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseLastOSError(source);
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) RaiseLastOSError(dest);
      done += w;
    }
  }
}

}  // namespace

QString TrimStr(const QString& s) { return TrimLeftStr(TrimRightStr(s)); }

QString TrimLeftStr(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return s.mid(i);
}

QString TrimRightStr(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return s.left(n);
}

QString EnsureTrailing(const QString& text, const QString& suffix) {
  // An empty suffix leaves text as it is; an empty text gets the suffix, so "" becomes "/".
  if (suffix.isEmpty() || (!text.isEmpty() && text.endsWith(suffix))) return text;
  return text + suffix;
}

QString RemoveLeading(const QString& text, const QString& prefix) {
  return !prefix.isEmpty() && text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString JoinPath(const QString& dir, const QString& name) {
  return JoinNative(dir, MaskPathToNative(name));
}

QString JoinMaskPath(const QString& dir, const QString& name) { return JoinWith(dir, name, QStringLiteral("\\")); }

QString EncloseInBackslashes(const QString& text) {
  const QString bs = QStringLiteral("\\");
  // Example: " a " becomes "\a\"; an empty or all-blank text becomes a single "\".
  QString s = EnsureTrailing(TrimStr(text), bs);
  if (!s.startsWith(bs)) s.prepend(bs);
  return s;
}

void TrimBackslashes(QString& s) {
  s = TrimStr(s);
  // Strips every leading and trailing backslash: "\\a\b\" becomes "a\b".
  qsizetype b = 0, e = s.size();
  while (b < e && s[b] == QLatin1Char('\\')) ++b;
  while (e > b && s[e - 1] == QLatin1Char('\\')) --e;
  s = s.mid(b, e - b);
}

QString RemoveInvalidFileNameChars(const QString& s) {
  QString r;
  r.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c.isSurrogate()) {
      // A pair passes as one character; a lone half is no character at all
      // and must not carry the unit after it past the cleaning.
      if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        r += c;
        r += s[++i];
      }
      continue;
    }
    if (IsControlChar(c.unicode()) || IsForbiddenChar(c.unicode())) continue;
    r += c;
  }
  return r;
}

QString MakeValidFileName(const QString& s) {
  QString r = RemoveInvalidFileNameChars(s);
  // Repeats until nothing changes, because dropping dots can uncover blanks: "x . " trims to "x
  // .", loses its dot to "x ", and the next round trims it to "x".
  for (;;) {
    QString t = TrimStr(r);
    qsizetype b = 0, e = t.size();
    while (b < e && t[b] == QLatin1Char('.')) ++b;
    while (e > b && t[e - 1] == QLatin1Char('.')) --e;
    t = t.mid(b, e - b);
    if (t == r) return r;
    r = t;
  }
}

QString MakeValidFileNameDef(const QString& s, const QString& defaultName) {
  const QString r = MakeValidFileName(s);
  return r.isEmpty() ? defaultName : r;
}

QString AttachmentFileNameDef(const QString& fileName) {
  const QString untitled = QStringLiteral("Untitled Attachment");
  // A name that was only an extension, like ".pdf", is "pdf" after the dots go; it becomes
  // "Untitled Attachment.pdf". ".tar.gz" stays "tar.gz" because a dot remains.
  const QString cleaned = TrimStr(RemoveInvalidFileNameChars(fileName));
  const QString valid = MakeValidFileName(cleaned);
  if (cleaned.startsWith(QLatin1Char('.')) && !valid.isEmpty() && !valid.contains(QLatin1Char('.')))
    return untitled + QLatin1Char('.') + valid;
  return valid.isEmpty() ? untitled : valid;
}

QString FitFileNameComponent(const QString& name, const QString& tag) {
  QString ext = ExtensionOf(name);
  QString base = name.left(name.size() - ext.size());
  // The tag goes before the extension: "report.pdf" with "-2" gives "report-2.pdf".
  if (Utf8Length(name) + Utf8Length(tag) <= kMaxComponentBytes) return base + tag + ext;
  // Example: a 300-byte ASCII base with ".pdf" and tag "-2" leaves 249 bytes of base, so the
  // result is exactly 255 bytes.
  int budget = kMaxComponentBytes - Utf8Length(tag) - Utf8Length(ext);
  if (budget < 1) {
    // An "extension" that leaves no room is no extension worth keeping.
    base = name;
    ext.clear();
    budget = kMaxComponentBytes - Utf8Length(tag);
  }
  return CutToBytes(base, budget) + tag + ext;
}

void MakeUniqueFileName(QString& path, bool unique) {
  MakeUniqueFileName(path, unique ? std::function<bool(const QString&)>(NameTaken)
                                  : std::function<bool(const QString&)>([](const QString&) { return false; }));
}

bool FileNameTaken(const QString& path) { return NameTaken(path); }

void MakeUniqueFileName(QString& path, const std::function<bool(const QString&)>& taken) {
  path = UniqueFileName(path, taken);
  // A path with no "/" has no directory part and is refused.
  const QString directory = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (directory.isEmpty()) throw Exception(QStringLiteral("Unable to create directory"));
  // Not reported here: the caller's write into it fails with its own error.
  QDir().mkpath(directory);
}

QString FitPathComponents(const QString& path) {
  // Empty parts from a leading "/" or a doubled "/" stay empty, so an absolute path stays
  // absolute.
  QStringList parts = path.split(QLatin1Char('/'));
  for (QString& part : parts)
    if (!part.isEmpty()) part = FitFileNameComponent(part);
  return parts.join(QLatin1Char('/'));
}

QString DashNumberCandidate(const QString& fittedPath, qint64 n) {
  // n of 1 or less is the path unchanged; from 2 on the tag goes into the last component only:
  // "d/b.txt" with n 3 gives "d/b-3.txt", fitted again to 255 bytes.
  if (n < 2) return fittedPath;
  const qsizetype slash = fittedPath.lastIndexOf(QLatin1Char('/'));
  return JoinNative(fittedPath.left(slash + 1),
                    FitFileNameComponent(fittedPath.mid(slash + 1), QStringLiteral("-%1").arg(n)));
}

QString UniqueFileName(QString path, const std::function<bool(const QString&)>& taken) {
  path = FitPathComponents(path);
  // No upper bound: the loop ends only when taken reports a candidate free.
  for (qint64 n = 1;; ++n) {
    const QString candidate = DashNumberCandidate(path, n);
    if (!taken(candidate)) return candidate;
  }
}

void SetFileDateTime(const QString& fileName, TDateTime dateTime) {
  const TDateTimeParts p = DecodeDateTime(dateTime);
  // Years outside 1980–2107 and local times that do not exist leave the file untouched; seconds
  // are rounded down to even, so 13 becomes 12.
  if (p.Year < 1980 || p.Year > 2107) return;
  const QDateTime local(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second & ~1), Qt::LocalTime);
  if (!local.isValid()) return;
  // Only a file we may write gets a new time; nothing is reported.
  const QByteArray native = Native(fileName);
  if (::access(native.constData(), W_OK) != 0) return;
  struct timespec times[2];
  // The access time is left as it is; only the modification time is set.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(local.toSecsSinceEpoch());
  times[1].tv_nsec = 0;
  (void)::utimensat(AT_FDCWD, native.constData(), times, 0);
}

void EnsurePrivateDirectory(const QString& path) {
  const QByteArray p = Native(path);
  // An existing path is accepted, then checked with lstat, so a symbolic link is refused as not a
  // directory even when it points at one.
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) RaiseLastOSError(path);
  struct stat st;
  if (::lstat(p.constData(), &st) != 0) RaiseLastOSError(path);
  if (!S_ISDIR(st.st_mode)) throw EOSError(ENOTDIR, QStringLiteral("%1: not a directory").arg(path));
  if (st.st_uid != ::getuid()) throw EOSError(EPERM, QStringLiteral("%1: owned by another user").arg(path));
  // Any group or other permission bit makes the directory unfit.
  if ((st.st_mode & 077) != 0)
    throw EOSError(EACCES, QStringLiteral("%1: accessible by other users").arg(path));
}

QString GetTempDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime directory is used only when absolute, a directory, owned by this user and writable
  // and searchable; otherwise a per-user directory under /tmp is made or checked.
  if (runtime.startsWith(QLatin1Char('/'))) {
    struct stat st;
    const QByteArray r = Native(runtime);
    if (::stat(r.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        ::access(r.constData(), W_OK | X_OK) == 0)
      return EnsureTrailing(runtime, QStringLiteral("/"));
  }
  const QString dir = QStringLiteral("/tmp/tarnwick-%1").arg(::getuid());
  EnsurePrivateDirectory(dir);
  return dir + QLatin1Char('/');
}

QString GetModuleDirectory() {
  char* real = ::realpath("/proc/self/exe", nullptr);
  if (!real) RaiseLastOSError(QStringLiteral("/proc/self/exe"));
  const QString path = QFile::decodeName(real);
  std::free(real);
  // The directory keeps its trailing "/".
  return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CreateTempFileName(const QString& dir) {
  QByteArray name = Native(JoinNative(dir, QStringLiteral("twkXXXXXX")));
  // mkstemp fills in the XXXXXX and creates the file empty; it is closed and left on disk, and
  // only its name is returned.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) RaiseLastOSError(dir);
  ::close(fd);
  return QFile::decodeName(name);
}

void CopyFileOrRaise(const QString& source, const QString& dest, bool overwrite) {
  TFd in(::open(Native(source).constData(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) RaiseLastOSError(source);
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) RaiseLastOSError(source);
  if (S_ISDIR(st.st_mode)) RaiseOSError(EISDIR, source);
  // Without overwrite a taken name is refused before any copying; the Keep commit checks again, so
  // a file that appeared in between still raises EEXIST.
  if (!overwrite && NameTaken(dest)) RaiseOSError(EEXIST, dest);

  TFileBeside beside(dest);
  TFd out(beside.Create(st.st_mode & 07777, dest));
  CopyContent(in.Get(), out.Get(), source, dest);
  // Permission bits are set again explicitly after the copy, and access and modification times are
  // copied from the source.
  if (::fchmod(out.Get(), st.st_mode & 07777) != 0) RaiseLastOSError(dest);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.Get(), times) != 0) RaiseLastOSError(dest);
  // close is checked because a write error can first be reported there.
  if (::close(out.Release()) != 0) RaiseLastOSError(dest);
  if (!beside.Commit(dest, TSyncRule::None, overwrite ? TExistRule::Replace : TExistRule::Keep))
    RaiseOSError(EEXIST, dest);
}
