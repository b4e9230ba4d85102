/*
 * Runs one libetpan IMAP session for a mail store. Open connects, secures and logs in when first
 * needed; each public call takes FLock and checks its result through Check, and a lost connection
 * drops the session so the next call reconnects. Calls nest while holding FLock (Close then Drop,
 * Move then Copy, EnsureSelected then Select), so the same thread enters the lock again. The
 * selected folder is remembered in FSelected and selected again only when a call names another.
 * Fetches go through UidFetch, which hands each answered message to a callback while the server's
 * answer is still held.
 */
#include "twktools/imap/connection.h"

#include "twktools/imap/certcheck.h"
#include "twktools/imap/outline.h"
#include "twktools/imap/password.h"

#include <QDateTime>
#include <QTimeZone>
#include <libetpan/libetpan.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace twkimap {

namespace {

// The pieces a whole message is fetched in: memory stays bounded for any size.
constexpr std::uint32_t kWholeChunk = 4 * 1024 * 1024;

// unique_ptr deleter for libetpan's C free functions; a null pointer is never passed to them.
template <class T, void (*Free)(T*)>
struct TFreer {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
using TSetPtr = std::unique_ptr<mailimap_set, TFreer<mailimap_set, mailimap_set_free>>;
using TFetchTypePtr = std::unique_ptr<mailimap_fetch_type, TFreer<mailimap_fetch_type, mailimap_fetch_type_free>>;
using TSearchKeyPtr = std::unique_ptr<mailimap_search_key, TFreer<mailimap_search_key, mailimap_search_key_free>>;
using TFlagListPtr = std::unique_ptr<mailimap_flag_list, TFreer<mailimap_flag_list, mailimap_flag_list_free>>;
using TStoreAttPtr = std::unique_ptr<mailimap_store_att_flags, TFreer<mailimap_store_att_flags, mailimap_store_att_flags_free>>;

// Owns a clist that a libetpan call fills through &List and frees it with the matching function
// when the scope ends; nothing read from its elements may outlive it.
struct TClist {
  clist* List = nullptr;
  void (*Free)(clist*) = nullptr;
  ~TClist() {
    if (List && Free) Free(List);
  }
};

void FreeSearch(clist* l) { mailimap_search_result_free(l); }
void FreeFetch(clist* l) { mailimap_fetch_list_free(l); }
void FreeList(clist* l) { mailimap_list_result_free(l); }

TSetPtr UidSet(std::uint32_t uid) { return TSetPtr(mailimap_set_new_single(uid)); }

// Adds one single-UID item per element, in the given order, with no merging of neighbours.
TSetPtr UidSet(const std::vector<std::uint32_t>& uids) {
  TSetPtr set(mailimap_set_new_empty());
  for (std::uint32_t uid : uids) mailimap_set_add_single(set.get(), uid);
  return set;
}

// Runs of consecutive UIDs as ranges: servers answer "a:b" much faster than
// a long list of single numbers.
TSetPtr UidRanges(const std::vector<std::uint32_t>& uids) {
  TSetPtr set(mailimap_set_new_empty());
  // Each pass extends j over a run of consecutive UIDs, so 3,4,5,9 gives the ranges 3:5 and 9:9.
  // Only ascending neighbours merge, so unsorted input still names every UID, but in more ranges.
  for (size_t i = 0; i < uids.size();) {
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    mailimap_set_add_interval(set.get(), uids[i], uids[j]);
    i = j + 1;
  }
  return set;
}

// Codes after which the session cannot be used again; for these Fail drops it so the next Open
// reconnects. Any other code leaves the session open.
bool IsConnectionError(int rc) {
  return rc == MAILIMAP_ERROR_STREAM || rc == MAILIMAP_ERROR_CONNECTION_REFUSED || rc == MAILIMAP_ERROR_FATAL ||
         rc == MAILIMAP_ERROR_SSL || rc == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION || rc == MAILIMAP_ERROR_PARSE ||
         rc == MAILIMAP_ERROR_BAD_STATE;
}

std::int64_t UnixOf(const mailimap_date_time* d) {
  if (!d) return 0;
  const int zone = d->dt_zone;
  // dt_zone holds the offset as signed hours and minutes, so -0130 gives -(1*3600 + 30*60) = -5400
  // seconds.
  const int offset = (zone < 0 ? -1 : 1) * ((std::abs(zone) / 100) * 3600 + (std::abs(zone) % 100) * 60);
  const QDateTime t(QDate(d->dt_year, d->dt_month, d->dt_day), QTime(d->dt_hour, d->dt_min, d->dt_sec),
                    QTimeZone(offset));
  // A missing or invalid date gives 0.
  return t.isValid() ? t.toSecsSinceEpoch() : 0;
}

// Written in UTC with zone 0, so the server stores the same instant the Unix time names.
mailimap_date_time* DateTimeOf(std::int64_t unix) {
  const QDateTime t = QDateTime::fromSecsSinceEpoch(unix, QTimeZone::utc());
  return mailimap_date_time_new(t.date().day(), t.date().month(), t.date().year(), t.time().hour(),
                                t.time().minute(), t.time().second(), 0);
}

// Only sets flags and appends keywords, never clears them, so out must start empty. Flags other
// than the four system flags and keywords (\Deleted, for one) fall to the default case and are
// ignored.
void ReadFlags(mailimap_msg_att_dynamic* dyn, TMessageFlags& out) {
  if (!dyn || !dyn->att_list) return;
  for (clistiter* it = clist_begin(dyn->att_list); it; it = clist_next(it)) {
    auto* ff = static_cast<mailimap_flag_fetch*>(clist_content(it));
    if (!ff || ff->fl_type != MAILIMAP_FLAG_FETCH_OTHER || !ff->fl_flag) continue;
    switch (ff->fl_flag->fl_type) {
      case MAILIMAP_FLAG_SEEN: out.Seen = true; break;
      case MAILIMAP_FLAG_DRAFT: out.Draft = true; break;
      case MAILIMAP_FLAG_FLAGGED: out.Flagged = true; break;
      case MAILIMAP_FLAG_ANSWERED: out.Answered = true; break;
      case MAILIMAP_FLAG_KEYWORD:
        if (ff->fl_flag->fl_data.fl_keyword) out.Keywords << QByteArray(ff->fl_flag->fl_data.fl_keyword);
        break;
      default: break;
    }
  }
}

// Builds the flag list for STORE or APPEND; \Deleted is added only when deleted is set.
TFlagListPtr FlagListOf(const TMessageFlags& flags, bool deleted = false) {
  TFlagListPtr list(mailimap_flag_list_new_empty());
  if (flags.Seen) mailimap_flag_list_add(list.get(), mailimap_flag_new_seen());
  if (flags.Draft) mailimap_flag_list_add(list.get(), mailimap_flag_new_draft());
  if (flags.Flagged) mailimap_flag_list_add(list.get(), mailimap_flag_new_flagged());
  if (flags.Answered) mailimap_flag_list_add(list.get(), mailimap_flag_new_answered());
  if (deleted) mailimap_flag_list_add(list.get(), mailimap_flag_new_deleted());
  // Each keyword is duplicated with strdup so the flag holds its own copy of the bytes.
  for (const QByteArray& k : flags.Keywords)
    mailimap_flag_list_add(list.get(), mailimap_flag_new_flag_keyword(strdup(k.constData())));
  return list;
}

}  // namespace

namespace {
// A function-local static: one hook shared by every connection, set by SetCommandHook and empty
// until then.
TCommandHook& CommandHook() {
  static TCommandHook hook;
  return hook;
}
}  // namespace

void SetCommandHook(TCommandHook hook) { CommandHook() = std::move(hook); }

// Called just before COPY or MOVE, APPEND, the STORE of AddFlags and EXPUNGE; RemoveKeyword and
// the reading commands do not call it.
void TImapConnection::Hook(const char* command) {
  if (CommandHook()) CommandHook()(command);
}

TImapConnection::TImapConnection(twksession::TStoreConfig config, QString storeName)
    : FConfig(std::move(config)), FStoreName(std::move(storeName)) {}

TImapConnection::~TImapConnection() { Close(); }

// LOGOUT is sent only while a stream is still connected, with a 5-second timeout instead of
// Connect's 60 so a silent server does not hold up closing; the session is dropped whatever LOGOUT
// returns.
void TImapConnection::Close() {
  std::lock_guard g(FLock);
  if (FImap && FImap->imap_stream && FImap->imap_state != MAILIMAP_STATE_DISCONNECTED) {
    mailimap_set_timeout(FImap, 5);
    mailimap_logout(FImap);
  }
  Drop();
}

// Frees the session without logging out. FSelected is cleared because a new session starts with no
// folder selected, so EnsureSelected will select again.
void TImapConnection::Drop() {
  std::lock_guard g(FLock);
  if (!FImap) return;
  mailimap_free(FImap);
  FImap = nullptr;
  FSelected.clear();
}

// FWasOpen records whether a session existed when the failure came. The server's own response text
// is preferred; a connection error without one reports a lost connection, and any other code
// without one gives its number.
[[noreturn]] void TImapConnection::Fail(int rc, const QString& what) {
  FWasOpen = FImap != nullptr;
  QString said = FImap && FImap->imap_response ? QString::fromUtf8(FImap->imap_response).trimmed() : QString();
  if (IsConnectionError(rc)) {
    Drop();
    if (said.isEmpty()) said = QStringLiteral("the connection was lost");
  }
  if (said.isEmpty()) said = QStringLiteral("error %1").arg(rc);
  throw EComError(E_FAIL, QStringLiteral("The mail server of the mail store \"%1\" (%2): %3 failed: %4")
                              .arg(FStoreName, FConfig.Host, what, said));
}

void TImapConnection::Check(int rc, const QString& what) {
  if (rc != MAILIMAP_NO_ERROR) Fail(rc, what);
  // FLastUse restarts only on success, since Fail throws; Fresh measures idleness from here.
  FLastUse.start();
}

// Callers hold FLock. A failing NOOP only drops the session and does not throw; Open then
// reconnects, so a server that closed an idle connection costs one reconnect instead of an error.
void TImapConnection::Fresh() {
  // Idle a few seconds: ask whether the server is still there.
  if (FImap && (!FLastUse.isValid() || FLastUse.elapsed() > 2000) && mailimap_noop(FImap) != MAILIMAP_NO_ERROR) Drop();
  Open();
  FLastUse.start();
}

// Does nothing while a session exists, so every call may start with it.
void TImapConnection::Open() {
  std::lock_guard g(FLock);
  if (FImap) return;
  // The password first: without one there is nothing to connect for.
  if (FPassword.isEmpty()) FPassword = ReadPassword(FConfig, FStoreName);
  // Connect and Login each drop the session before throwing, so after a failure FImap is null and
  // the next Open starts over.
  Connect();
  Login();
}

void TImapConnection::Connect() {
  FImap = mailimap_new(0, nullptr);
  // Sixty seconds per network operation for every later command on this session.
  mailimap_set_timeout(FImap, 60);
  const QByteArray host = FConfig.Host.toUtf8();
  const auto port = std::uint16_t(FConfig.Port);
  int rc = FConfig.Security == twksession::TSecurity::Tls ? mailimap_ssl_connect(FImap, host.constData(), port)
                                                          : mailimap_socket_connect(FImap, host.constData(), port);
  auto connectFailed = [&](const QString& why) {
    Drop();
    throw EComError(MAPI_E_LOGON_FAILED, QStringLiteral("Cannot connect to the mail server of the mail store \"%1\" (%2, port %3): %4")
                                             .arg(FStoreName, FConfig.Host)
                                             .arg(FConfig.Port)
                                             .arg(why));
  };
  // The two other success codes are the greetings of a server that has already authenticated the
  // client or has not yet; both count as connected.
  if (rc != MAILIMAP_NO_ERROR && rc != MAILIMAP_NO_ERROR_AUTHENTICATED && rc != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
    connectFailed(rc == MAILIMAP_ERROR_SSL ? QStringLiteral("the TLS handshake failed")
                                           : QStringLiteral("no IMAP server answers there"));
  // Commands go out in several writes; without this each would wait for the
  // server's delayed acknowledgement (tens of milliseconds per command).
  if (mailstream_low* low = FImap->imap_stream ? mailstream_get_low(FImap->imap_stream) : nullptr) {
    const int one = 1;
    ::setsockopt(mailstream_low_get_fd(low), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // STARTTLS upgrades the plain connection before Login, so the login runs over TLS.
  if (FConfig.Security == twksession::TSecurity::StartTls) {
    if (mailimap_socket_starttls(FImap) != MAILIMAP_NO_ERROR) connectFailed(QStringLiteral("STARTTLS failed"));
  }
  // Both TLS and STARTTLS have their certificate checked; a rejected certificate drops the session
  // and the exception passes on unchanged.
  if (FConfig.Security != twksession::TSecurity::None) {
    try {
      CheckCertificate(FImap, FConfig, FStoreName);
    } catch (...) {
      Drop();
      throw;
    }
  }
}

void TImapConnection::Login() {
  const int rc = mailimap_login(FImap, FConfig.Login.toUtf8().constData(), FPassword.constData());
  if (rc == MAILIMAP_NO_ERROR) {
    mailimap_capability_data* caps = nullptr;
    // The capability list is requested right after login so that the session holds the list
    // HasCapability tests; the returned copy is freed at once.
    if (mailimap_capability(FImap, &caps) == MAILIMAP_NO_ERROR && caps) mailimap_capability_data_free(caps);
    return;
  }
  // The response text is read before Drop, which frees the session holding it.
  const QString said = FImap->imap_response ? QString::fromUtf8(FImap->imap_response).trimmed() : QString();
  Drop();
  // A refused password is asked for again by the next logon, not reused.
  FPassword.clear();
  throw EComError(MAPI_E_LOGON_FAILED, QStringLiteral("The mail server of the mail store \"%1\" (%2) refused the login of %3: %4")
                                           .arg(FStoreName, FConfig.Host, FConfig.Login,
                                                said.isEmpty() ? QStringLiteral("wrong user name or password") : said));
}

// Opens the session first, so the capabilities requested in Login are present;
// mailimap_has_extension answers 1 for a listed name.
bool TImapConnection::HasCapability(const char* name) {
  std::lock_guard g(FLock);
  Open();
  return mailimap_has_extension(FImap, name) == 1;
}

bool TImapConnection::CanMove() { return HasCapability("MOVE"); }

// Lists every folder of the account, using an empty reference and the pattern "*".
std::vector<TListEntry> TImapConnection::List() {
  std::lock_guard g(FLock);
  TClist result{nullptr, FreeList};
  Reading([&] {
    Open();
    Check(mailimap_list(FImap, "", "*", &result.List), QStringLiteral("listing the folders"));
  });
  std::vector<TListEntry> out;
  for (clistiter* it = clist_begin(result.List); it; it = clist_next(it)) {
    auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
    TListEntry e;
    e.Name = mb->mb_name;
    // A NIL delimiter becomes '/'.
    e.Delimiter = mb->mb_delimiter ? mb->mb_delimiter : '/';
    if (mb->mb_flag) {
      // The \Noselect flag, or the extension flag NonExistent below, marks a name that cannot be
      // opened.
      e.NoSelect = mb->mb_flag->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT;
      for (clistiter* f = mb->mb_flag->mbf_oflags ? clist_begin(mb->mb_flag->mbf_oflags) : nullptr; f; f = clist_next(f)) {
        auto* of = static_cast<mailimap_mbx_list_oflag*>(clist_content(f));
        if (of->of_type != MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT || !of->of_flag_ext) continue;
        const QString flag = QString::fromLatin1(of->of_flag_ext);
        if (flag.compare(QStringLiteral("NonExistent"), Qt::CaseInsensitive) == 0) e.NoSelect = true;
        // Special-use flags are matched without regard to case; a folder with several keeps the
        // last one listed.
        for (const char* use : {"Sent", "Drafts", "Trash", "Junk", "Archive"})
          if (flag.compare(QLatin1String(use), Qt::CaseInsensitive) == 0) e.SpecialUse = QLatin1String(use);
      }
    }
    out.push_back(e);
  }
  return out;
}

void TImapConnection::Create(const QByteArray& mailbox) {
  std::lock_guard g(FLock);
  // Fresh first, so a session the server closed while idle is reopened before CREATE instead of
  // failing it.
  Fresh();
  Check(mailimap_create(FImap, mailbox.constData()), QStringLiteral("creating the folder %1").arg(QString::fromUtf8(mailbox)));
}

TMailboxState TImapConnection::Select(const QByteArray& mailbox, bool refresh) {
  std::lock_guard g(FLock);
  Reading([&] {
    Open();
    // SELECT is sent only when the folder differs or refresh asks for new counts. FSelected is
    // cleared first so a failed SELECT leaves no folder recorded as selected.
    if (refresh || FSelected != mailbox) {
      FSelected.clear();
      Check(mailimap_select(FImap, mailbox.constData()), QStringLiteral("opening the folder %1").arg(QString::fromUtf8(mailbox)));
      FSelected = mailbox;
    }
  });
  TMailboxState s;
  // Counts come from the session's latest selection info, which is still that of the earlier
  // SELECT when none is sent now.
  if (mailimap_selection_info* info = FImap->imap_selection_info) {
    s.UidValidity = info->sel_uidvalidity;
    s.UidNext = info->sel_uidnext;
    s.Exists = info->sel_exists;
  }
  return s;
}

// Caller holds FLock. Open comes first because Drop clears FSelected along with the session.
void TImapConnection::EnsureSelected(const QByteArray& mailbox) {
  Open();
  if (FSelected != mailbox) Select(mailbox);
}

// All keys are ANDed: UNDELETED (or ALL when deleted is set), then an optional keyword, a
// Message-ID header match and a UID range. An empty keyword or messageId adds no key, and fromUid
// 0 adds no range.
std::vector<std::uint32_t> TImapConnection::SearchUids(const QByteArray& mailbox, const QByteArray& keyword,
                                                       const QByteArray& messageId, bool deleted,
                                                       std::uint32_t fromUid) {
  std::lock_guard g(FLock);
  EnsureSelected(mailbox);
  TSearchKeyPtr key(mailimap_search_key_new_multiple_empty());
  mailimap_search_key_multiple_add(key.get(), mailimap_search_key_new(deleted ? MAILIMAP_SEARCH_KEY_ALL : MAILIMAP_SEARCH_KEY_UNDELETED, nullptr, nullptr,
                                                                      nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                      nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                      nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                                                      nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                                      nullptr));
  if (!keyword.isEmpty()) mailimap_search_key_multiple_add(key.get(), mailimap_search_key_new_keyword(strdup(keyword.constData())));
  if (!messageId.isEmpty())
    mailimap_search_key_multiple_add(key.get(),
                                     mailimap_search_key_new_header(strdup("Message-ID"), strdup(messageId.constData())));
  // "n:*" also names the highest UID when it is below n: filtered below.
  if (fromUid) mailimap_search_key_multiple_add(key.get(), mailimap_search_key_new_uid(mailimap_set_new_interval(fromUid, 0)));
  TClist result{nullptr, FreeSearch};
  Reading([&] {
    EnsureSelected(mailbox);
    Check(mailimap_uid_search(FImap, nullptr, key.get(), &result.List), QStringLiteral("listing the messages"));
  });
  std::vector<std::uint32_t> uids;
  // For example, fromUid 100 in a folder whose highest UID is 90: the server answers 90, and it is
  // dropped here.
  for (clistiter* it = clist_begin(result.List); it; it = clist_next(it))
    if (const std::uint32_t uid = *static_cast<std::uint32_t*>(clist_content(it)); uid >= fromUid) uids.push_back(uid);
  // The server may answer in any order; the result is ascending.
  std::sort(uids.begin(), uids.end());
  return uids;
}

// One message of a fetch answer. Structure and Section point into the answer's list, which
// UidFetch frees when it returns, so they are valid only during the sink call.
struct TImapConnection::TFetched {
  std::uint32_t Uid = 0;
  TMessageFlags Flags;
  std::int64_t InternalDate = 0;  // Unix time
  std::uint32_t Size = 0;
  mailimap_body* Structure = nullptr;
  const mailimap_msg_att_body_section* Section = nullptr;  // the last BODY[...] item

  // The section's bytes; null when there is none or the server sent NIL.
  QByteArray SectionBytes() const {
    // The length comes from sec_length, so bytes after a NUL are kept.
    return Section && Section->sec_body_part ? QByteArray(Section->sec_body_part, qsizetype(Section->sec_length))
                                             : QByteArray();
  }
};

// Sends one UID FETCH with the given items and hands each message of the answer to sink as one
// TFetched, in the server's order. Unsolicited FETCH responses arrive too, so sinks skip the ones
// they did not ask for. Callers hold FLock.
void TImapConnection::UidFetch(const QByteArray& mailbox, mailimap_set* set,
                               std::initializer_list<mailimap_fetch_att*> atts, const QString& what,
                               const std::function<void(const TFetched&)>& sink) {
  TFetchTypePtr type(mailimap_fetch_type_new_fetch_att_list_empty());
  for (mailimap_fetch_att* att : atts) mailimap_fetch_type_new_fetch_att_list_add(type.get(), att);
  TClist result{nullptr, FreeFetch};
  Reading([&] {
    EnsureSelected(mailbox);
    Check(mailimap_uid_fetch(FImap, set, type.get(), &result.List), what);
  });
  for (clistiter* it = clist_begin(result.List); it; it = clist_next(it)) {
    auto* att = static_cast<mailimap_msg_att*>(clist_content(it));
    TFetched m;
    for (clistiter* i = clist_begin(att->att_list); i; i = clist_next(i)) {
      auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
      // Flags come as dynamic items and are merged into m.Flags; the other items are static.
      if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
        ReadFlags(item->att_data.att_dyn, m.Flags);
        continue;
      }
      if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC) continue;
      const mailimap_msg_att_static* st = item->att_data.att_static;
      switch (st->att_type) {
        case MAILIMAP_MSG_ATT_UID: m.Uid = st->att_data.att_uid; break;
        case MAILIMAP_MSG_ATT_INTERNALDATE: m.InternalDate = UnixOf(st->att_data.att_internal_date); break;
        case MAILIMAP_MSG_ATT_RFC822_SIZE: m.Size = st->att_data.att_rfc822_size; break;
        case MAILIMAP_MSG_ATT_BODYSTRUCTURE: m.Structure = st->att_data.att_bodystructure; break;
        case MAILIMAP_MSG_ATT_BODY_SECTION: m.Section = st->att_data.att_body_section; break;
        default: break;
      }
    }
    sink(m);
  }
}

// BODY.PEEK[HEADER] reads the header without setting \Seen. Results follow the server's answer
// order, not the order of uids. An empty uids list returns before any fetch, but after the folder
// is selected.
std::vector<TFetchedOutline> TImapConnection::FetchOutlines(const QByteArray& mailbox,
                                                            const std::vector<std::uint32_t>& uids) {
  std::lock_guard g(FLock);
  EnsureSelected(mailbox);
  std::vector<TFetchedOutline> out;
  if (uids.empty()) return out;
  TSetPtr set = UidRanges(uids);
  UidFetch(mailbox, set.get(),
           {mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_flags(), mailimap_fetch_att_new_internaldate(),
            mailimap_fetch_att_new_rfc822_size(), mailimap_fetch_att_new_bodystructure(),
            mailimap_fetch_att_new_body_peek_section(mailimap_section_new_header())},
           QStringLiteral("reading the messages"), [&](const TFetched& m) {
             if (m.Uid == 0) return;  // an unsolicited FETCH (flags changed meanwhile)
             TFetchedOutline o;
             o.Uid = m.Uid;
             o.Header = m.SectionBytes();
             o.Flags = m.Flags;
             o.InternalDate = m.InternalDate;
             o.Size = m.Size;
             o.Exact = WriteStructure(m.Structure, o.Body);
             out.push_back(std::move(o));
           });
  return out;
}

// Reads one message in pieces of kWholeChunk with BODY.PEEK[]<offset.length>, passing each piece
// to sink in order. A 9 MiB message takes pieces of 4, 4 and 1 MiB; exactly 8 MiB needs a third
// fetch, whose empty piece ends the loop. Returns false when a fetch brings no piece, even after
// earlier pieces reached sink.
bool TImapConnection::FetchWhole(const QByteArray& mailbox, std::uint32_t uid,
                                 const std::function<void(const char*, size_t)>& sink) {
  std::lock_guard g(FLock);
  EnsureSelected(mailbox);
  std::uint32_t offset = 0;
  do {
    TSetPtr set = UidSet(uid);
    bool found = false;
    size_t length = 0;
    UidFetch(mailbox, set.get(),
             {mailimap_fetch_att_new_body_peek_section_partial(mailimap_section_new(nullptr), offset, kWholeChunk)},
             QStringLiteral("reading a message"), [&](const TFetched& m) {
               // The first message that holds the piece; other answers are unsolicited.
               if (found || !m.Section) return;
               found = true;
               // A NIL piece counts as found with length 0, which ends the loop.
               length = m.Section->sec_body_part ? m.Section->sec_length : 0;
               if (length) sink(m.Section->sec_body_part, length);
             });
    if (!found) return false;
    offset += std::uint32_t(length);
    // A shorter piece is the last one, whatever size the server said before.
    if (length < kWholeChunk) break;
  } while (true);
  return true;
}

// Fetches whole messages in one UID FETCH, without pieces, so the server's entire answer is held
// in memory before sink sees any message. A NIL body reaches sink as an empty string of length 0.
void TImapConnection::FetchWholeMany(const QByteArray& mailbox, const std::vector<std::uint32_t>& uids,
                                     const std::function<void(std::uint32_t uid, const char*, size_t)>& sink) {
  std::lock_guard g(FLock);
  TSetPtr set = UidSet(uids);
  UidFetch(mailbox, set.get(),
           {mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr))},
           QStringLiteral("reading the messages"), [&](const TFetched& m) {
             if (!m.Uid || !m.Section) return;
             const char* part = m.Section->sec_body_part;
             sink(m.Uid, part ? part : "", part ? m.Section->sec_length : 0);
           });
}

