// twk export SOURCE [OPTIONS]: the everyday jobs in one line. The options
// become a job (the same model and JSON as a job file), which runs as
// `twk run` runs its JSON, or is printed to be kept and run later.
#include "batch/BatRun.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/JsonRun.h"
#include "core/CheckJobDef.h"
#include "core/DateTimeUtils.h"
#include "core/EmailFormats.h"
#include "core/ExportIndex.h"
#include "core/FilenameTools.h"

#include <QDate>
#include <QDir>
#include <algorithm>
#include <vector>

namespace {

// The help up to the "What to write" heading; Help adds one line per format between this and
// kHelpTail.
const char kHelpHead[] =
    "Usage: twk export SOURCE [OPTIONS]\n"
    "\n"
    "Exports the e-mails of SOURCE in one line: the options make a job, which runs\n"
    "as 'twk run' runs a job's JSON (same report, exit codes and progress).\n"
    "\n"
    "SOURCE  a mail store by its path: a maildir, an mbox file or a directory of\n"
    "        them, a Thunderbird profile, an Outlook .pst/.ost file (the kind told\n"
    "        by the content, as 'twk folders --store' tells it), optionally with a\n"
    "        folder below it after \"/\" (~/Maildir/Lists/debian, ~/archive.pst/Inbox,\n"
    "        ~/.thunderbird/x.default/Local Folders/Inbox); a mail server by its\n"
    "        URL, imap://user@host[:port]/FOLDER (imaps:// for TLS; the password\n"
    "        from the command in TWK_PASSCMD, else the desktop keyring); or a\n"
    "        folder of the profile's stores by its display path\n"
    "        (\"\\\\Maildir\\Inbox\", see 'twk folders'). A store alone is exported whole.\n"
    "\n"
    "What to write (at least one of them, or a copy or move):\n";

const char kHelpTail[] =
    "  --remote-images       with --htm or --mht: the e-mails' remote images load\n"
    "                        when a file is opened, which tells their senders;\n"
    "                        without it each is a placeholder naming its address\n"
    "                        (a job with it is saved as JSON only)\n"
    "  --pdf-original        with --pdf: the e-mail itself embedded in its PDF as\n"
    "                        NAME.eml beside its attachments (NAME the PDF's); the\n"
    "                        job is then JSON only (--print-job), no .twc\n"
    "  --attachments DIR     the attachments as files below DIR\n"
    "  --mask MASK           the subfolders below DIR (and below a copy's or move's\n"
    "                        folder), default \"[OR]\": the source's folder tree; \"\"\n"
    "                        puts every file straight into DIR\n"
    "  --name MASK           the e-mail file's name without its extension, default\n"
    "                        \"[BX50]\" (the subject); with --attachments alone the\n"
    "                        attachment file's name, default \"[FE]\"\n"
    "  --subfolders          the folders below SOURCE's folder too (a store alone:\n"
    "                        always)\n"
    "  --links               replace each saved attachment in its e-mail by a link\n"
    "                        file (.twk) to the file (needs --attachments)\n"
    "  --remove              remove each saved attachment from its e-mail (needs\n"
    "                        --attachments)\n"
    "  --copy-to FOLDER      copy the e-mails to FOLDER (a display path, or a folder\n"
    "                        of SOURCE's store by its path)\n"
    "  --move-to FOLDER      move them there\n"
    "\n"
    "Which e-mails (each pattern may use * and ?, each option may be repeated; a\n"
    "leading \"!\" excludes what matches):\n"
    "  --from PATTERN        the sender's name or address\n"
    "  --to PATTERN          a recipient's name or address\n"
    "  --subject PATTERN     the subject\n"
    "  --attachment-name PATTERN\n"
    "                        an attachment's file name (an e-mail passes when\n"
    "                        one of its attachments does; one without attachments\n"
    "                        never does); with --attachments also which\n"
    "                        attachments are saved\n"
    "  --since DATE          sent on DATE (YYYY-MM-DD) or later\n"
    "  --before DATE         sent before DATE\n"
    "  --older-than DAYS     sent more than DAYS days ago\n"
    "  --newer-than DAYS     sent today or in the DAYS days before (a daily job:\n"
    "                        --newer-than 2 --only-new)\n"
    "\n"
    "How to run:\n"
    "  --dry-run             list what would be written, one target a line (a file's\n"
    "                        path from the masks; \"copy to\" or \"move to\" and the\n"
    "                        folder), and write nothing: no file, no folder, no\n"
    "                        change to the store. A name taken on disk or by an\n"
    "                        earlier target is listed with its number (\"-2\").\n"
    "  --print-job           print the job's JSON and run nothing: saved to a file,\n"
    "                        'twk run FILE.json' runs the same job\n"
    "  --only-new            leave what an earlier run exported to the same DIR (it is\n"
    "                        on record in DIR/.tarnwick-exported) and export only what\n"
    "                        is new; the report says how many were already there\n"
    "                        (with --mbox: only the e-mails the mbox file does\n"
    "                        not hold yet are appended)\n"
    "  --quiet               no progress\n"
    "  --index               keep index.html and index.csv at the top of each DIR:\n"
    "                        one row per exported e-mail, linked to its files;\n"
    "                        from then on every run that exports there adds its\n"
    "                        rows (see 'twk index'; --print-job's job cannot carry\n"
    "                        it and says so on standard error)\n"
    "\n"
    "Masks are built from placeholders ('twk mask check', 'twk mask preview');\n"
    "a name taken gets \"-2\", \"-3\", ... appended. Examples:\n"
    "  twk export ~/Maildir --eml ~/mail-export\n"
    "  twk export \"$HOME/Takeout/All mail.mbox\" --attachments ~/atts --attachment-name '*.pdf'\n"
    "  twk export ~/Maildir/Lists/debian --htm ~/debian --mask '[EYYYY]' --since 2024-01-01\n"
    "  twk export ~/Maildir --eml ~/out --print-job > job.json && twk run job.json\n"
    "Exit code: 0 after a clean run, 1 after an error, 2 when the run completed with\n"
    "mail errors.\n";

QString Help() {
  QString text = QString::fromLatin1(kHelpHead);
  // In the order of `twk convert`'s list.
  std::vector<const TEmailFormatRow*> rows;
  for (const TEmailFormatRow& row : EmailFormats()) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a->ConvertPlace < b->ConvertPlace; });
  // The -21 pads "--NAME DIR" to 21 columns, so each description starts at column 24, like those
  // of kHelpTail. Rows with OneFilePerDirectory get a second line saying --name is unused.
  for (const TEmailFormatRow* row : rows)
    text += QString(row->OneFilePerDirectory ? QStringLiteral("  %1 the e-mails appended to one %2 file per folder\n"
                                                              "                        below DIR (--name unused)\n")
                                             : QStringLiteral("  %1 the e-mails as %2 files below DIR\n"))
                .arg(QStringLiteral("--%1 DIR").arg(QString::fromLatin1(row->ConvertName)), -21)
                .arg(QString::fromLatin1(row->Extension));
  return text + QString::fromLatin1(kHelpTail);
}

