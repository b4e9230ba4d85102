// twk convert: one message file into another format, through the store
// component's own save-as-file, so a .eml becomes an Outlook item file.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "core/EmailFormats.h"
#include "core/ExportTarget.h"
#include "core/RDOSession.h"
#include "core/WrittenFileSystems.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The formats in the order of the help.
QList<const TEmailFormatRow*> Targets() {
  // Collects pointers to the rows of EmailFormats() and orders them by ConvertPlace; std::sort is
  // not stable, so rows with equal places may come in any order.
  QList<const TEmailFormatRow*> rows;
  for (const TEmailFormatRow& row : EmailFormats()) rows << &row;
  std::sort(rows.begin(), rows.end(),
            [](const TEmailFormatRow* a, const TEmailFormatRow* b) { return a->ConvertPlace < b->ConvertPlace; });
  return rows;
}

QString Help() {
  const QList<const TEmailFormatRow*> targets = Targets();
  qsizetype width = 0;
  // The longest name sets the width, so every description starts in the same column.
  for (const TEmailFormatRow* t : targets) width = std::max(width, qsizetype(qstrlen(t->ConvertName)));
  QString formats;
  for (const TEmailFormatRow* t : targets)
    formats += QStringLiteral("  %1  %2\n")
                   .arg(QString::fromLatin1(t->ConvertName).leftJustified(width), QString::fromLatin1(t->Description));
  return QStringLiteral("Usage: twk convert INPUT --to FORMAT [-o OUTPUT] [--force]\n"
                        "\n"
                        "Converts one message file (.eml, or a file of a maildir) into FORMAT:\n") +
         formats +
         QStringLiteral("\n"
                        "-o, --output OUTPUT  the file to write; default: INPUT with the format's\n"
                        "                     extension in place of its own\n"
                        "--force              replace OUTPUT when it exists\n");
}

// Matching is exact and case-sensitive against ConvertName. The error lists every name in help
// order, separated by "|".
const TEmailFormatRow& TargetNamed(const QString& name) {
  QStringList names;
  for (const TEmailFormatRow* t : Targets()) {
    if (name == QLatin1String(t->ConvertName)) return *t;
    names << QString::fromLatin1(t->ConvertName);
  }
  throw EUsage(QStringLiteral("unknown format '%1' (one of %2)").arg(name, names.join(u'|')));
}

}  // namespace

int RunConvertCommand(const QStringList& arguments) {
  if (WantsHelp(arguments)) {
    Out(Help());
    return 0;
  }
  QStringList args = arguments;
  // Options and flags are taken out first, so that only INPUT is left in args for the checks
  // below.
  const QString to = TakeOption(args, {QStringLiteral("--to"), QStringLiteral("-t")});
  QString output = TakeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")});
  const bool force = TakeFlag(args, {QStringLiteral("--force"), QStringLiteral("-f")});
  if (to.isEmpty()) throw EUsage(QStringLiteral("--to FORMAT is missing"));
  if (args.isEmpty()) throw EUsage(QStringLiteral("INPUT is missing"));
  if (args.size() > 1) throw EUsage(QStringLiteral("unexpected argument '%1'").arg(args[1]));
  const TEmailFormatRow& target = TargetNamed(to);
  const QString input = args.first();
  const QFileInfo in(input);
  if (!in.isFile()) throw Exception(QStringLiteral("%1: no such message file").arg(input));
  // completeBaseName drops only the last suffix: "a.b.eml" becomes "a.b" plus the format's
  // extension, in the input's directory.
  if (output.isEmpty()) output = in.dir().filePath(in.completeBaseName() + QLatin1String(target.Extension));
  const QFileInfo out(output);
  // canonicalFilePath resolves links, so a link to the input is caught too; the check runs only
  // when the output exists, because a missing file has no canonical path.
  if (out.exists() && out.canonicalFilePath() == in.canonicalFilePath())
    throw Exception(QStringLiteral("%1: the output would replace the input").arg(output));
  if (out.exists() && !force)
    throw Exception(QStringLiteral("%1 exists (use --force to replace it)").arg(output));

  TRDOSession session;
  ConnectBesideProgram(session);
  // The message is read by the component from the input file; the session is connected but not
  // logged on.
  const TwkPtr<IRDOMail> mail = session->GetMessageFromFile(input);
  // Whole or not at all under its name, and on disk when the command ends.
  // Absolute: a bare name ("out.msg") has no directory part to write in.
  TExportTarget file(out.absoluteFilePath(), false);
  // SaveAs writes to whatever path TExportTarget hands it. Commit runs without a sync rule; the
  // output's directory is then synced through TWrittenFileSystems, before the path is printed.
  file.Write([&](const QString& writePath) { mail->SaveAs(writePath, target.SaveFormat); });
  file.Commit(TSyncRule::None);
  TWrittenFileSystems written;
  written.Add(QFileInfo(file.Path()).path());
  written.SyncAll();
  // The path is printed as it was typed or derived, not made absolute.
  Out(QStringLiteral("%1\n").arg(output));
  return 0;
}