namespace {

// Takes ownership of both sets and frees them. The new UID is the first item of the created set
// the server reported, and 0 when it reported none.
TNewUid FirstOf(std::uint32_t validity, mailimap_set* source, mailimap_set* created) {
  TNewUid out{validity, 0};
  if (created && created->set_list && clist_begin(created->set_list))
    out.Uid = static_cast<mailimap_set_item*>(clist_content(clist_begin(created->set_list)))->set_first;
  if (source) mailimap_set_free(source);
  if (created) mailimap_set_free(created);
  return out;
}

}  // namespace

// Caller holds FLock and has the source folder selected. FirstOf runs before Check so the returned
// sets are freed even when Check throws.
TNewUid TImapConnection::Transfer(std::uint32_t uid, const QByteArray& dest, bool move) {
  TSetPtr set = UidSet(uid);
  std::uint32_t validity = 0;
  mailimap_set* source = nullptr;
  mailimap_set* created = nullptr;
  Hook(move ? "MOVE" : "COPY");
  const int rc = move ? mailimap_uidplus_uid_move(FImap, set.get(), dest.constData(), &validity, &source, &created)
                      : mailimap_uidplus_uid_copy(FImap, set.get(), dest.constData(), &validity, &source, &created);
  const TNewUid out = FirstOf(validity, source, created);
  Check(rc, (move ? QStringLiteral("moving a message to %1") : QStringLiteral("copying a message to %1"))
                .arg(QString::fromUtf8(dest)));
  return out;
}