// The options that take a value, besides the formats.
const QStringList kValueOptions = {
    QStringLiteral("--attachments"), QStringLiteral("--mask"),    QStringLiteral("--name"),
    QStringLiteral("--from"),        QStringLiteral("--to"),      QStringLiteral("--subject"),
    QStringLiteral("--attachment-name"), QStringLiteral("--since"), QStringLiteral("--before"),
    QStringLiteral("--older-than"), QStringLiteral("--newer-than"),  QStringLiteral("--copy-to"), QStringLiteral("--move-to"),
};
// Parse rejects any "--" option that is in neither list and is not "--" followed by a format's
// ConvertName.
const QStringList kFlags = {QStringLiteral("--subfolders"), QStringLiteral("--links"), QStringLiteral("--remove"),
                            QStringLiteral("--dry-run"),    QStringLiteral("--print-job"), QStringLiteral("--quiet"),
                            QStringLiteral("--only-new"), QStringLiteral("--index"), QStringLiteral("--remote-images"),
                            QStringLiteral("--pdf-original")};

const TEmailFormatRow* FormatOfOption(const QString& option) {
  // A linear scan of the format table; null means the option names no format.
  for (const TEmailFormatRow& row : EmailFormats())
    if (option == QStringLiteral("--") + QString::fromLatin1(row.ConvertName)) return &row;
  return nullptr;
}

