// What the folders of every backend answer alike: the store they belong to,
// their key in it, and the store's answers about that key. Each backend's
// folder adds the rest (entry ID, parent, path, items, subfolders).
#pragma once

#include "twktools/comobject.h"

namespace twksession {

template <class TStore, class TKey>
class TStoreFolder : public twktools::TComObject<IRDOFolder> {
public:
  QString StoreID() override { return FStore->StoreID(); }
  QString Name() override { return FStore->DisplayNameOf(FKey); }
  // A folder without messages of its own (a store's top, a directory of
  // folders) is a mail folder without items.
  int Classification() override { return olFolderKindMail; }
  TwkPtr<IRDOStore> Store() override { return FStore; }

  const TKey& Key() const { return FKey; }
  TStore* OwnerStore() const { return FStore.get(); }

protected:
  TStoreFolder(TwkPtr<TStore> store, TKey key) : FStore(std::move(store)), FKey(std::move(key)) {}

  TwkPtr<TStore> FStore;
  TKey FKey;
};

}  // namespace twksession