TNewUid TImapConnection::Copy(const QByteArray& mailbox, std::uint32_t uid, const QByteArray& dest) {
  std::lock_guard g(FLock);
  Fresh();
  EnsureSelected(mailbox);
  return Transfer(uid, dest, false);
}

TNewUid TImapConnection::Move(const QByteArray& mailbox, std::uint32_t uid, const QByteArray& dest) {
  std::lock_guard g(FLock);
  Fresh();
  EnsureSelected(mailbox);
  // The server's MOVE is used when it is offered; CanMove tests the capabilities of the open
  // session.
  if (CanMove()) return Transfer(uid, dest, true);
  // Without MOVE: the copy first (or the one an interrupted move left
  // there, so a move done again does not double the message); the original
  // is marked and removed only then (marked deleted, it is no item any more
  // should the removal fail).
  TNewUid out = FindCopy(mailbox, uid, dest);
  // Copy takes FLock again and runs Fresh again; the calls nest on this thread.
  if (out.Uid == 0) out = Copy(mailbox, uid, dest);
  AddFlags(mailbox, uid, true, {});
  Expunge(mailbox, uid);
  return out;
}

// Gives the UID, the size and the Message-ID header line of each message as the server sends it,
// trimmed, for example "Message-ID: <a@b>". Callers hold FLock.
std::vector<TImapConnection::TIdAndSize> TImapConnection::IdsAndSizes(const QByteArray& mailbox,
                                                                      const std::vector<std::uint32_t>& uids) {
  std::vector<TIdAndSize> out;
  if (uids.empty()) return out;
  TSetPtr set = UidSet(uids);
  clist* names = clist_new();
  clist_append(names, strdup("Message-ID"));
  UidFetch(mailbox, set.get(),
           {mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_rfc822_size(),
            mailimap_fetch_att_new_body_peek_section(mailimap_section_new_header_fields(mailimap_header_list_new(names)))},
           QStringLiteral("reading the messages"), [&](const TFetched& m) {
             if (m.Uid) out.push_back(TIdAndSize{m.Uid, m.SectionBytes().trimmed(), m.Size});
           });
  return out;
}