// The command line, option by option, in the order given.
struct TParsed {
  QString Source;
  QList<QPair<QString, QString>> Values;  // option, value
  QStringList Flags;

  // All gives every value of an option in the order given. Has is true for a value option given at
  // least once, or for a flag. Last makes the last of a repeated single-value option, such as
  // --mask, win.
  QStringList All(const QString& option) const {
    QStringList out;
    for (const auto& [name, value] : Values)
      if (name == option) out << value;
    return out;
  }
  bool Has(const QString& option) const { return !All(option).isEmpty() || Flags.contains(option); }
  // The last value given, or none.
  std::optional<QString> Last(const QString& option) const {
    const QStringList all = All(option);
    return all.isEmpty() ? std::nullopt : std::optional<QString>(all.last());
  }
};

// After "--" every argument is positional, so a SOURCE that starts with "-" can be given. A value
// option takes the next argument even when it looks like an option: "--from --subject" makes
// "--subject" the pattern. A lone "-" is taken as SOURCE.
TParsed Parse(const QStringList& args) {
  TParsed p;
  bool options = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    if (options && arg == QStringLiteral("--")) {
      options = false;
      continue;
    }
    if (options && arg.startsWith(QStringLiteral("--"))) {
      // "--eml=DIR" as well as "--eml DIR".
      std::optional<QString> value;
      // Splits only when the "=" comes after at least one character of the name. For example,
      // "--eml=/out=x" gives the option "--eml" and the value "/out=x".
      if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 2) {
        value = arg.mid(eq + 1);
        arg = arg.left(eq);
      }
      if (kFlags.contains(arg)) {
        if (value) throw EUsage(QStringLiteral("%1 takes no value").arg(arg));
        p.Flags << arg;
        continue;
      }
      if (!kValueOptions.contains(arg) && !FormatOfOption(arg))
        throw EUsage(QStringLiteral("unknown option \"%1\"").arg(arg));
      if (!value) {
        if (i + 1 >= args.size()) throw EUsage(QStringLiteral("%1 needs a value").arg(arg));
        value = args[++i];
      }
      p.Values.append({arg, *value});
      continue;
    }
    if (options && arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
      throw EUsage(QStringLiteral("unknown option \"%1\"").arg(arg));
    // A second positional argument is refused, since an unquoted path with blanks arrives as
    // several.
    if (!p.Source.isEmpty())
      throw EUsage(QStringLiteral("one SOURCE only, but \"%1\" follows \"%2\" (quote a path with blanks)").arg(arg, p.Source));
    p.Source = arg;
  }
  if (p.Source.isEmpty())
    throw EUsage(QStringLiteral("SOURCE is missing: name a maildir, an mbox file, a Thunderbird profile, a .pst "
                                "file, or a folder by its display path ('twk folders')"));
  return p;
}

