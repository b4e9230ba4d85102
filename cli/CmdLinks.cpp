// twk reimport, twk relocate: the two link engines with the checks and the
// question of their dialogs, progress on standard error, the results text on
// standard output.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "core/RDOSession.h"
#include "core/ReImporter.h"
#include "core/ReLocator.h"
#include "core/RedemptionTools.h"
#include "core/ResultsText.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Help text shared by both commands. It is appended after the command's own text, and the exit
// codes it lists are the ones RunEngine returns: 1 for a thrown message or a "no" answer, 2 for
// mail errors or links left. Exceptions thrown before the run are turned into exit code 1 by main.
const char kCommon[] =
    "FOLDER is the display path of a mail folder (\"\\\\Mail\\Inbox\", names ignoring\n"
    "case) or its entry ID, as 'twk folders' lists them; --subfolders walks every\n"
    "folder below it too. The store is found as by the other commands\n"
    "(TWK_PROFILE, else ~/.config/Quendal-Software/TWKtools.conf, else the\n"
    "stores found in their usual places: 'twk folders --help').\n"
    "\n"
    "The question is asked on the terminal; --yes answers it. Without a\n"
    "terminal and without --yes nothing runs (exit code 1). Progress goes to\n"
    "standard error (\"ITEM/ITEMS - FOLDER\", counting down); Ctrl-C stops before\n"
    "the next item (\"User cancelled\"). Then standard output gets the results:\n"
    "the error that ended the run (if any), the statistics and the mail errors\n"
    "(four lines per e-mail: folder, subject, message, empty line).\n"
    "\n"
    "Exit code: 0 after a clean run, 1 when the run did not start or ended\n"
    "with an error (cancel included), 2 when it ran through with mail errors\n"
    "(or, re-importing, left links whose file is missing).\n";

// Ends with an empty line, so kCommon follows after a blank line when the two are concatenated.
const char kReimportHelp[] =
    "Usage: twk reimport FOLDER [--subfolders] [--yes]\n"
    "\n"
    "Puts exported attachments back into the e-mails: every link (.twk) whose\n"
    "file exists is replaced by that file, under the name the attachment had\n"
    "in the e-mail (a link made on Windows or by an earlier version does not\n"
    "know it: the file's name). A link into a directory that Tarnwick never\n"
    "wrote links for (the attachment export's directories and the\n"
    "relocation's new directories, setting \"LinkRoots\") may be forged: it\n"
    "stays in the e-mail and is reported as a mail error. A link whose file is\n"
    "missing stays too: the statistics end with \"Links left, file missing: N\"\n"
    "and a line for each (\"SUBJECT\" in FOLDER: FILE), and the exit code is 2.\n"
    "Signed and encrypted e-mails are never changed.\n"
    "\n";

const char kRelocateHelp[] =
    "Usage: twk relocate FOLDER --from DIR --to DIR [--subfolders] [--yes]\n"
    "\n"
    "Re-points links after their files were moved: a link to a file below the\n"
    "original directory (--from) whose file is gone there but exists at the\n"
    "same place below the new directory (--to) is replaced by a link to the\n"
    "new place. --from may be a Windows directory (\"D:\\Export\" or\n"
    "\"\\\\server\\share\\Export\") to re-point links made on Windows to the same\n"
    "files copied here. --to must exist; before the first link is changed it\n"
    "is recorded as a directory of Tarnwick's own links (setting \"LinkRoots\").\n"
    "\n";

// Set by the SIGINT handler, read by the progress callback.
std::atomic<bool> gInterrupted{false};

// The handler only sets the flag. The stop happens when the progress callback next copies the flag
// into cancel, so the item in progress still finishes.
extern "C" void OnInterrupt(int) { gInterrupted = true; }

// SIGINT sets the flag while the object lives.
class TInterruptFlag {
public:
  // Clears the flag first, so a Ctrl-C left over from an earlier run cannot cancel this one. Then
  // installs the handler and keeps the previous one in FOld. SA_RESTART restarts interrupted
  // system calls instead of letting them fail with EINTR.
  TInterruptFlag() {
    gInterrupted = false;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &FOld);
  }
  // Puts back the handler saved by the constructor, so SIGINT behaves as before once RunEngine
  // returns.
  ~TInterruptFlag() { ::sigaction(SIGINT, &FOld, nullptr); }
  // A copy would restore the same saved handler a second time.
  TInterruptFlag(const TInterruptFlag&) = delete;
  TInterruptFlag& operator=(const TInterruptFlag&) = delete;

private:
  // The SIGINT disposition that was in place before construction.
  struct sigaction FOld {};
};

// Arguments shared by reimport and relocate. Folder stays empty when no positional argument is
// given.
struct TLinkCommand {
  QString Folder;
  bool SubFolders = false;
  bool Yes = false;
};

// Takes out the flags, then rejects every remaining word that starts with '-', except a lone "-".
// For example, "Inbox --yes -y" leaves ["Inbox"], so Folder is "Inbox" and Yes is true.
// Command-specific options must already be removed.
TLinkCommand TakeCommon(QStringList& args) {
  TLinkCommand c;
  c.SubFolders = TakeFlag(args, {QStringLiteral("--subfolders")});
  c.Yes = TakeFlag(args, {QStringLiteral("--yes"), QStringLiteral("-y")});
  for (const QString& a : args)
    if (a.startsWith(QLatin1Char('-')) && a != QStringLiteral("-")) throw EUsage(QStringLiteral("unknown option '%1'").arg(a));
  // At most one positional word is allowed; the second one is named in the error.
  if (args.size() > 1) throw EUsage(QStringLiteral("unexpected argument '%1'").arg(args[1]));
  if (!args.isEmpty()) c.Folder = args.first();
  CheckFolderSpecified(c.Folder);
  return c;
}