// Looks in dest for a message with the same Message-ID line and the same size, left there by an
// earlier interrupted move. Returns an empty TNewUid when the source has no Message-ID. Otherwise
// UidValidity is dest's even when no copy is found and Uid stays 0.
TNewUid TImapConnection::FindCopy(const QByteArray& mailbox, std::uint32_t uid, const QByteArray& dest) {
  const auto mine = IdsAndSizes(mailbox, {uid});
  if (mine.size() != 1) return {};
  const QByteArray line = mine.front().Id;
  const qsizetype colon = line.indexOf(':');
  // From "Message-ID: <a@b>" this takes "<a@b>" for the header search.
  const QByteArray id = colon < 0 ? QByteArray() : line.mid(colon + 1).simplified();
  if (id.isEmpty()) return {};
  TNewUid found;
  found.UidValidity = Select(dest).UidValidity;
  // IMAP header search matches substrings, so each hit is compared again by its whole line and its
  // size; the last match wins.
  for (const TIdAndSize& other : IdsAndSizes(dest, SearchUids(dest, {}, id)))
    if (other.Id == line && other.Size == mine.front().Size) found.Uid = other.Uid;
  // Selects the source folder again for the flagging and removal that follow in Move.
  Select(mailbox);
  return found;
}

// Fresh first; no folder needs to be selected. Flags and the internal date go with the message,
// and a date of 0 or less sends none. validity and uid start at 0 and hold whatever the server
// reports for the stored message.
TNewUid TImapConnection::Append(const QByteArray& mailbox, const QByteArray& bytes, const TMessageFlags& flags,
                                std::int64_t internalDate) {
  std::lock_guard g(FLock);
  Fresh();
  TFlagListPtr list = FlagListOf(flags);
  mailimap_date_time* date = internalDate > 0 ? DateTimeOf(internalDate) : nullptr;
  std::uint32_t validity = 0, uid = 0;
  Hook("APPEND");
  const int rc = mailimap_uidplus_append(FImap, mailbox.constData(), list.get(), date, bytes.constData(),
                                         size_t(bytes.size()), &validity, &uid);
  // Freed before Check, which may throw.
  if (date) mailimap_date_time_free(date);
  Check(rc, QStringLiteral("storing a message in %1").arg(QString::fromUtf8(mailbox)));
  return TNewUid{validity, uid};
}