// A directory of the command line, absolute, so a printed job runs anywhere.
QString Directory(const QString& option, const QString& value) {
  // Relative paths resolve against the current directory now: "out" run in /home/a gives
  // "/home/a/out". The printed job therefore does not depend on where it later runs.
  if (value.isEmpty()) throw EUsage(QStringLiteral("%1 needs a directory").arg(option));
  QString path = value;
  if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
  return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// A folder as the JSON names it: a store path absolute ("~" kept, which the
// reader expands), a display path as typed.
QString FolderPathOf(const QString& typed) {
  // Display paths, "~" paths and server URLs are kept as typed; any other path is made absolute
  // from the current directory.
  if (typed.startsWith(QLatin1Char('\\')) || typed == QStringLiteral("~") || typed.startsWith(QStringLiteral("~/")) ||
      IsServerStorePath(typed))
    return typed;
  return QDir::cleanPath(QDir::current().absoluteFilePath(typed));
}

void CheckMask(const QString& option, const QString& mask, bool attAllowed) {
  // A fault position of 0 or more means the mask is invalid; the description shows where.
  const TMaskFault fault = FindMaskFault(mask, attAllowed);
  if (fault.At >= 0)
    throw EUsage(QStringLiteral("%1: invalid mask\n%2").arg(option, DescribeMaskFault(mask, fault)));
}

// Include and exclude patterns of a repeatable filter option.
void SplitPatterns(const TParsed& p, const QString& option, QStringList& include, QStringList& exclude) {
  // An empty value or a bare "!" is refused; "!*.exe" adds "*.exe" to the excludes, anything else
  // goes to the includes.
  for (const QString& v : p.All(option)) {
    if (v.isEmpty() || v == QStringLiteral("!")) throw EUsage(QStringLiteral("%1 needs a pattern").arg(option));
    if (v.startsWith(QLatin1Char('!')))
      exclude << v.mid(1);
    else
      include << v;
  }
}

TDateTime DateOf(const QString& option, const QString& value) {
  // Only the exact form yyyy-MM-dd is accepted, and an impossible date such as 2024-02-30 is
  // invalid; just year, month and day are set in the parts.
  const QDate date = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid())
    throw EUsage(QStringLiteral("%1 takes a date as YYYY-MM-DD, not \"%2\"").arg(option, value));
  TDateTimeParts parts;
  parts.Year = date.year();
  parts.Month = date.month();
  parts.Day = date.day();
  return EncodeDateTime(parts);
}

struct TExportJob {
  TJobDef_Manual Job;
  TJobFolderPaths FolderPaths;
};

