/*
 * Holds a logon: Logon loads the profile, opens every store, finishes moves an earlier run left
 * half done, and only then installs the shared TLogon. Lookups by entry ID search the logged-on
 * stores in profile order, and the default store is the one the profile marked. The TLogon is
 * shared with TStores collections and with sessions given it through SetMAPIOBJECT, so logging off
 * one holder leaves the others working. Advise and UpdateWatch connect each store's Inbox watcher
 * to the sink. Watchers stopped during an event are kept in FRetired until dispatch ends.
 */
#include "twktools/session/Session.h"

#include "twktools/session/MoveJournal.h"

#include "twktools/mime/message.h"
#include "twktools/mime/recipient.h"

#include <QCoreApplication>
#include <QFile>
#include <pwd.h>
#include <unistd.h>

namespace twksession {

using namespace twkmime;

namespace {

[[noreturn]] void NotFound(const QString& what, const QString& id) {
  // Carries MAPI_E_NOT_FOUND with the kind of object and the ID asked for.
  throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("%1 not found: %2").arg(what, id));
}

class TStores final : public twktools::TComObject<IRDOStores> {
public:
  // Holding the shared logon keeps this collection usable after the session logs off or logs on
  // again.
  explicit TStores(std::shared_ptr<TLogon> logon) : FLogon(std::move(logon)) {}
  int Count() override { return int(FLogon->Stores.size()); }
  TwkPtr<IRDOStore> Item(int index) override {
    // Indices are 1-based: 1 is the profile's first store.
    if (index < 1 || size_t(index) > FLogon->Stores.size())
      throw EComError(E_INVALIDARG, QStringLiteral("Store index %1 is out of range").arg(index));
    return FLogon->Stores[size_t(index - 1)];
  }
  TwkPtr<IRDOStore> DefaultStore() override {
    for (const auto& s : FLogon->Stores)
      if (s->IsDefault()) return s;
    // LoadProfile throws when it finds no store, so front() always has a store to return.
    return FLogon->Stores.front();
  }

private:
  std::shared_ptr<TLogon> FLogon;
};

// The account's full name from the password database (the first field of
// the GECOS entry), else the login name.
QString AccountUserName() {
  // Without a password entry for this user, the USER variable is used.
  if (const passwd* pw = getpwuid(getuid())) {
    // pw_gecos may be null. Only the first comma field counts: "A. User,Room 3,," gives "A. User".
    const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(QLatin1Char(','), 0, 0);
    if (!gecos.isEmpty()) return gecos;
    return QString::fromLocal8Bit(pw->pw_name);
  }
  return qEnvironmentVariable("USER");
}

}  // namespace

TSession::~TSession() {
  FWatchers.clear();
  FRetired.clear();
}

void TSession::StopWatchers() {
  // Every watcher is stopped first, so none fires again.
  for (auto& w : FWatchers) w->Stop();
  // Inside OnNewMail the watcher running the callback must not be destroyed, so all watchers wait
  // in FRetired. Outside a dispatch, retired ones from earlier dispatches are freed.
  if (FDispatching) {
    for (auto& w : FWatchers) FRetired.push_back(std::move(w));
  } else {
    FRetired.clear();
  }
  FWatchers.clear();
}

void TSession::Logon() {
  auto logon = std::make_shared<TLogon>();
  // Everything is built on a local logon: if loading, opening or finishing moves throws, FLogon
  // keeps its earlier value.
  logon->Profile = LoadProfile();
  for (const TStoreConfig& config : logon->Profile.Stores) logon->Stores.push_back(OpenStore(config));
  // Moves an earlier run left half done are finished before anything else moves.
  std::vector<TBackendStore*> stores;
  for (const auto& s : logon->Stores) stores.push_back(s.get());
  // The raw pointers stay valid while logon owns the stores. Warnings go to the Qt log rather than
  // failing the logon.
  FinishOpenMoves(stores, [](const QString& warning) { qWarning("%s", qUtf8Printable(warning)); });
  FLogon = std::move(logon);
  UpdateWatch();
}

void TSession::Logoff() {
  // Watchers stop before the stores they watch can be released.
  StopWatchers();
  FLogon.reset();
}

void TSession::SetMAPIOBJECT(IUnknown* mapiObject) {
  auto other = QueryAs<IRDOSession>(mapiObject, IID_IRDOSession);
  // Only sessions of this implementation share their logon; any other object fails.
  auto* session = dynamic_cast<TSession*>(other.get());
  if (!session) throw EComError(E_INVALIDARG, QStringLiteral("MAPIOBJECT is not a session of this component"));
  // Both sessions now see the same stores; neither copies them.
  FLogon = session->FLogon;
  UpdateWatch();
}

