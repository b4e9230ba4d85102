// Sending from the desktop on a real store with the real module: a forward
// carries the original's attachments and passes the module's send capture
// before a recording sendmail gets the bytes; a cancel sends nothing and
// keeps the compose window; a failing sendmail leaves no Sent copy; a draft
// moves to Sent. The composed MIME is read back by the store's parser.
#include "core/LinkRoots.h"
#include "host/ComposeMail.h"
#include "host/ComposeWindow.h"
#include "host/MailSender.h"
#include "tests/LinkMime.h"
#include "tests/desktop/AddinModuleFixture.h"
#include "tests/desktop/QtEnvironment.h"

#include <QFile>
#include <QTimeZone>

namespace {

// Helpers shared by the send tests: they install a script as the sendmail program, read back what
// it recorded, find and count top-level folders of the host session's store, and wire a
// TMailSender to a module's OnItemSend.
class DesktopSend : public TAddinModuleTest {
protected:
  // A sendmail that records its arguments and message and exits with rc.
  void FakeSendmail(int rc) {
    // The script writes its arguments one per line into args and its standard input into message,
    // both in the scratch directory; %1 is that directory and %2 the exit code, so
    // FakeSendmail(75) makes every send through it end with code 75.
    const QString dir = Scratch.Path();
    const QString script = Scratch.File(QStringLiteral("sendmail"));
    WriteTestFile(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\ncat > '%1/message'\nexit %2\n")
                              .arg(dir)
                              .arg(rc)
                              .toUtf8());
    // Owner-only permissions that include execute, so the script can be started as a program.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(SetSendmailProgram(script));
    // Removing the previous message lets Recorded("message") tell whether this send reached
    // sendmail at all; the looped cases rely on it, since they share one scratch directory.
    QFile::remove(Scratch.File(QStringLiteral("message")));
  }
  // The first overload returns the bytes the script read from standard input; the one taking a
  // name only tells whether that file exists.
  QByteArray Recorded() const { return Scratch.Read(QStringLiteral("message")); }
  bool Recorded(const char* name) const { return QFileInfo::exists(Scratch.File(QString::fromLatin1(name))); }

