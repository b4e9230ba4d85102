// twk mask check MASK [--attachment]
// twk mask preview MASK --message FILE [--folder PATH] [--relative PATH] [--attachment NAME]
// twk mask list [--message FILE [--folder PATH] [--relative PATH] [--attachment NAME]]
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "core/CheckJobDef.h"
#include "core/DateTimeUtils.h"
#include "core/EmailProcessor.h"
#include "core/MailFields.h"
#include "core/Options.h"
#include "core/RDOSession.h"
#include "core/ResolvePlaceholders.h"
#include "core/uRedemptionLoader.h"

#include <QFileInfo>

namespace {

// Printed by RunMaskCommand for any subcommand, so all three usages share one text.
const char* const kHelp =
    "Usage: twk mask check [--attachment] [--] MASK\n"
    "       twk mask preview MASK --message FILE [--folder PATH] [--relative PATH]\n"
    "                        [--attachment NAME]\n"
    "       twk mask list [--message FILE [--folder PATH] [--relative PATH]\n"
    "                     [--attachment NAME]]\n"
    "\n"
    "check prints \"valid\" and exits with 0 when MASK is a well-formed mask for\n"
    "subfolders and file names, else prints \"invalid\", and on standard error the\n"
    "mask with the column where it breaks and why, and exits with 1.\n"
    "  --attachment  admit the attachment placeholders [FE], [F], [E], [F1], [E1]\n"
    "\n"
    "preview prints what MASK resolves to for the message FILE (.eml), as a job\n"
    "run would resolve it, with \"\\\" between subfolders:\n"
    "  --message FILE    the message whose values fill the placeholders\n"
    "  --folder PATH     the Outlook folder path for [O] (its last part is [ON])\n"
    "  --relative PATH   the folder path below the job's source folder, for [OR]\n"
    "  --attachment NAME an attachment name for [FE], [F], [E], [F1], [E1]\n"
    "The own addresses come from the options; [OU] stays empty (no logon).\n"
    "\n"
    "list prints every placeholder and its meaning, tab-separated under a\n"
    "header line; with --message FILE a third column, VALUE, holds what the\n"
    "placeholder alone resolves to for that message (the options as for\n"
    "preview; the attachment placeholders take --attachment NAME, else the\n"
    "message's first attachment).\n";

// Entry of kSubcommands: the subcommand word and the function that gets the words after it.
struct TSubcommand {
  const char* Name;
  int (*Run)(const QStringList& args);
};

// Options first; "--" ends them, so a mask may begin with "-".
QStringList Positional(QStringList args, bool& attachment) {
  QStringList positional;
  attachment = false;
  // Turned off by the first "--". After that, every word is positional, even "--attachment". For
  // example, ["--attachment", "--", "-x"] sets attachment and returns ["-x"].
  bool options = true;
  for (const QString& a : args) {
    if (options && a == QStringLiteral("--")) {
      options = false;
    } else if (options && a == QStringLiteral("--attachment")) {
      attachment = true;
    } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
      throw EUsage(QStringLiteral("unknown option \"%1\"").arg(a));
    } else {
      positional << a;
    }
  }
  return positional;
}

int Check(const QStringList& args) {
  bool attachment = false;
  const QStringList positional = Positional(args, attachment);
  if (positional.size() != 1) throw EUsage(QStringLiteral("check needs exactly one MASK"));
  const QString mask = positional.first();
  // A negative At means FindMaskFault found no fault.
  const TMaskFault fault = FindMaskFault(mask, attachment);
  if (fault.At < 0) {
    Out(QStringLiteral("valid\n"));
    return 0;
  }
  // The verdict goes to standard output and the details to standard error. Returning 1 instead of
  // throwing keeps main from printing anything more.
  Out(QStringLiteral("invalid\n"));
  Err(DescribeMaskFault(mask, fault) + QLatin1Char('\n'));
  return 1;
}

// Where the values of a message come from: its file and the folder options.
struct TMessageOptions {
  QString Message, Folder, Relative, Attachment;
  // Set when --attachment appears at all, even with an empty NAME. This tells a given empty name
  // apart from no option.
  bool HasAttachment = false;
};

// Takes the message options out of args; the rest must be no option.
TMessageOptions TakeMessageOptions(QStringList& args) {
  TMessageOptions o;
  // Must be read before TakeOption removes "--attachment" from args.
  o.HasAttachment = args.contains(QStringLiteral("--attachment"));
  o.Message = TakeOption(args, {QStringLiteral("--message")});
  o.Folder = TakeOption(args, {QStringLiteral("--folder")});
  o.Relative = TakeOption(args, {QStringLiteral("--relative")});
  o.Attachment = TakeOption(args, {QStringLiteral("--attachment")});
  // Removes every "--". The words left are the positional ones, checked for stray options just
  // below.
  args.removeAll(QStringLiteral("--"));
  for (const QString& a : args)
    if (a.startsWith(QLatin1Char('-')) && a.size() > 1) throw EUsage(QStringLiteral("unknown option \"%1\"").arg(a));
  // A missing file fails here, before the options are loaded or a session is made.
  if (!o.Message.isEmpty() && !QFileInfo(o.Message).isFile())
    throw Exception(QStringLiteral("%1: no such message file").arg(o.Message));
  return o;
}