TExportJob BuildJob(const TParsed& p) {
  TExportJob out;
  TJobDef_Manual& job = out.Job;
  job.Clear();
  job.SourceFilter().SetProcessFolder(true);
  // Stored under the key "SourceFilter", which FolderPathResolver's role check treats as the
  // source when the job runs.
  out.FolderPaths[QStringLiteral("SourceFilter")] = FolderPathOf(p.Source);
  // A store alone means all of it; a folder its subfolders only on request.
  const std::optional<TStorePath> split = SplitStorePath(p.Source);
  // A whole store is a store path with no folders, or a display path with no backslash after its
  // leading two: "\\Maildir" is whole, "\\Maildir\Inbox" is not.
  const bool wholeStore = split ? split->Folders.isEmpty()
                                : p.Source.startsWith(QStringLiteral("\\\\")) && !p.Source.mid(2).contains(QLatin1Char('\\'));
  job.SourceFilter().SetInclSubFolders(p.Has(QStringLiteral("--subfolders")) || wholeStore);

  // The e-mail format: one per run, the job holds one.
  QString formatOption;
  // Every format option is applied in order. Repeating the same one is allowed, and its last
  // directory wins; two different formats throw.
  for (const auto& [option, value] : p.Values) {
    const TEmailFormatRow* row = FormatOfOption(option);
    if (!row) continue;
    if (!formatOption.isEmpty() && formatOption != option)
      throw EUsage(QStringLiteral("%1 and %2: one e-mail format per run (run twk export once for each)").arg(formatOption, option));
    formatOption = option;
    job.SetExportEmails(true);
    job.JobDef_ExportEmails().SetEmailFormat(row->Format);
    job.JobDef_ExportEmails().SetDestFolder(Directory(option, value));
  }
  // Checked after the format loop, because the allowed cases depend on the chosen format.
  if (p.Has(QStringLiteral("--remote-images"))) {
    const TEmailFormat format = job.JobDef_ExportEmails().EmailFormat();
    if (!job.ExportEmails() || (format != efHTM && format != efMHT))
      throw EUsage(QStringLiteral("--remote-images is for the e-mails written as HTML: give --htm DIR or --mht DIR"));
    job.JobDef_ExportEmails().SetRemoteImages(true);
  }
  if (p.Has(QStringLiteral("--pdf-original"))) {
    if (!job.ExportEmails() || job.JobDef_ExportEmails().EmailFormat() != efPDF)
      throw EUsage(QStringLiteral("--pdf-original embeds each e-mail in its PDF: give --pdf DIR"));
    job.JobDef_ExportEmails().SetEmbedOriginal(true);
  }
  if (const auto dir = p.Last(QStringLiteral("--attachments"))) {
    job.SetExportAtts(true);
    job.JobDef_ExportAtts().SetDestFolder(Directory(QStringLiteral("--attachments"), *dir));
  }
  // Each entry pairs an option with its setter and the FolderPaths key its folder goes under; copy
  // and move can both be set.
  const struct {
    const char* Option;
    void (TJobDef_Manual::*Set)(const bool&);
    const char* Member;
  } copyMove[] = {{"--copy-to", &TJobDef_Manual::SetCopyEmails, "JobDef_Copy"},
                  {"--move-to", &TJobDef_Manual::SetMoveEmails, "JobDef_Move"}};
  for (const auto& c : copyMove) {
    const auto folder = p.Last(QLatin1String(c.Option));
    if (!folder) continue;
    if (folder->isEmpty()) throw EUsage(QStringLiteral("%1 needs a folder").arg(QLatin1String(c.Option)));
    (job.*c.Set)(true);
    out.FolderPaths[QLatin1String(c.Member)] = FolderPathOf(*folder);
  }
  // At least one task must be on, or the job would do nothing.
  if (!job.ExportEmails() && !job.ExportAtts() && !job.CopyEmails() && !job.MoveEmails())
    throw EUsage(QStringLiteral("nothing to do: give --eml DIR (or another e-mail format), --attachments DIR, "
                                "--copy-to FOLDER or --move-to FOLDER"));

  // The masks: subfolders for every task, the file name for the files.
  const bool attsAlone = job.ExportAtts() && !job.ExportEmails();
  // The subfolder mask defaults to "[OR]" and is checked with attachment placeholders not allowed.
  const QString mask = p.Last(QStringLiteral("--mask")).value_or(QStringLiteral("[OR]"));
  CheckMask(QStringLiteral("--mask"), mask, false);
  if (const auto name = p.Last(QStringLiteral("--name"))) {
    if (name->isEmpty()) throw EUsage(QStringLiteral("--name needs a mask (\"[BX50]\" is the subject)"));
    if (!job.ExportEmails() && !job.ExportAtts())
      throw EUsage(QStringLiteral("--name names exported files: give --eml DIR (or another format) or --attachments DIR"));
    // Attachment placeholders are allowed in --name only when attachments are the sole export,
    // because only then does --name name attachment files.
    CheckMask(QStringLiteral("--name"), *name, attsAlone);
  }
  // With attachments alone, --name goes to the attachment files and e-mails keep "[BX50]";
  // otherwise --name names the e-mails and attachments keep "[FE]".
  const QString emailName = attsAlone ? QStringLiteral("[BX50]") : p.Last(QStringLiteral("--name")).value_or(QStringLiteral("[BX50]"));
  const QString attName = attsAlone ? p.Last(QStringLiteral("--name")).value_or(QStringLiteral("[FE]")) : QStringLiteral("[FE]");
  // JoinMaskPath appends each file-name mask to the subfolder mask; copy and move get the
  // subfolder mask only. All four are set even for tasks that are off.
  job.JobDef_ExportEmails().SetSubFolderMask(JoinMaskPath(mask, emailName));
  job.JobDef_ExportAtts().SetSubFolderMask(JoinMaskPath(mask, attName));
  job.JobDef_Copy().SetSubFolderMask(mask);
  job.JobDef_Move().SetSubFolderMask(mask);

  // What happens to the saved attachments in their e-mails.
  const bool links = p.Has(QStringLiteral("--links")), remove = p.Has(QStringLiteral("--remove"));
  // Only one shortcut mode can be stored, and either of them needs the attachments written first.
  if (links && remove) throw EUsage(QStringLiteral("--links and --remove exclude each other: choose one"));
  if ((links || remove) && !job.ExportAtts())
    throw EUsage(QStringLiteral("%1 needs --attachments DIR: an attachment leaves its e-mail only once saved there")
                     .arg(links ? QStringLiteral("--links") : QStringLiteral("--remove")));
  job.JobDef_ExportAtts().SetShortcutMode(links ? smTWK : remove ? smRemove : smNothing);

  // What an earlier run wrote: numbered anew, or left alone.
  const TExistMode exist = p.Has(QStringLiteral("--only-new")) ? emKeep : emSuffix;
  // --only-new keeps what is already there; otherwise a name already taken gets "-2", "-3" and so
  // on.
  job.JobDef_ExportEmails().SetExistMode(exist);
  job.JobDef_ExportAtts().SetExistMode(exist);

  // The filter.
  TJobDef_EmailFilter1& f1 = job.EmailFilter1();
  QStringList inc, exc;
  // inc and exc are shared between calls, so each call clears them first; otherwise one option's
  // patterns would carry into the next.
  const auto patterns = [&](const char* option, void (TJobDef_EmailFilter1::*setInc)(const QStringList&),
                            void (TJobDef_EmailFilter1::*setExc)(const QStringList&)) {
    inc.clear();
    exc.clear();
    SplitPatterns(p, QLatin1String(option), inc, exc);
    (f1.*setInc)(inc);
    (f1.*setExc)(exc);
  };
  patterns("--from", &TJobDef_EmailFilter1::SetSenderIncludeList, &TJobDef_EmailFilter1::SetSenderExcludeList);
  patterns("--to", &TJobDef_EmailFilter1::SetRecipientIncludeList, &TJobDef_EmailFilter1::SetRecipientExcludeList);
  patterns("--subject", &TJobDef_EmailFilter1::SetSubjectIncludeList, &TJobDef_EmailFilter1::SetSubjectExcludeList);
  patterns("--attachment-name", &TJobDef_EmailFilter1::SetAttIncludeList, &TJobDef_EmailFilter1::SetAttExcludeList);
  // The attachment-name patterns are copied to the attachment task as well, so they also decide
  // which attachments are saved.
  job.JobDef_ExportAtts().SetAttIncludeList(f1.AttIncludeList());
  job.JobDef_ExportAtts().SetAttExcludeList(f1.AttExcludeList());

  TJobDef_EmailFilter2& f2 = job.EmailFilter2();
  const auto since = p.Last(QStringLiteral("--since"));
  const auto before = p.Last(QStringLiteral("--before"));
  const auto older = p.Last(QStringLiteral("--older-than"));
  const auto newer = p.Last(QStringLiteral("--newer-than"));
  // The date options form one mode. A day count excludes a second day count and any --since or
  // --before; days must be a whole number of 0 or more.
  if (older || newer) {
    const QString option = older ? QStringLiteral("--older-than") : QStringLiteral("--newer-than");
    if (older && newer) throw EUsage(QStringLiteral("--older-than and --newer-than exclude each other: a job has one date condition"));
    if (since || before)
      throw EUsage(QStringLiteral("%1 and %2 exclude each other: a job has one date condition")
                       .arg(option, since ? QStringLiteral("--since") : QStringLiteral("--before")));
    const QString days = older ? *older : *newer;
    bool ok = false;
    const int n = days.toInt(&ok);
    if (!ok || n < 0) throw EUsage(QStringLiteral("%1 takes a number of days, not \"%2\"").arg(option, days));
    f2.SetDateMode(older ? dmOlderThan : dmNewerThan);
    f2.SetDays(n);
  } else if (since || before) {
    f2.SetDateMode(dmFromTo);
    // Both bounds count whole days and are inclusive: "before" ends the day before.
    if (since) f2.SetFromDate(DateOf(QStringLiteral("--since"), *since));
    // Subtracting 1 makes the bound inclusive: --before 2024-03-01 gives a last day of 2024-02-29.
    if (before) f2.SetToDate(DateOf(QStringLiteral("--before"), *before) - 1);
    // Equal dates are refused too: --since 2024-03-01 --before 2024-03-01 gives a last day of Feb
    // 29, which is before the first day of Mar 1.
    if (since && before && f2.FromDate() > f2.ToDate())
      throw EUsage(QStringLiteral("--since %1 is not before --before %2: no e-mail could match").arg(*since, *before));
  }
  const TJobDef_EmailFilter1 none;
  // The filter is switched on only when some pattern list differs from a default filter or a date
  // mode was set.
  job.SetUseEmailFilter(!(f1 == none) || f2.DateMode() != dmAny);
  return out;
}

}  // namespace

