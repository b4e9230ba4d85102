// twk: Tarnwick's command-line companion for machines without a desktop.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "core/DateTimeUtils.h"

#include "core/FilenameTools.h"
#include "twktools/TWKtools.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <string_view>
#include <strings.h>

namespace {

struct TCommand {
  const char* Name;
  const char* Summary;
  int (*Run)(const QStringList& args);
};

const TCommand kCommands[] = {
    {"export", "export the e-mails of a store or folder in one line", RunExportCommand},
    {"index", "start the index of an export's destination, or write it anew", RunIndexCommand},
    {"run", "run a job from its JSON or a job file, as TWKbat does", RunRunCommand},
    {"job", "read and write job files (.twc) as JSON; list every member (schema)", RunJobCommand},
    {"inbox", "read and write the inbox task file (inbox.twx) as JSON", RunInboxCommand},
    {"options", "show and change the user's settings", RunOptionsCommand},
    {"mask", "check and preview a placeholder mask; list every placeholder", RunMaskCommand},
    {"folders", "list the folders of the mail stores (found ones without a profile)", RunFoldersCommand},
    {"convert", "convert a message file to another format", RunConvertCommand},
    {"watch", "run the inbox tasks on every new e-mail", RunWatchCommand},
    {"sendmail", "send an e-mail, turning its links back into files", RunSendmailCommand},
    {"reimport", "put exported attachments back into the e-mails", RunReimportCommand},
    {"relocate", "re-point links after their files were moved", RunRelocateCommand},
};

QString Usage() {
  QString text = QStringLiteral(
      "Usage: twk COMMAND [ARGS...]\n"
      "       twk COMMAND --help\n"
      "       twk --version\n\nCommands:\n");
  for (const TCommand& c : kCommands)
    text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(c.Name), -10).arg(QString::fromLatin1(c.Summary));
  return text;
}

// Exit code of a command line twk cannot use at all (scripts tell it from a
// failed run, 1).
constexpr int kUsageError = 2;

// Whether the command line writes PDFs, which need Qt's font database and
// so a QGuiApplication. Only then is one made (by the PDF module, which
// brings Qt's GUI library): it would cost every other start about as much
// again as twk's own start. A JSON job is not read here: any may name efPDF.
enum class TPdfUse { None, Maybe, Certain };

TPdfUse PdfUse(int argc, char** argv) {
  if (argc < 3) return TPdfUse::None;
  const std::string_view command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (command == "export" && (a == "--pdf" || a.starts_with("--pdf="))) return TPdfUse::Certain;
    if (command == "convert" && (a == "pdf" || a == "--to=pdf")) return TPdfUse::Certain;
  }
  const std::string_view job = argv[2];
  const bool json = job == "-" || (job.size() >= 5 && strcasecmp(argv[2] + job.size() - 5, ".json") == 0);
  return command == "run" && json ? TPdfUse::Maybe : TPdfUse::None;
}

// The QGuiApplication of the PDF module; none when it cannot be loaded
// (said on standard error when a PDF is certain).
QCoreApplication* MakeGuiApplication(int& argc, char** argv, bool report) {
  const QByteArray path = QFile::encodeName(GetModuleDirectory()) + kPdfModuleName;
  // Never unloaded: the application object's code is in it.
  void* module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  auto make = module ? reinterpret_cast<TMakeGuiApplication>(::dlsym(module, kMakeGuiApplication)) : nullptr;
  if (make) return make(argc, argv);
  if (report)
    std::fprintf(stderr, "twk: the PDF writer %s could not be loaded: %s; install it beside twk\n", path.constData(),
                 ::dlerror());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ReadLocalZoneOnce();
  std::unique_ptr<QCoreApplication> application;
  const TPdfUse pdf = PdfUse(argc, argv);
  if (pdf != TPdfUse::None) {
    application.reset(MakeGuiApplication(argc, argv, pdf == TPdfUse::Certain));
    // A JSON job without PDFs runs all the same; one with them fails each
    // e-mail's PDF with the writer's own message.
    if (!application && pdf == TPdfUse::Certain) return 1;
  }
  if (!application) {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication& app = *application;
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    Err(Usage());
    return kUsageError;
  }
  const QString name = args.takeFirst();
  if (name == QStringLiteral("--help") || name == QStringLiteral("-h") || name == QStringLiteral("help")) {
    Out(Usage());
    return 0;
  }
  if (name == QStringLiteral("--version")) {
    Out(QStringLiteral("twk %1\n").arg(QStringLiteral(TWK_VERSION)));
    return 0;
  }
  for (const TCommand& c : kCommands) {
    if (name != QLatin1String(c.Name)) continue;
    try {
      return c.Run(args);
    } catch (const EUsage& e) {
      Err(QStringLiteral("twk %1: %2\nTry 'twk %1 --help'.\n").arg(name, e.Message()));
      return 1;
    } catch (const EHinted& e) {
      Err(e.Message() + QLatin1Char('\n') + e.Hint() + QLatin1Char('\n'));
      return 1;
    } catch (const Exception& e) {
      Err(e.Message() + QLatin1Char('\n'));
      return 1;
    } catch (const std::exception& e) {
      Err(QString::fromLocal8Bit(e.what()) + QLatin1Char('\n'));
      return 1;
    }
  }
  Err(QStringLiteral("twk: unknown command '%1'\n\n").arg(name) + Usage());
  return kUsageError;
}