  // The folder is looked up by name on each call, so counts taken after a send see the folder as
  // it is then.
  TwkPtr<IRDOFolder> Folder(const char* name) { return FindTopFolder(&FHostSession, {QString::fromLatin1(name)}); }
  int Count(const char* name) { return Folder(name)->Items()->Count(); }
  // Parses the MIME into a message and copies it into the named folder; the returned item is the
  // copy in that folder, which the tests then forward or send.
  TwkPtr<IRDOMail> Store(const char* folder, const QByteArray& mime) {
    return FHostSession->GetMessageFromMIME(mime)->CopyTo(Folder(folder).get());
  }
  // The stored options are loaded first so only the send option changes; the assertion stops the
  // test when they cannot be saved.
  void SetSendOption(TSendOptions option) {
    TOptions options;
    options.LoadFromRegistry();
    options.SetSendOptions(option);
    ASSERT_TRUE(options.SaveToRegistry());
  }
  // Each item sent goes to the module's OnItemSend with the cancel flag, the path a host send
  // takes; the lambda captures the raw module pointer, so the sender is used only while that
  // module runs.
  TMailSender Sender(TAddInModule* module) {
    return TMailSender(&FHostSession, [module](IRDOMail* item, bool& cancel) { module->OnItemSend(item, cancel); });
  }
};

QStringList Names(IRDOMail* mail) {
  QStringList list;
  const TwkPtr<IRDOAttachments> atts = mail->Attachments();
  // The attachment collection is 1-based, so the loop runs from 1 to Count inclusive.
  for (int i = 1; i <= atts->Count(); ++i) list << atts->Item(i)->FileName();
  return list;
}

TEST_F(DesktopSend, ForwardOfALinkPassesTheSendCaptureBeforeSendmail) {
  WriteStore(QJsonObject{{"Inbox", QJsonArray{}}, {"Sent", QJsonArray{}}});
  HostLogOn();
  const QString target = Scratch.File(QStringLiteral("links/report.pdf"));
  const QByteArray pdf = "%PDF-1.4\n% the linked report\n";
  WriteTestFile(target, pdf);
  // The linked file's directory is recorded as a link root before any module starts.
  TLinkRoots roots;
  roots.Load();
  ASSERT_TRUE(roots.Record(QFileInfo(target).path()));
  // The original carries one attachment, report.pdf.twk, whose bytes are a link to the PDF written
  // above.
  const TwkPtr<IRDOMail> original =
      Store("Inbox", BuildMime(QStringLiteral("with link"), {{QStringLiteral("report.pdf.twk"), LinkBytes(target)}}));

  // Each case sets the send option and the scripted answer to the replace question, and says
  // whether the send goes out and which single attachment, with which bytes, should arrive.
  const struct {
    const char* Name;
    TSendOptions Option;
    TSendQuestions::TReplaceAnswer Answer;
    bool Sent;
    const char* Attachment;
    QByteArray Data;
  } cases[] = {
      {"always: the file goes instead of the link", soAlways, TSendQuestions::raCancel, true, "report.pdf", pdf},
      {"ask, Cancel: nothing leaves, the window stays", soAsk, TSendQuestions::raCancel, false, "", {}},
      {"ask, No: the link goes as it is", soAsk, TSendQuestions::raNo, true, "report.pdf.twk", LinkBytes(target)},
  };
  // Every case starts a fresh module and a fresh sendmail, and Sent is counted first because
  // earlier cases have already added copies.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSendOption(c.Option);
    FakeSendmail(0);
    const int sentBefore = Count("Sent");
    TAddInModule* module = Start(QStringLiteral("16.0.0.0"));
    // The scripted questions answer the module's replace question with c.Answer; they live only
    // for this iteration, and the module is shut down before it ends.
    TScriptedQuestions questions;
    questions.Replace = c.Answer;
    module->SetSendQuestions(&questions);
    TMailSender sender = Sender(module);

    // The forward is built from the stored original, so the module sees the link attachment when
    // the message is sent.
    TComposedMail mail = ForwardOf(original.get());
    EXPECT_EQ(mail.Subject, "FW: with link");
    mail.To = QStringLiteral("Bob <bob@example.org>");
    auto* window = new TComposeWindow(mail, &FHostSession, &sender);
    window->show();
    EXPECT_EQ(window->SendNow(), c.Sent);
    // A cancelled send keeps the window visible, leaves no message file (FakeSendmail removed the
    // old one) and adds nothing to Sent.
    if (!c.Sent) {
      EXPECT_TRUE(window->isVisible());
      EXPECT_FALSE(Recorded("message"));
      EXPECT_EQ(Count("Sent"), sentBefore);
      window->close();
    } else {
      // One argument per line, so this means sendmail got exactly -i and -t.
      EXPECT_EQ(Scratch.Read(QStringLiteral("args")), "-i\n-t\n");
      const QByteArray bytes = Recorded();
      // The recorded bytes are read back by the store's parser, so the checks see the message as a
      // reader would.
      const TwkPtr<IRDOMail> out = FHostSession->GetMessageFromMIME(bytes);
      EXPECT_EQ(out->Subject(), "FW: with link");
      // A newline is prefixed so that a To header on the first line also matches, while the header
      // must still start a line.
      EXPECT_TRUE(("\n" + bytes).contains("\nTo: Bob <bob@example.org>\n")) << bytes.constData();
      ASSERT_EQ(Names(out.get()), QStringList{QString::fromLatin1(c.Attachment)});
      EXPECT_EQ(out->Attachments()->Item(1)->Data(), c.Data);
      // The Sent copy is the message as it left.
      ASSERT_EQ(Count("Sent"), sentBefore + 1);
      // Delivery order within one second is not sending order: any item.
      bool copied = false;
      const TwkPtr<IRDOItems> sent = Folder("Sent")->Items();
      // Each Sent item's MIME is compared with the bytes sendmail got; one equal item is enough.
      for (int i = 1; i <= sent->Count(); ++i) copied = copied || sent->Item(i)->MimeContent() == bytes;
      EXPECT_TRUE(copied);
    }
    // The module is shut down and FModule cleared, so the next case's Start builds a new one.
    module->OnBeginShutdown();
    FModule = nullptr;
  }
  EXPECT_EQ(FTrapped, QStringList());
}

