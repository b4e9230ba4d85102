/*
 * Builds paths into the build and source trees, gives tests scratch directories that vanish with
 * their object, and runs programs as child processes with a time limit. TIsolatedUser redirects
 * the home, XDG, mail and session-bus variables into its own scratch directory for its lifetime.
 * It writes them into this process's environment, so any child started while it lives inherits the
 * isolated values. Its destructor puts the saved values back and points QSettings at the real
 * config location again.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <cstdlib>

// TWK_BIN_DIR and the other two directory macros must expand to string literals, since each is
// joined with the slash at compile time: BinPath("twk") gives "<bin dir>/twk".
QString BinPath(const QString& program) { return QStringLiteral(TWK_BIN_DIR "/") + program; }
QString SourcePath(const QString& relative) { return QStringLiteral(TWK_SOURCE_DIR "/") + relative; }
QString TestToolPath(const QString& name) { return QStringLiteral(TWK_TEST_TOOLS_DIR "/") + name; }

// If the QTemporaryDir could not be created, the test using this object fails here, though
// construction still goes on.
TScratchDir::TScratchDir() { EXPECT_TRUE(FDir.isValid()); }

QString TScratchDir::File(const QString& relative) const {
  const QString path = FDir.filePath(relative);
  // Only the parent directories are created, not the file: File("a/b/c.txt") makes a and a/b and
  // returns the full path for the caller to write.
  QDir().mkpath(QFileInfo(path).absolutePath());
  return path;
}

void WriteTestFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // ASSERT_* in a void helper leaves only this function on failure; the calling test keeps
  // running, already marked failed. Truncate makes a shorter write replace a longer old file
  // completely.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

void TScratchDir::Write(const QString& relative, const QByteArray& bytes) const { WriteTestFile(File(relative), bytes); }

QByteArray TScratchDir::Read(const QString& relative) const {
  QFile f(FDir.filePath(relative));
  // A missing or unreadable file gives an empty array, the same result as an empty file.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

TIsolatedUser::TIsolatedUser() {
  const QString home = FDir.Path();
  QDir(home).mkpath(QStringLiteral("Documents"));
  QDir(home).mkpath(QStringLiteral("config"));
  QDir(home).mkpath(QStringLiteral("runtime"));
  // XDG_RUNTIME_DIR is expected to be owner-only (0700); Qt warns about a runtime directory with
  // wider permissions.
  QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QList<QPair<const char*, QString>> vars = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + QStringLiteral("/config")},
      {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
      // The real mail spool is no store of the tests.
      {"MAIL", home + QStringLiteral("/spool/mail")},
      {"XDG_CACHE_HOME", home + QStringLiteral("/cache")},
      {"XDG_STATE_HOME", home + QStringLiteral("/state")},
      {"XDG_DOCUMENTS_DIR", home + QStringLiteral("/Documents")},
      {"XDG_RUNTIME_DIR", home + QStringLiteral("/runtime")},
      // No session bus: a desktop host the developer runs must not become
      // the application object of the programs under test.
      {"DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + home + QStringLiteral("/runtime/no-bus")},
  };
  // FNames, FHad and FOld grow together, so index i of each describes the same variable. FHad
  // keeps an unset variable apart from one set to an empty value.
  for (const auto& [name, value] : vars) {
    FNames << QString::fromLatin1(name);
    FHad << qEnvironmentVariableIsSet(name);
    FOld << qgetenv(name);
    qputenv(name, value.toUtf8());
  }
  // With test mode off, QStandardPaths resolves its locations from the variables just set rather
  // than from Qt's own test paths.
  QStandardPaths::setTestModeEnabled(false);
  // Qt keeps the settings directory of its first use for the whole process;
  // point it at this user's config directory so every test starts clean.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + QStringLiteral("/config"));
}

TIsolatedUser::~TIsolatedUser() {
  // Variables that were unset before are removed, not set empty, so the environment returns to
  // what the constructor found.
  for (int i = 0; i < FNames.size(); ++i) {
    const QByteArray name = FNames[i].toLatin1();
    if (FHad[i])
      qputenv(name.constData(), FOld[i]);
    else
      qunsetenv(name.constData());
  }
  // This runs after the variables are restored, so GenericConfigLocation resolves against the real
  // XDG_CONFIG_HOME or HOME again.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString TIsolatedUser::Documents() const { return FDir.Path() + QStringLiteral("/Documents"); }

// The constructor wrote the isolated values into this process's own environment, so the system
// environment read now already carries them.
QProcessEnvironment TIsolatedUser::Environment() const { return QProcessEnvironment::systemEnvironment(); }

TRunResult RunProgram(const QString& program, const QStringList& args, const QByteArray& stdinData,
                      const QProcessEnvironment& env, int timeoutMs,
                      const std::function<void(qint64 pid)>& whileRunning) {
  TRunResult r;
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  // A program that never starts returns ExitCode -1, with Qt's error text in Stderr.
  if (!p.waitForStarted(10000)) {
    r.Stderr = p.errorString().toUtf8();
    return r;
  }
  if (!stdinData.isEmpty()) p.write(stdinData);
  // Stdin is closed even when nothing was written, so a child that reads its input sees
  // end-of-file instead of waiting until the timeout.
  p.closeWriteChannel();
  if (whileRunning) whileRunning(p.processId());
  // On timeout the child is killed and reaped. The result keeps ExitCode -1 and only "timed out"
  // in Stderr; any output the child made is not returned.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.Stderr = "timed out";
    return r;
  }
  // A crash or kill reports -1 instead of an exit code, so -1 alone does not tell a crash from a
  // start failure or a timeout.
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Stdout = p.readAllStandardOutput();
  r.Stderr = p.readAllStandardError();
  return r;
}

QString DebianPython() { return QStringLiteral("/usr/bin/python3"); }
