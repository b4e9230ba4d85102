// twk folders: logs on with the profile and lists every folder of every store.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "core/RDOSession.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Printed as it stands for help; the column order it gives (PATH, NAME, MAIL, ITEMS, ENTRYID,
// STOREID, KIND) must stay the same as the header line and the format string at the end of
// RunFoldersCommand.
const char kHelp[] =
    "Usage: twk folders [--json] [--store PATH]\n"
    "\n"
    "--store PATH lists one store without a profile: a maildir, an mbox file\n"
    "or a directory of them (Thunderbird), or an Outlook .pst/.ost file, the\n"
    "kind told by the content; or a mail server by its URL,\n"
    "imap://user@host[:port] (imaps:// for TLS, imap:// STARTTLS, plain to\n"
    "localhost), its password from the command in TWK_PASSCMD (as a profile's\n"
    "passcmd), else from the desktop keyring.\n"
    "Otherwise it logs on with the store profile (TWK_PROFILE, else\n"
    "~/.config/Quendal-Software/TWKtools.conf), which alone decides; without\n"
    "one, with the stores found where mail programs keep them: $MAILDIR (else\n"
    "~/Maildir), each Thunderbird profile of profiles.ini (~/.thunderbird, snap\n"
    "and flatpak), Evolution's ~/.local/share/evolution/mail/local, KMail's\n"
    "~/.local/share/local-mail and the spool $MAIL (else /var/mail/$USER).\n"
    "It lists every folder of every store, depth first.\n"
    "\n"
    "Without --json: a header line, then one line per folder with the columns\n"
    "PATH, NAME, MAIL (yes/no), ITEMS, ENTRYID, STOREID, KIND separated by tabs.\n"
    "--json: an array of objects with the members path, name, mail, items,\n"
    "entryId, storeId, kind.\n"
    "KIND is the kind of the folder's store: maildir, mbox, thunderbird (a\n"
    "Thunderbird profile), pst or imap.\n";

// One output row per folder: Collect fills it while the session is logged on, and it is printed
// after logoff as a tab line or a JSON object.
struct TFolderLine {
  QString Path, Name, EntryID, StoreID, Kind;
  bool Mail = false;
  int Items = 0;
};

// Appends the folder before it recurses into its subfolders, so the list is depth first with every
// parent ahead of its children; kind is the store's kind, passed unchanged to every folder beneath
// the root.
void Collect(IRDOFolder* folder, const QString& kind, QList<TFolderLine>& out) {
  TFolderLine line;
  line.Path = folder->FolderPath();
  line.Name = folder->Name();
  line.Mail = folder->Classification() == olFolderKindMail;
  // Only mail folders have their items counted; any other folder reports 0 without opening its
  // items.
  line.Items = line.Mail ? folder->Items()->Count() : 0;
  line.EntryID = folder->EntryID();
  line.StoreID = folder->StoreID();
  line.Kind = kind;
  out << line;
  const TwkPtr<IRDOFolders> subs = folder->Folders();
  // The collection counts from 1 up to Count inclusive, and Count is read again on each pass.
  for (int i = 1; i <= subs->Count(); ++i) Collect(subs->Item(i).get(), kind, out);
}

}  // namespace

// Parses the options, logs on, collects the folders of every store in store order, logs off and
// prints; bad arguments throw EUsage instead of returning a code.
int RunFoldersCommand(const QStringList& arguments) {
  if (WantsHelp(arguments)) {
    Out(QString::fromLatin1(kHelp));
    return 0;
  }
  QStringList args = arguments;
  const bool json = TakeFlag(args, {QStringLiteral("--json")});
  // Only the first --store is taken; PATH is the argument right after it, and both are removed so
  // the check for leftovers passes, while a second --store stays behind and is rejected as
  // unexpected.
  const qsizetype at = args.indexOf(QStringLiteral("--store"));
  if (at >= 0) {
    if (at + 1 >= args.size()) throw EUsage(QStringLiteral("--store needs a PATH"));
    // Runs before the session is created and logged on below.
    UseStoreNamedByPath(args[at + 1]);
    args.remove(at, 2);
  }
  // Whatever is still left, such as an unknown option or a stray word, is a usage error.
  if (!args.isEmpty()) throw EUsage(QStringLiteral("unexpected argument '%1'").arg(args.first()));

  TRDOSession session;
  ConnectBesideProgram(session);
  session.Logon();
  QList<TFolderLine> lines;
  const TwkPtr<IRDOStores> stores = session->Stores();
  for (int i = 1; i <= stores->Count(); ++i) {
    const TwkPtr<IRDOStore> store = stores->Item(i);
    Collect(store->RootFolder().get(), store->Kind(), lines);
  }
  // Every value is already copied into lines, so printing below no longer needs the session.
  session.Logoff();

  if (json) {
    QJsonArray array;
    for (const TFolderLine& l : lines)
      array.append(QJsonObject{{QStringLiteral("path"), l.Path},
                               {QStringLiteral("name"), l.Name},
                               {QStringLiteral("mail"), l.Mail},
                               {QStringLiteral("items"), l.Items},
                               {QStringLiteral("entryId"), l.EntryID},
                               {QStringLiteral("storeId"), l.StoreID},
                               {QStringLiteral("kind"), l.Kind}});
    // With no folders at all this prints an empty array.
    Out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    return 0;
  }
  // Example row for a mail folder named Inbox holding 12 items: its path, "Inbox", "yes", "12",
  // then the two IDs and the store kind, separated by tabs.
  QString text = QStringLiteral("PATH\tNAME\tMAIL\tITEMS\tENTRYID\tSTOREID\tKIND\n");
  for (const TFolderLine& l : lines)
    text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\n")
                .arg(l.Path, l.Name, l.Mail ? QStringLiteral("yes") : QStringLiteral("no"), QString::number(l.Items),
                     l.EntryID, l.StoreID, l.Kind);
  Out(text);
  return 0;
}
