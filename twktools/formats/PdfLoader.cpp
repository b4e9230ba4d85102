/*
 * Finds the PDF writer module beside the file this code was loaded from, opens it once and calls
 * its TwkPdfDocument export for each PDF. PdfByModule keeps the outcome of LoadPdfModule in a
 * function-local static, so a failed load is never retried: every later call throws the same
 * EComError. PdfWithSourceByModule lays out the decrypted copy when there is one, but embeds the
 * stored bytes of the message as given.
 */
#include "twktools/formats/PdfLoader.h"

#include <QFile>
#include <dlfcn.h>

namespace twkformats {

namespace {

struct TPdfModule {
  TPdfFileExport Write = nullptr;
  QString Error;
};

TPdfModule LoadPdfModule() {
  TPdfModule m;
  Dl_info info{};
  QString dir;
  if (::dladdr(reinterpret_cast<const void*>(&PdfFileByModule), &info) != 0 && info.dli_fname) {
    dir = QFile::decodeName(info.dli_fname);
    // Keeps the trailing slash: "/opt/twk/lib.so" gives "/opt/twk/". When dladdr fails, dir stays
    // empty and dlopen gets the bare module name.
    dir = dir.left(dir.lastIndexOf(u'/') + 1);
  }
  const QString path = dir + QLatin1String(kPdfModuleName);
  // Never unloaded: Qt keeps what the module registered.
  void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle) m.Write = reinterpret_cast<TPdfFileExport>(::dlsym(handle, "TwkPdfDocument"));
  if (!m.Write)
    m.Error = QStringLiteral("The PDF writer %1 could not be loaded: %2; install it beside the programs")
                  .arg(path, QString::fromLocal8Bit(::dlerror()));
  return m;
}

QByteArray PdfByModule(IRDOMail* mail, const QString& sourceName, const QByteArray& source) {
  static const TPdfModule module = LoadPdfModule();  // once, also from several threads
  if (!module.Write) throw EComError(E_FAIL, module.Error);
  QByteArray out;
  module.Write(mail, &sourceName, &source, &out);
  return out;
}

}  // namespace

QByteArray PdfFileByModule(IRDOMail* mail) { return PdfByModule(mail, QString(), QByteArray()); }

QByteArray PdfWithSourceByModule(IRDOMail* mail, const QString& path) {
  TwkPtr<IRDOMail> shown(mail);
  try {
    if (TwkPtr<IRDOEncryptedMessage> enc = QueryAs<IRDOEncryptedMessage>(mail, IID_IRDOEncryptedMessage))
      if (TwkPtr<IRDOMail> plain = enc->GetDecryptedMessage()) shown = plain;
  } catch (const Exception&) {
    // No key, damaged content: laid out as stored, as every export does then.
  }
  return PdfByModule(shown.get(), SourceNameFor(path), mail->MimeContent());
}

QString SourceNameFor(const QString& path) {
  QString name = path.mid(path.lastIndexOf(u'/') + 1);
  const qsizetype part = name.lastIndexOf(QStringLiteral(".part-"));
  // ".Note.pdf.part-AB12" has ".part-" at 9, so mid(1, 8) gives "Note.pdf", then "Note", then
  // "Note.eml".
  if (name.startsWith(u'.') && part > 1) name = name.mid(1, part - 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot > 0) name.truncate(dot);
  if (name.isEmpty()) name = QStringLiteral("message");
  return name + QStringLiteral(".eml");
}

}  // namespace twkformats