// Adds \Deleted, the keyword, or both with a silent STORE, so the server sends back no FETCH with
// the new flags. With neither, the STORE carries an empty list.
void TImapConnection::AddFlags(const QByteArray& mailbox, std::uint32_t uid, bool deleted, const QByteArray& keyword) {
  std::lock_guard g(FLock);
  Fresh();
  EnsureSelected(mailbox);
  TMessageFlags flags;
  if (!keyword.isEmpty()) flags.Keywords << keyword;
  TFlagListPtr list = FlagListOf(flags, deleted);
  // release hands the flag list to the store attribute, which att then frees.
  TStoreAttPtr att(mailimap_store_att_flags_new_add_flags_silent(list.release()));
  TSetPtr set = UidSet(uid);
  Hook("STORE");
  Check(mailimap_uid_store(FImap, set.get(), att.get()), QStringLiteral("marking a message"));
}

void TImapConnection::RemoveKeyword(const QByteArray& mailbox, std::uint32_t uid, const QByteArray& keyword) {
  std::lock_guard g(FLock);
  Fresh();
  EnsureSelected(mailbox);
  TMessageFlags flags;
  flags.Keywords << keyword;
  // The same silent STORE as in AddFlags, but removing the keyword instead of adding it; no
  // command hook is called here.
  TStoreAttPtr att(mailimap_store_att_flags_new_remove_flags_silent(FlagListOf(flags).release()));
  TSetPtr set = UidSet(uid);
  Check(mailimap_uid_store(FImap, set.get(), att.get()), QStringLiteral("marking a message"));
}

void TImapConnection::Expunge(const QByteArray& mailbox, std::uint32_t uid) {
  std::lock_guard g(FLock);
  Fresh();
  EnsureSelected(mailbox);
  Hook("EXPUNGE");
  // UIDPLUS allows UID EXPUNGE, which removes only this UID.
  if (HasCapability("UIDPLUS")) {
    TSetPtr set = UidSet(uid);
    Check(mailimap_uid_expunge(FImap, set.get()), QStringLiteral("removing a message"));
  } else {
    // Removes every message marked deleted in the folder; ours is one of them.
    Check(mailimap_expunge(FImap), QStringLiteral("removing a message"));
  }
}

// Unlike Fresh, a failed NOOP here throws through Check, which also drops the session on
// connection errors.
void TImapConnection::Noop() {
  std::lock_guard g(FLock);
  Open();
  Check(mailimap_noop(FImap), QStringLiteral("checking the connection"));
}

}  // namespace twkimap
