// twk job dump|build and twk inbox dump|build: job files and the inbox task
// file as JSON.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "core/JobDef.h"
#include "core/JobDefJson.h"
#include "core/RDOSession.h"
#include "core/RedemptionTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace {

// What differs between the two file kinds.
struct TFileKind {
  QString Command;      // "job" or "inbox"
  QString FileWord;     // for help texts
  QString Example;      // an output file name for help texts
  // Reads the file named and returns its JSON as UTF-8 bytes.
  QByteArray (*Dump)(const QString& file);
  // Parses json and writes out; source is the name the input is known by, "<stdin>" for "-".
  void (*Build)(const QByteArray& json, const QString& source, const QString& out);
};

// The magic string that LoadFromFile returns goes into the JSON, so a dump shows which format
// version was read.
QByteArray DumpJob(const QString& file) {
  TJobDef_Manual job;
  const QString magic = job.LoadFromFile(file);
  return JobDefToJson(job, magic);
}

void BuildJob(const QByteArray& json, const QString& source, const QString& out) {
  // A "FolderPath" member needs the store: logged on at the first one only.
  std::optional<TRDOSession> session;
  // The lambda holds session by reference, so the resolver works only within this call; the first
  // folder path it resolves connects and logs on once, and later ones reuse that session.
  const TFolderPathResolver resolver = FolderPathResolver([&session]() -> IRDOSession* {
    if (!session) {
      session.emplace();
      ConnectBesideProgram(*session);
      session->Logon();
    }
    return session->Intf();
  });
  // Parsed completely before the output is touched: wrong JSON writes nothing.
  JobDefFromJson(json, source, resolver).SaveToFile(out);
}

// Same as DumpJob, for the inbox task list and its magic.
QByteArray DumpInbox(const QString& file) {
  TJobDefList_Inbox list;
  const QString magic = list.LoadFromFile(file);
  return InboxListToJson(list, magic);
}

// No resolver is passed, so building an inbox file never logs on.
void BuildInbox(const QByteArray& json, const QString& source, const QString& out) {
  InboxListFromJson(json, source).SaveToFile(out);
}

// The schema usage and its text are added only for jobs; for the inbox command %4 and %5 become
// empty.
QString Help(const TFileKind& kind) {
  const QString schema =
      kind.Command == QStringLiteral("job")
          ? QStringLiteral("       twk job schema [--json]\n")
          : QString();
  const QString schemaText =
      kind.Command == QStringLiteral("job")
          ? QStringLiteral("schema lists every JSON member of a job: its type, the values it takes, its\n"
                           "       default and what it means (--json: an array of objects with member,\n"
                           "       type, values, default, meaning). FolderPath names a folder by its\n"
                           "       path instead of FolderEntryID and FolderStoreID.\n")
          : QString();
  return QStringLiteral(
             "Usage: twk %1 dump FILE\n"
             "       twk %1 build JSONFILE -o FILE\n%4\n"
             "dump   prints the %2 FILE as JSON; \"Version\" is the format version read.\n"
             "build  writes the %2 FILE (format TWKOAD55) from JSONFILE (\"-\" reads standard\n"
             "       input). Members left out take their defaults; JSON that is wrong\n"
             "       writes nothing. Example: twk %1 build %1.json -o %3\n%5")
      .arg(kind.Command, kind.FileWord, kind.Example, schema, schemaText);
}

// Every member of a job's JSON from the members' table: as text, one block
// per member, or as a JSON array.
QString SchemaText(bool json) {
  // Rows come out in the table's order, in both forms.
  const QList<TJobSchemaMember> rows = JobSchema();
  if (json) {
    QJsonArray array;
    for (const TJobSchemaMember& r : rows) {
      QJsonObject o{{QStringLiteral("member"), r.Member},
                    {QStringLiteral("type"), r.Type},
                    {QStringLiteral("meaning"), r.Meaning}};
      // Values and default are left out when empty instead of written as an empty array or string.
      if (!r.Values.isEmpty()) o.insert(QStringLiteral("values"), QJsonArray::fromStringList(r.Values));
      if (!r.Default.isEmpty()) o.insert(QStringLiteral("default"), r.Default);
      array.append(o);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
  }
  QString text;
  for (const TJobSchemaMember& r : rows) {
    QString type = r.Type;
    if (!r.Values.isEmpty()) type += QStringLiteral(", one of ") + r.Values.join(QStringLiteral(", "));
    if (!r.Default.isEmpty()) type += QStringLiteral("; default ") + r.Default;
    // A member with type "string", values "a" and "b" and default "a" prints as its name, then "
    // string, one of a, b; default a", then "    " and its meaning.
    text += QStringLiteral("%1\n    %2\n    %3\n").arg(r.Member, type, r.Meaning);
  }
  return text;
}

// Checks for no arguments before help, so a bare "twk job" is a usage error rather than the help
// text.
int RunFileCommand(const TFileKind& kind, QStringList args) {
  if (args.isEmpty())
    throw EUsage(kind.Command == QStringLiteral("job") ? QStringLiteral("missing sub-command (dump, build or schema)")
                                                        : QStringLiteral("missing sub-command (dump or build)"));
  if (WantsHelp(args)) {
    Out(Help(kind));
    return 0;
  }
  const QString sub = args.takeFirst();
  // Only jobs have schema; for the inbox command "schema" falls through to an unknown sub-command.
  if (sub == QStringLiteral("schema") && kind.Command == QStringLiteral("job")) {
    const bool json = TakeFlag(args, {QStringLiteral("--json")});
    if (!args.isEmpty()) throw EUsage(QStringLiteral("unexpected argument '%1'").arg(args.first()));
    Out(SchemaText(json));
    return 0;
  }
  if (sub == QStringLiteral("dump")) {
    if (args.size() != 1) throw EUsage(QStringLiteral("dump takes one FILE"));
    Out(QString::fromUtf8(kind.Dump(args[0])));
    return 0;
  }
  if (sub == QStringLiteral("build")) {
    // -o and --output are the same option; without either, build is refused before any input is
    // read.
    const QString out = TakeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")});
    if (out.isEmpty()) throw EUsage(QStringLiteral("build needs -o FILE"));
    if (args.size() != 1) throw EUsage(QStringLiteral("build takes one JSONFILE (\"-\" for standard input)"));
    // source only names the input in messages; ReadInputFile is given the "-" itself.
    const QString source = args[0] == QStringLiteral("-") ? QStringLiteral("<stdin>") : args[0];
    kind.Build(ReadInputFile(args[0]), source, out);
    return 0;
  }
  // Any other word ends as a usage error naming it.
  throw EUsage(QStringLiteral("unknown sub-command '%1'").arg(sub));
}

}  // namespace

int RunJobCommand(const QStringList& args) {
  // Built on the first call and kept for later calls.
  static const TFileKind kind{QStringLiteral("job"), QStringLiteral("job file (.twc)"),
                              QStringLiteral("export.twc"), DumpJob, BuildJob};
  return RunFileCommand(kind, args);
}

int RunInboxCommand(const QStringList& args) {
  static const TFileKind kind{QStringLiteral("inbox"), QStringLiteral("inbox task file"),
                              QStringLiteral("inbox.twx"), DumpInbox, BuildInbox};
  return RunFileCommand(kind, args);
}
