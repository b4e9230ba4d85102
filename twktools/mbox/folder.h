// The folders of an mbox store, their subfolder collections and items.
#pragma once

#include "twktools/mbox/store.h"
#include "twktools/session/StoreFolder.h"

namespace twkmbox {

// A folder without an mbox file (the store's top, an .sbd directory alone) has no items.
class TMboxFolder final : public twksession::TStoreFolder<TMboxStore, QString> {
public:
  TMboxFolder(TwkPtr<TMboxStore> store, QString key);

  QString EntryID() override;
  TwkPtr<IRDOFolder> Parent() override;
  QString FolderPath() override;
  TwkPtr<IRDOItems> Items() override;
  TwkPtr<IRDOFolders> Folders() override;

  const QString& MboxFile() const { return FMboxFile; }

private:
  QString FMboxFile;
};

class TMboxFolders final : public twktools::TComObject<IRDOFolders> {
public:
  TMboxFolders(TwkPtr<TMboxStore> store, const QString& parentKey);

  int Count() override { return int(FKeys.size()); }
  TwkPtr<IRDOFolder> Item(int index) override;
  TwkPtr<IRDOFolder> ItemByName(const QString& name) override;
  TwkPtr<IRDOFolder> Add(const QString&, int) override { FStore->RaiseReadOnly(); }

private:
  TwkPtr<TMboxStore> FStore;
  QStringList FKeys;
};

// A folder's messages as its file held them when the collection was made.
class TMboxItems final : public twktools::TComObject<IRDOItems> {
public:
  TMboxItems(TwkPtr<TMboxFolder> folder, std::shared_ptr<const TMboxIndex> index)
      : FFolder(std::move(folder)), FIndex(std::move(index)) {}
  int Count() override { return int(FIndex->Entries.size()); }
  TwkPtr<IRDOMail> Item(int index) override;

private:
  TwkPtr<TMboxFolder> FFolder;
  std::shared_ptr<const TMboxIndex> FIndex;
};

}  // namespace twkmbox