const TLogon& TSession::RequireLogon() const {
  if (!FLogon) throw EComError(E_FAIL, QStringLiteral("The session is not logged on"));
  return *FLogon;
}

TwkPtr<IRDOStores> TSession::Stores() {
  // Called only for its throw when not logged on.
  RequireLogon();
  return TwkPtr<IRDOStores>::Adopt(new TStores(FLogon));
}

TBackendStore* TSession::DefaultStore() const {
  const TLogon& logon = RequireLogon();
  for (const auto& s : logon.Stores)
    if (s->IsDefault()) return s.get();
  return logon.Stores.front().get();
}

std::vector<TBackendStore*> TSession::StoresFor(const QString& storeID) const {
  std::vector<TBackendStore*> out;
  for (const auto& s : RequireLogon().Stores)
    // A store ID given beside the entry ID must name the same store.
    if (storeID.isEmpty() || s->StoreID().compare(storeID, Qt::CaseInsensitive) == 0) out.push_back(s.get());
  return out;
}

TwkPtr<IRDOFolder> TSession::GetFolderFromID(const QString& entryID, const QString& storeID, int) {
  for (TBackendStore* store : StoresFor(storeID))
    if (TwkPtr<IRDOFolder> folder = store->FolderFromID(entryID)) return folder;
  NotFound(QStringLiteral("Folder"), entryID);
}

TwkPtr<IRDOMail> TSession::GetMessageFromID(const QString& entryID, const QString& storeID) {
  for (TBackendStore* store : StoresFor(storeID))
    if (TwkPtr<IRDOMail> mail = store->MessageFromID(entryID)) return mail;
  NotFound(QStringLiteral("Message"), entryID);
}

TwkPtr<IRDOFolder> TSession::GetDefaultFolder(int folderType) { return DefaultStore()->GetDefaultFolder(folderType); }

bool TSession::CompareEntryIDs(const QString& id1, const QString& id2) {
  // Our IDs are canonical: the same object always has the same hex text.
  return !id1.isEmpty() && id1.compare(id2, Qt::CaseInsensitive) == 0;
}

TwkPtr<IRDOFolder> TSession::PickFolder(IRDOFolder* selected, const QString& caption, void* parentWindow, int) {
  if (!FPicker) return {};  // no window to pick in: a cancel
  return FPicker(selected, caption, parentWindow);
}

TwkPtr<IRDOAddressEntry> TSession::CurrentUser() {
  const TStoreConfig& config = DefaultStore()->Config();
  TAddress who;
  // IMAP stores always have an empty UserName, so they give the account's name.
  who.Name = config.UserName.isEmpty() ? AccountUserName() : config.UserName;
  who.Address = config.Address;
  return NewAddressEntry(who);
}

TwkPtr<IRDOMail> TSession::GetMessageFromFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString()));
  return OpenLooseMessage(f.readAll(), path);
}

TwkPtr<IRDOMail> TSession::GetMessageFromMIME(const QByteArray& mime) { return OpenLooseMessage(mime, QString()); }

void TSession::Advise(IRDOSessionEvents* sink) {
  // Passing no sink stops all watching through UpdateWatch.
  FSink = sink;
  UpdateWatch();
}

// Watches every store's Inbox while logged on with a sink, and only where an
// application object exists: without one no event loop can deliver events.
void TSession::UpdateWatch() {
  StopWatchers();
  // Without a sink, a logon or an application object, the watchers are only stopped.
  if (!FSink || !FLogon || !QCoreApplication::instance()) return;
  for (const auto& store : FLogon->Stores) {
    auto watch = store->WatchInbox([this](const QString& entryID) {
      // An event that arrives after the sink was cleared is dropped.
      if (!FSink) return;
      // Restores the previous FDispatching even if OnNewMail throws. A nested dispatch thus keeps
      // it true until the outermost one returns.
      struct TGuard {
        bool& Flag;
        bool Old;
        ~TGuard() { Flag = Old; }
      } guard{FDispatching, FDispatching};
      FDispatching = true;
      FSink->OnNewMail(entryID);
    });
    // A store that cannot be watched returns no watcher and is skipped.
    if (watch) FWatchers.push_back(std::move(watch));
  }
}

}  // namespace twksession