TEST_F(DesktopSend, FailingSendmailLeavesNoSentCopyAndADraftMovesToSent) {
  const struct {
    const char* Name;
    bool SentFolder;
    int Rc;
    bool DraftLeft;
  } cases[] = {
      {"sendmail fails: the draft stays, no copy", true, 75, true},
      {"sent: the draft moves to Sent", true, 0, false},
      {"sent, no Sent folder: the draft stays where it was", false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Sent is left out in the third case, to show the draft stays in Drafts when there is no Sent
    // folder to move it to.
    QJsonObject folders{{"Inbox", QJsonArray{}}, {"Drafts", QJsonArray{}}};
    if (c.SentFolder) folders[QStringLiteral("Sent")] = QJsonArray{};
    WriteStore(folders);
    HostLogOn();
    // soNever in every case, so the outcome depends only on sendmail's exit code and whether a
    // Sent folder exists.
    SetSendOption(soNever);
    FakeSendmail(c.Rc);
    TAddInModule* module = Start(QStringLiteral("16.0.0.0"));
    TMailSender sender = Sender(module);
    const QByteArray draft = BuildMime(QStringLiteral("draft"), {});
    const TwkPtr<IRDOMail> mail = Store("Drafts", draft);
    // A non-zero exit code must make Send throw; reaching ADD_FAILURE means it returned instead.
    if (c.Rc != 0) {
      try {
        sender.Send(mail.get(), true);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("failed with exit code 75: the message was not sent"))) << e.Message().toStdString();
      }
    } else {
      // On success, sendmail receives exactly the stored draft bytes.
      EXPECT_TRUE(sender.Send(mail.get(), true));
      EXPECT_EQ(Recorded(), draft);
    }
    EXPECT_EQ(Count("Drafts"), c.DraftLeft ? 1 : 0);
    // Sent is checked only where it exists: one copy after success, none after failure.
    if (c.SentFolder) {
      EXPECT_EQ(Count("Sent"), c.Rc == 0 ? 1 : 0);
    }
    module->OnBeginShutdown();
    FModule = nullptr;
    // Logging off lets the next case's WriteStore and HostLogOn start on a new store.
    FHostSession.Logoff();
  }
}

// Non-ASCII text goes into From, To, Subject, Body and an attachment name, and each must come back
// unchanged through the store's parser.
TEST_F(DesktopSend, ComposedMimeCarriesNonAsciiTextAndNamesIntact) {
  WriteStore(QJsonObject{{"Inbox", QJsonArray{}}});
  HostLogOn();
  TComposedMail m;
  m.From = QStringLiteral("Jürgen Weiß <jw@example.org>");
  m.To = QStringLiteral("\"Zoë Ångström\" <zoe@example.org>, plain@example.org");
  m.Subject = QStringLiteral("Grüße aus Köln – ein recht langer Betreff, der über mehrere Wörter geht");
  m.Body = QStringLiteral("Hallo Zoë,\nanbei der Bericht.\n");
  // The explicit length keeps the embedded zero byte; without it the data would end at the zero.
  m.Attachments.append({QStringLiteral("Bericht März.pdf"), QStringLiteral("application/pdf"), QByteArray("%PDF\0x", 6)});
  // An empty MIME type; the read-back type must be application/octet-stream.
  m.Attachments.append({QStringLiteral("notes.txt"), QString(), QByteArray("a\nb\n")});
  // A fixed UTC time and domain make the Date header predictable.
  const QByteArray bytes = ComposeMime(m, QDateTime(QDate(2026, 12, 10), QTime(9, 30), QTimeZone::utc()), "test.example");
  // Every line must stay within the 998-character limit of the mail standard, so the long subject
  // has to be wrapped or encoded.
  for (const QByteArray& line : bytes.split('\n')) EXPECT_LE(line.size(), 998);
  const TwkPtr<IRDOMail> mail = FHostSession->GetMessageFromMIME(bytes);
  EXPECT_EQ(mail->Subject(), m.Subject);
  EXPECT_EQ(mail->Sender()->Name(), QStringLiteral("Jürgen Weiß"));
  EXPECT_EQ(mail->Recipients()->Count(), 2);
  // The quoted display name must come back without its quotes.
  EXPECT_EQ(mail->Recipients()->Item(1)->Name(), QStringLiteral("Zoë Ångström"));
  EXPECT_TRUE(mail->Body().contains(QStringLiteral("Hallo Zoë,"))) << mail->Body().toStdString();
  EXPECT_EQ(Names(mail.get()), QStringList({QStringLiteral("Bericht März.pdf"), QStringLiteral("notes.txt")}));
  EXPECT_EQ(mail->Attachments()->Item(1)->Data(), QByteArray("%PDF\0x", 6));
  EXPECT_EQ(mail->Attachments()->Item(2)->MimeType(), "application/octet-stream");
  // The Date header must show the fixed time with a +0000 offset.
  EXPECT_TRUE(bytes.contains("\nDate: Thu, 10 Dec 2026 09:30:00 +0000\n")) << bytes.constData();
}

}  // namespace