int RunExportCommand(const QStringList& args) {
  // Only the arguments before "--" are searched for help, so a SOURCE named "-h" after "--" is not
  // read as a request for help.
  if (WantsHelp(args.mid(0, args.contains(QStringLiteral("--")) ? args.indexOf(QStringLiteral("--")) : args.size()))) {
    Out(Help());
    return 0;
  }
  const TParsed parsed = Parse(args);
  if (parsed.Has(QStringLiteral("--dry-run")) && parsed.Has(QStringLiteral("--print-job")))
    throw EUsage(QStringLiteral("--dry-run and --print-job exclude each other: --print-job runs nothing"));
  const TExportJob built = BuildJob(parsed);
  // The JSON is built for every run, so an export runs through the same path as 'twk run' with a
  // job file.
  const QByteArray json = JobDefToJson(built.Job, kJobMagic55, built.FolderPaths);
  if (parsed.Has(QStringLiteral("--print-job"))) {
    Out(QString::fromUtf8(json));
    // The index belongs to the destination, which a job does not carry.
    if (parsed.Has(QStringLiteral("--index"))) {
      // One command per distinct destination; e-mails and attachments sharing a directory get one
      // index.
      QStringList dests;
      if (built.Job.ExportEmails()) dests << built.Job.JobDef_ExportEmails().DestFolder();
      if (built.Job.ExportAtts()) dests << built.Job.JobDef_ExportAtts().DestFolder();
      dests.removeDuplicates();
      QStringList commands;
      for (const QString& dest : std::as_const(dests)) commands << QStringLiteral("twk index '%1'").arg(dest);
      Err(QStringLiteral("twk export: the printed job does not carry --index (an index belongs to the directory, not "
                         "to the job); give each destination its index once with: %1\n")
              .arg(commands.join(QStringLiteral("; "))));
    }
    return 0;
  }
  TRunView view;
  const bool dryRun = parsed.Has(QStringLiteral("--dry-run"));
  // The destinations get their index before the run, which then keeps it.
  if (parsed.Has(QStringLiteral("--index")) && !dryRun) {
    // Each index is started before the run, which then adds its rows; a dry run writes nothing, so
    // it gets none.
    if (built.Job.ExportEmails()) TExportIndex(built.Job.JobDef_ExportEmails().DestFolder()).Start();
    if (built.Job.ExportAtts()) TExportIndex(built.Job.JobDef_ExportAtts().DestFolder()).Start();
  }
  // In a dry run, each target that would be written is printed as one line of standard output.
  if (dryRun) view.DryRun = [](const QString& target) { Out(target + QLatin1Char('\n')); };
  // A dry run's list is its output: no progress lines between its lines.
  const bool quiet = dryRun || parsed.Has(QStringLiteral("--quiet"));
  // The job is passed as a label plus its JSON; "/quiet" is the only switch passed, and it is used
  // for both a dry run and --quiet.
  return RunJsonJob({QStringLiteral("twk export"), json},
                    quiet ? QStringList{QStringLiteral("/quiet")} : QStringList{}, view);
}