// --yes skips the terminal entirely. Without a terminal this throws instead of returning false, so
// the engine never starts and main prints the message with exit code 1.
bool Confirmed(const QString& question, bool yes) {
  if (yes) return true;
  TTerminal terminal;
  if (!terminal.IsOpen())
    throw Exception(QStringLiteral("No terminal to ask \"%1\": nothing was changed; add --yes to run without the question")
                        .arg(QString(question).replace(QStringLiteral("\n\n"), QStringLiteral(" "))));
  // Only the letters y and n are accepted, and only 'y' confirms.
  return terminal.Ask(question, QStringLiteral("[y/n] "), "yn") == 'y';
}

// Logs on, finds the folder, asks, runs the engine and prints the results.
int RunEngine(TLinkWalker& engine, const TLinkCommand& c, const QString& question) {
  TRDOSession session;
  ConnectBesideProgram(session);
  session.Logon();
  // Guard that calls Logoff on every exit after Logon, including a throw from the folder lookup,
  // the question or the engine. A Logoff failure is swallowed because a destructor throwing during
  // unwinding would terminate the program.
  struct TLogoff {
    TRDOSession& S;
    ~TLogoff() {
      try {
        S.Logoff();
      } catch (const Exception&) {
        // The run's outcome is already printed; a failed logoff changes no e-mail.
      }
    }
  } logoff{session};

  // The folder is looked up before the question, so a wrong name fails without asking anything.
  const TwkPtr<IRDOFolder> folder = FindFolderByPathOrID(session.Intf(), c.Folder);
  if (!folder) {
    const QString message = QStringLiteral("No folder with the display path or entry ID \"%1\" (see 'twk folders')").arg(c.Folder);
    const QString hint = NearestFoldersHint(session.Intf(), c.Folder);
    if (hint.isEmpty()) throw Exception(message);
    // EHinted makes main print the message and the nearest-folder hint on separate lines.
    throw EHinted(message, hint);
  }
  // A "no" answer changes nothing but still counts as a run that did not start, so it returns 1.
  if (!Confirmed(question, c.Yes)) {
    Err(QStringLiteral("User cancelled\n"));
    return 1;
  }

  // Configured through the TLinkWalker interface, so the same steps serve both engines.
  engine.SetRDOSession(session.Intf());
  engine.SetSourceEntryID(folder->EntryID());
  engine.SetSourceStoreID(folder->StoreID());
  engine.SetInclSubFolders(c.SubFolders);
  // Decided once, before the callback captures it, so the callback does not check stderr for every
  // item.
  const bool tty = ::isatty(STDERR_FILENO) == 1;
  // On a terminal, "\r" plus ESC[K rewrites a single line in place; otherwise each item gets its
  // own line. For example, item 3 of 10 in \\Mail\\Inbox prints "3/10 - \\Mail\\Inbox". The cancel
  // flag is refreshed from the SIGINT flag for every item.
  engine.SetOnProcessing([tty](TLinkWalker*, int itemNo, int items, const QString& path, bool& cancel) {
    const QString line = QStringLiteral("%1/%2 - %3").arg(itemNo).arg(items).arg(path);
    Err(tty ? QStringLiteral("\r") + line + QStringLiteral("\x1b[K") : line + QLatin1Char('\n'));
    cancel = gInterrupted;
  });

  // Installed only after the question and just before Execute; its destructor removes it when
  // RunEngine returns.
  TInterruptFlag interrupt;
  QString message;
  // An Exception from the engine is caught so the results gathered so far are still printed, with
  // the message at their head. Other exception types go on to main.
  try {
    engine.Execute();
  } catch (const Exception& e) {
    message = e.Message();
  }
  // Erases the last progress line so the results start on a clean line.
  if (tty) Err(QStringLiteral("\r\x1b[K"));
  const QString text = ResultsText(message, engine.Results().join(QLatin1Char('\n')), engine.MailErrors());
  // An empty result text prints nothing, not a lone newline.
  Out(text.isEmpty() ? text : text + QLatin1Char('\n'));
  if (!message.isEmpty()) return 1;
  // A thrown message has already returned 1. Otherwise any mail error or any link left gives 2.
  return engine.MailErrors().isEmpty() && engine.LinksLeft() == 0 ? 0 : 2;
}

}  // namespace

int RunReimportCommand(const QStringList& arguments) {
  if (WantsHelp(arguments)) {
    Out(QString::fromLatin1(kReimportHelp) + QString::fromLatin1(kCommon));
    return 0;
  }
  QStringList args = arguments;
  const TLinkCommand c = TakeCommon(args);
  TReImporter engine;
  return RunEngine(engine, c, ReimportQuestion());
}

int RunRelocateCommand(const QStringList& arguments) {
  if (WantsHelp(arguments)) {
    Out(QString::fromLatin1(kRelocateHelp) + QString::fromLatin1(kCommon));
    return 0;
  }
  QStringList args = arguments;
  // --from and --to are taken before TakeCommon. Otherwise it would reject them as unknown
  // options.
  const QString from = TakeOption(args, {QStringLiteral("--from")});
  const QString to = TakeOption(args, {QStringLiteral("--to")});
  const TLinkCommand c = TakeCommon(args);
  TReLocator engine;
  // Normalised before the question, so the question shows the paths the engine will actually use.
  engine.SetOrgPath(NormaliseOrgPath(from));
  engine.SetNewPath(NormaliseNewPath(to));
  return RunEngine(engine, c, RelocateQuestion(engine.OrgPath(), engine.NewPath()));
}