// The engine's own Prepare on one message file; fields receives the
// message's values.
void PrepareFor(const TMessageOptions& o, TResolvePlaceholders& resolver, TMailFields& fields) {
  TOptions options;
  // The options supply MeNames for the own-address placeholders.
  options.LoadFromRegistry();
  GlobalRedemptionLoader().UseComponentBesideProgram();
  TRDOSession session;
  // A fresh session, with no Logon. The message comes from its file, not from a store.
  session.ConnectTo(GlobalRedemptionLoader().new_RDOSession());
  const TwkPtr<IRDOMail> mail = session->GetMessageFromFile(o.Message);
  fields.FillFromMail(mail.get());
  // The last part of --folder is passed as well; the help text calls it [ON].
  resolver.Prepare(LogonUserName(), QString(), Now(), options.MeNames(), o.Folder, o.Relative,
                   LastPathComponent(o.Folder), fields);
}

// The engine's own Prepare and Execute on one message file.
int Preview(const QStringList& args) {
  QStringList rest = args;
  // After the message options are taken out, exactly one word, the mask, must be left.
  const TMessageOptions o = TakeMessageOptions(rest);
  if (rest.size() != 1) throw EUsage(QStringLiteral("preview needs exactly one MASK"));
  if (o.Message.isEmpty()) throw EUsage(QStringLiteral("--message FILE is missing"));
  const QString mask = rest.first();
  TResolvePlaceholders resolver;
  TMailFields fields;
  PrepareFor(o, resolver, fields);
  const QString invalid = QStringLiteral("Invalid mask: %1").arg(mask);
  // The three-argument Execute is used only when --attachment was given, even if NAME is empty.
  Out((o.HasAttachment ? resolver.Execute(mask, invalid, o.Attachment) : resolver.Execute(mask, invalid)) +
      QLatin1Char('\n'));
  return 0;
}

// Every placeholder of the placeholder table, and its value for a message.
int List(const QStringList& args) {
  QStringList rest = args;
  const TMessageOptions o = TakeMessageOptions(rest);
  if (!rest.isEmpty()) throw EUsage(QStringLiteral("unexpected argument '%1'").arg(rest.first()));
  // These options only feed values for a message, so without --message they are rejected instead
  // of being ignored.
  if (o.Message.isEmpty() && (!o.Folder.isEmpty() || !o.Relative.isEmpty() || o.HasAttachment))
    throw EUsage(QStringLiteral("--folder, --relative and --attachment need --message FILE"));
  const QList<TPlaceholderInfo> placeholders = TResolvePlaceholders::Placeholders();
  // Without a message, only the static table is printed, with no session and no options loaded.
  if (o.Message.isEmpty()) {
    QString text = QStringLiteral("PLACEHOLDER\tMEANING\n");
    for (const TPlaceholderInfo& p : placeholders) text += p.Name + QLatin1Char('\t') + p.Meaning + QLatin1Char('\n');
    Out(text);
    return 0;
  }
  TResolvePlaceholders resolver;
  TMailFields fields;
  PrepareFor(o, resolver, fields);
  // Parsed as (HasAttachment || no attachments) ? option : first name. For example, attachments
  // ["a.pdf", "b.txt"] and no --attachment give "a.pdf". A message without attachments gives the
  // option's value, which is empty when it was not given.
  const QString attachment = o.HasAttachment || fields.AttachmentNames().isEmpty() ? o.Attachment
                                                                                   : fields.AttachmentNames().first();
  QString text = QStringLiteral("PLACEHOLDER\tMEANING\tVALUE\n");
  for (const TPlaceholderInfo& p : placeholders) {
    // Each placeholder is resolved on its own, as a one-placeholder mask.
    const QString invalid = QStringLiteral("Invalid mask: %1").arg(p.Name);
    const QString value =
        p.Attachment ? resolver.Execute(p.Name, invalid, attachment) : resolver.Execute(p.Name, invalid);
    text += p.Name + QLatin1Char('\t') + p.Meaning + QLatin1Char('\t') + value + QLatin1Char('\n');
  }
  Out(text);
  return 0;
}

const TSubcommand kSubcommands[] = {
    {"check", Check},
    {"preview", Preview},
    {"list", List},
};

}  // namespace

int RunMaskCommand(const QStringList& args) {
  if (args.isEmpty()) throw EUsage(QStringLiteral("missing subcommand (check, preview or list)"));
  const QString sub = args.first();
  const QStringList rest = args.mid(1);
  // Only the words before "--" are searched for help. So "check -- --help" checks the mask
  // "--help" instead of printing help.
  const int dashes = int(rest.indexOf(QStringLiteral("--")));
  const QStringList options = dashes < 0 ? rest : rest.mid(0, dashes);
  if (sub == QStringLiteral("--help") || sub == QStringLiteral("-h") || WantsHelp(options)) {
    Out(QLatin1String(kHelp));
    return 0;
  }
  for (const TSubcommand& s : kSubcommands)
    if (sub == QLatin1String(s.Name)) return s.Run(rest);
  throw EUsage(QStringLiteral("unknown subcommand \"%1\"").arg(sub));
}
