/*
 * Turns a message's To, Cc and Bcc headers into flat address lists and wraps them in COM-style
 * recipient and address-entry objects. RecipientsOf calls AddressesOf once per header kind.
 * AddressesOf reparses each raw header value and flattens it through Expand, which walks groups
 * recursively. The object classes keep their own copies of the values they were built from, so
 * they hold nothing of the GMime message once made.
 */
#include "twktools/mime/recipient.h"

#include "twktools/mime/mimesupport.h"

#include <tuple>

namespace twkmime {

namespace {

// Top-level entries are read at depth 0; the members of a group nested 17 levels down are dropped
// rather than read.
constexpr int kMaxGroupDepth = 16;

void Expand(InternetAddressList* list, int depth, std::vector<TAddress>& out) {
  if (!list || depth > kMaxGroupDepth) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    // Entries that are neither groups nor mailboxes are skipped.
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      Expand(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), depth + 1, out);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      TAddress entry;
      entry.Address = FromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
      // A field that is only an encoded word (a name without address) reads as that word.
      if (!entry.Address.contains(QLatin1Char('@')) && entry.Address.contains(QLatin1String("=?")))
        entry.Address = DecodedHeaderText(entry.Address.toUtf8().constData());
      entry.Name = FromUtf8(internet_address_get_name(a));
      // The name falls back to the address, so only an entry with both empty is dropped.
      if (entry.Name.isEmpty()) entry.Name = entry.Address;
      if (!entry.Name.isEmpty() || !entry.Address.isEmpty()) out.push_back(std::move(entry));
    }
  }
}

class TAddressEntry final : public twktools::TComObject<IRDOAddressEntry> {
public:
  explicit TAddressEntry(TAddress a) : FAddress(std::move(a)) {}
  QString Name() override { return FAddress.Name; }
  QString Address() override { return FAddress.Address; }
  QString Type() override { return QStringLiteral("SMTP"); }

private:
  TAddress FAddress;
};

class TRecipient final : public twktools::TComObject<IRDORecipient> {
public:
  explicit TRecipient(TRecipientValue v) : FValue(std::move(v)) {}
  QString Name() override { return FValue.Who.Name; }
  QString Address() override { return FValue.Who.Address; }
  int Type() override { return FValue.Type; }
  // Addresses come from the message itself; there is no address book to resolve against.
  bool Resolved() override { return false; }
  TwkPtr<IRDOAddressEntry> AddressEntry() override { return NewAddressEntry(FValue.Who); }

private:
  TRecipientValue FValue;
};

class TRecipients final : public twktools::TComObject<IRDORecipients> {
public:
  explicit TRecipients(std::vector<TRecipientValue> v) : FItems(std::move(v)) {}
  int Count() override { return int(FItems.size()); }
  // Indexes are 1-based: with three items, 1 to 3 map to FItems[0] to FItems[2], and 0 or 4 throw
  // E_INVALIDARG.
  TwkPtr<IRDORecipient> Item(int index) override {
    if (index < 1 || index > Count())
      throw EComError(E_INVALIDARG, QStringLiteral("Recipient index %1 is out of range").arg(index));
    // Each call copies the value into a new TRecipient, so returned objects never share state with
    // the collection.
    return TwkPtr<IRDORecipient>::Adopt(new TRecipient(FItems[size_t(index - 1)]));
  }

private:
  std::vector<TRecipientValue> FItems;
};

}  // namespace

std::vector<TAddress> ExpandAddressList(InternetAddressList* list) {
  std::vector<TAddress> out;
  Expand(list, 0, out);
  return out;
}

TwkPtr<IRDOAddressEntry> NewAddressEntry(const TAddress& address) {
  return TwkPtr<IRDOAddressEntry>::Adopt(new TAddressEntry(address));
}

std::vector<TAddress> AddressesOf(GMimeMessage* message, const char* name, InternetAddressList* parsed) {
  // Read from the raw values: GMime's own lists decode encoded words its way.
  std::vector<TAddress> out;
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
  const int count = g_mime_header_list_get_count(headers);
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    // Names match without regard to case, and every matching header adds its mailboxes in order,
    // so two To: headers give one joined list.
    if (g_ascii_strcasecmp(g_mime_header_get_name(h), name) != 0) continue;
    const char* raw = g_mime_header_get_raw_value(h);
    // One failing header throws away what earlier headers of the same name gave, because the
    // fallback list replaces the whole result.
    TGPtr<InternetAddressList> list(ParsedAddressList(raw));
    // A value the list parse gives up on (an unclosed comment): GMime's
    // message keeps what came before, and so do we.
    if (!list) return ExpandAddressList(parsed);
    for (TAddress& a : ExpandAddressList(list.get())) out.push_back(std::move(a));
  }
  return out;
}

std::vector<TRecipientValue> RecipientsOf(GMimeMessage* message) {
  std::vector<TRecipientValue> out;
  // Each entry pairs the header name, GMime's address type for the fallback list, and the
  // recipient type stored with each address; the array order fixes the To, Cc, Bcc order of the
  // result.
  const std::tuple<const char*, GMimeAddressType, int> kinds[] = {
      {"To", GMIME_ADDRESS_TYPE_TO, olTo}, {"Cc", GMIME_ADDRESS_TYPE_CC, olCC}, {"Bcc", GMIME_ADDRESS_TYPE_BCC, olBCC}};
  for (const auto& [name, kind, type] : kinds)
    for (TAddress& a : AddressesOf(message, name, g_mime_message_get_addresses(message, kind)))
      out.push_back({std::move(a), type});
  return out;
}

TwkPtr<IRDORecipients> NewRecipients(std::vector<TRecipientValue> recipients) {
  return TwkPtr<IRDORecipients>::Adopt(new TRecipients(std::move(recipients)));
}

}  // namespace twkmime
