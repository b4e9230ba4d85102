// E-mails as PDF documents, written by the real twk (convert and export)
// from mails shaped as their programs send them (tests/fixtures/pdf), and
// read by independent readers: qpdf --check, pdftotext (the words, in
// order), pdffonts (every font embedded), pdfinfo (title, author, page
// size), pdfdetach (the attachments' names and bytes, against Python's
// email package's reading of the same mail). A
// remote image is never asked for: its address is a listener here that
// must see no connection.
#include "test_engine_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A TCP listener on the loopback that counts who connected.
class TListener {
public:
  TListener() {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FFd, 16) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no listener";
    FPort = ntohs(a.sin_port);
  }
  ~TListener() { ::close(FFd); }
  int Port() const { return FPort; }
  int Connections() const {
    int n = 0;
    for (int fd; (fd = ::accept(FFd, nullptr, nullptr)) >= 0; ++n) ::close(fd);
    return n;
  }

private:
  int FFd = -1;
  int FPort = 0;
};

class PdfExport : public TEngineTest {
protected:
  TListener Listener;

  // The fixture's bytes, its remote image pointed at the listener.
  QByteArray Fixture(const QString& name) const {
    QFile f(SourcePath(QStringLiteral("tests/fixtures/pdf/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll().replace("{{PORT}}", QByteArray::number(Listener.Port()));
  }

  TRunResult Tool(const QString& program, const QStringList& args) const {
    return RunProgram(program, args, {}, Env());
  }

  // pdftotext's text, blanks squeezed (line breaks and columns are the
  // layout's, not the words'), in compatibility form as a reader's search
  // takes it: a ligature's glyph ("fi") and Arabic's shaped letters give
  // back their letters.
  QString Text(const QString& pdf) const {
    const TRunResult r = Tool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", pdf, "-"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    return QString::fromUtf8(r.Stdout).normalized(QString::NormalizationForm_KC).simplified();
  }

  // Each of words found after the one before it.
  static void ExpectInOrder(const QString& text, const QStringList& words) {
    qsizetype at = 0;
    for (const QString& w : words) {
      const qsizetype found = text.indexOf(w, at);
      EXPECT_GE(found, 0) << "missing or out of order: " << w.toStdString() << "\nin: " << text.toStdString();
      if (found >= 0) at = found + w.size();
    }
  }

  // qpdf finds no fault, and pdffonts lists only embedded fonts.
  void ExpectSoundPdf(const QString& pdf) const {
    const TRunResult check = Tool(QStringLiteral("qpdf"), {"--check", pdf});
    EXPECT_EQ(check.ExitCode, 0) << check.Stdout.toStdString() << check.Stderr.toStdString();
    const TRunResult fonts = Tool(QStringLiteral("pdffonts"), {pdf});
    EXPECT_EQ(fonts.ExitCode, 0);
    const QStringList lines = QString::fromUtf8(fonts.Stdout).split(u'\n', Qt::SkipEmptyParts).mid(2);
    EXPECT_FALSE(lines.isEmpty()) << "no fonts";
    for (const QString& line : lines) {
      // name type encoding emb sub uni object ID: emb is the fourth column from the end.
      const QStringList cols = line.split(u' ', Qt::SkipEmptyParts);
      ASSERT_GE(cols.size(), 6) << line.toStdString();
      EXPECT_EQ(cols[cols.size() - 5], QStringLiteral("yes")) << "not embedded: " << line.toStdString();
    }
  }

  // The sizes of the PDF's images ("160x48"), leaving out the single
  // transparent pixels that stand for images not loaded.
  QStringList Images(const QString& pdf) const {
    const TRunResult r = Tool(QStringLiteral("pdfimages"), {"-list", pdf});
    EXPECT_EQ(r.ExitCode, 0);
    QStringList sizes;
    for (const QString& line : QString::fromUtf8(r.Stdout).split(u'\n', Qt::SkipEmptyParts).mid(2)) {
      const QStringList cols = line.split(u' ', Qt::SkipEmptyParts);
      if (cols.size() > 4 && (cols[3] != u"1" || cols[4] != u"1")) sizes << cols[3] + u'x' + cols[4];
    }
    return sizes;
  }

  QString Info(const QString& pdf, const QString& key) const {
    for (const QString& line : QString::fromUtf8(Tool(QStringLiteral("pdfinfo"), {pdf}).Stdout).split(u'\n'))
      if (line.startsWith(key + u':')) return line.mid(key.size() + 1).trimmed();
    return {};
  }

  // The attachments pdfdetach saves from the PDF, by name, against those
  // Python's email package reads from the mail (inline parts with a
  // Content-ID are shown in the body instead).
  void ExpectAttachmentsEmbedded(const QString& eml, const QString& pdf, const QStringList& names) const {
    const QString saved = Scratch.File(QFileInfo(pdf).fileName() + QStringLiteral(".files/x"));
    QFile::remove(saved);
    const TRunResult detach = Tool(QStringLiteral("pdfdetach"), {"-saveall", "-o", QFileInfo(saved).path(), pdf});
    ASSERT_EQ(detach.ExitCode, 0) << detach.Stderr.toStdString();
    EXPECT_EQ(QDir(QFileInfo(saved).path()).entryList(QDir::Files, QDir::Name), names);
    const QString mine = Scratch.File(QFileInfo(pdf).fileName() + QStringLiteral(".python/x"));
    const TRunResult py = RunProgram(DebianPython(), {"-c",
        "import email,email.policy,os,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
        "for p in m.iter_attachments():\n"
        "  if p['Content-ID'] is None: open(os.path.join(sys.argv[2],p.get_filename()),'wb').write(p.get_payload(decode=True))\n",
        eml, QFileInfo(mine).path()}, {}, Env());
    ASSERT_EQ(py.ExitCode, 0) << py.Stderr.toStdString();
    for (const QString& name : names)
      EXPECT_EQ(Scratch.Read(QFileInfo(saved).dir().dirName() + u'/' + name),
                Scratch.Read(QFileInfo(mine).dir().dirName() + u'/' + name)) << name.toStdString();
  }

  TRunResult Convert(const QString& fixture, const QString& pdf, const QProcessEnvironment& env) const {
    Scratch.Write(fixture, Fixture(fixture));
    return RunProgram(BinPath(QStringLiteral("twk")),
                      {"convert", Scratch.File(fixture), "--to", "pdf", "-o", pdf}, {}, env);
  }
};

// Each mail: the header block and the body's words in order, in its script;
// the title is the subject.
TEST_F(PdfExport, MailsOfEveryScriptBecomeSoundPdfs) {
  const struct {
    const char* Fixture;
    const char* Title;
    const char* Author;
    QStringList Embedded;
    QStringList Words;
  } cases[] = {
      {"newsletter.eml",
       "Autumn reading list",
       "Riverbank Books <news@riverbank-books.example>",
       {},
       {"From:", "Riverbank Books <news@riverbank-books.example>", "To:", "reader@example.org", "Subject:",
        "Autumn reading list", "Remote images not loaded: 2", "Autumn reading list", "Dear reader",
        "Title", "Author", "Price", "The Salt Road", "Jane Morrow", "£9.99", "Kitchen Physics", "Winter Birds",
        "Thursday", "signing with Jane Morrow", "free entry", "Unsubscribe"}},
      {"reply.eml",
       "Re: Quarterly review",
       "Daniel Weber <daniel.weber@example.com>",
       {"budget-2026.pdf"},
       {"From:", "Daniel Weber", "To:", "Marta Kowalska", "Cc:", "Ivan Petrov", "Subject:", "Re: Quarterly review",
        "Attachments:", "budget-2026.pdf", "Hi Marta", "Thursday works for me", "Σας ευχαριστώ", "спасибо", "for the figures.",
        "Marta Kowalska wrote:", "Kraków is booked", "quarterly review is on Wednesday"}},
      {"japanese.eml",
       "打ち合わせの件",
       "佐藤 花子 <hanako.sato@example.co.jp>",
       {},
       {"佐藤 花子", "打ち合わせの件", "山田様", "いつもお世話になっております。", "来週の打ち合わせの件でご連絡いたします。",
        "会議室です。", "よろしくお願いいたします。"}},
      {"arabic.eml",
       "اجتماع مجلس الإدارة",
       "أحمد منصور <ahmad.mansour@example.ae>",
       {},
       {"أحمد منصور", "اجتماع مجلس الإدارة", "السلام عليكم", "اجتماع مجلس الإدارة سيعقد يوم الأحد", "مع خالص التحية"}},
      {"hebrew.eml",
       "סיכום הפגישה",
       "נועה לוי <noa.levi@example.co.il>",
       {},
       {"נועה לוי", "סיכום הפגישה", "שלום רב", "מצורף סיכום הפגישה מיום שלישי", "בברכה"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const QString pdf = Scratch.File(QStringLiteral("out/%1.pdf").arg(QLatin1String(c.Fixture)));
    const TRunResult r = Convert(QString::fromLatin1(c.Fixture), pdf, Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    EXPECT_EQ(r.Stderr, QByteArray());
    ExpectSoundPdf(pdf);
    ExpectInOrder(Text(pdf), c.Words);
    EXPECT_EQ(Info(pdf, QStringLiteral("Title")), QString::fromUtf8(c.Title));
    EXPECT_EQ(Info(pdf, QStringLiteral("Author")), QString::fromUtf8(c.Author));
    ExpectAttachmentsEmbedded(Scratch.File(QString::fromLatin1(c.Fixture)), pdf, c.Embedded);
  }
  EXPECT_EQ(Listener.Connections(), 0) << "a remote image was fetched";
}

// Letter where the locale's paper is, A4 elsewhere and in the C locale.
TEST_F(PdfExport, PageSizeFollowsTheLocale) {
  const struct {
    const char* Lang;
    const char* Size;
  } cases[] = {{"en_US.UTF-8", "612 x 792 pts (letter)"},
               {"es_MX.UTF-8", "612 x 792 pts (letter)"},
               {"de_DE.UTF-8", "595 x 842 pts (A4)"},
               {"C", "595 x 842 pts (A4)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lang);
    QProcessEnvironment env = Env();
    env.remove(QStringLiteral("LC_ALL"));
    env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.Lang));
    const QString pdf = Scratch.File(QStringLiteral("size/%1.pdf").arg(QLatin1String(c.Lang)));
    const TRunResult r = Convert(QStringLiteral("reply.eml"), pdf, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    EXPECT_EQ(Info(pdf, QStringLiteral("Page size")), QString::fromLatin1(c.Size));
  }
}

// A mail's HTML may name files of the reader's disk: none is read into the
// PDF (QTextDocument would load any of them); its cid: image is the one image.
TEST_F(PdfExport, LocalFilesAreNotRead) {
  // A real picture on disk: the newsletter's own logo, decoded.
  const TRunResult logo = RunProgram(DebianPython(), {"-c",
      "import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb'));"
      "[open(sys.argv[2],'wb').write(p.get_payload(decode=True)) for p in m.walk() if p.get_content_type()=='image/png']",
      SourcePath(QStringLiteral("tests/fixtures/pdf/newsletter.eml")), Scratch.File(QStringLiteral("secret.png"))}, {}, Env());
  ASSERT_EQ(logo.ExitCode, 0) << logo.Stderr.toStdString();
  const QByteArray secret = Scratch.File(QStringLiteral("secret.png")).toUtf8();
  Scratch.Write(QStringLiteral("local.eml"),
                "From: Mallory <m@example.net>\r\nTo: you@example.org\r\nSubject: Photos\r\n"
                "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                "<p>Look:</p><img src=\"" + secret + "\"><img src=\"file://" + secret + "\">"
                "<div style=\"background-image: url('file://" + secret + "')\">x</div>"
                "<table background=\"" + secret + "\"><tr><td>y</td></tr></table>\r\n");
  const QString pdf = Scratch.File(QStringLiteral("local.pdf"));
  const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")),
                                  {"convert", Scratch.File(QStringLiteral("local.eml")), "--to", "pdf", "-o", pdf}, {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  EXPECT_EQ(Images(pdf), QStringList());
  ExpectInOrder(Text(pdf), {"Look:", "x", "y"});

  const QString news = Scratch.File(QStringLiteral("news.pdf"));
  ASSERT_EQ(Convert(QStringLiteral("newsletter.eml"), news, Env()).ExitCode, 0);
  EXPECT_EQ(Images(news), QStringList{QStringLiteral("160x48")});
}

// An image wider than the text is drawn at the text's width with all its
// pixels (QTextDocument would cut it at the margin): 2,000 pixels across
// about 6.7 inches of an A4 page's text.
TEST_F(PdfExport, AWideImageFitsThePage) {
  const TRunResult png = RunProgram(DebianPython(), {"-c",
      "import struct,sys,zlib\n"
      "w,h=2000,300\n"
      "raw=b''.join(b'\\0'+b''.join(bytes((x*255//w,80,160)) for x in range(w)) for y in range(h))\n"
      "c=lambda t,d: struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
      "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
      "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\n"}, {}, Env());
  ASSERT_EQ(png.ExitCode, 0) << png.Stderr.toStdString();
  Scratch.Write(QStringLiteral("wide.eml"),
                "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Panorama\r\nMIME-Version: 1.0\r\n"
                "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                "<p>Before</p><img src=\"cid:wide@example.org\"><p>After</p>\r\n--r\r\nContent-Type: image/png\r\n"
                "Content-ID: <wide@example.org>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                    png.Stdout.toBase64() + "\r\n--r--\r\n");
  const QString pdf = Scratch.File(QStringLiteral("wide.pdf"));
  const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")),
                                  {"convert", Scratch.File(QStringLiteral("wide.eml")), "--to", "pdf", "-o", pdf}, {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  const QStringList rows = QString::fromUtf8(Tool(QStringLiteral("pdfimages"), {"-list", pdf}).Stdout).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 3) << rows.join(u'\n').toStdString();
  const QStringList cols = rows[2].split(u' ', Qt::SkipEmptyParts);
  ASSERT_GE(cols.size(), 14);
  EXPECT_EQ(cols[3] + u'x' + cols[4], QStringLiteral("2000x300"));
  EXPECT_GE(cols[12].toInt(), 280) << "x-ppi: drawn wider than the text";
  ExpectInOrder(Text(pdf), {"Before", "After"});
}

// twk and the component installed without the PDF module: a command line
// that writes a PDF stops at once, naming the module; a JSON job that
// writes none runs as before. Neither needs libqpdf, which only the module
// loads.
TEST_F(PdfExport, WithoutThePdfModule) {
  for (const char* file : {"twk", "TWKtools64.so", "TWKpdf.so"}) {
    const TRunResult ldd = Tool(QStringLiteral("ldd"), {BinPath(QString::fromLatin1(file))});
    ASSERT_EQ(ldd.ExitCode, 0) << ldd.Stderr.toStdString();
    EXPECT_EQ(ldd.Stdout.contains("libqpdf"), qstrcmp(file, "TWKpdf.so") == 0) << file << "\n" << ldd.Stdout.toStdString();
  }
  for (const char* file : {"twk", "TWKtools64.so"}) {
    ASSERT_TRUE(QFile::copy(BinPath(QString::fromLatin1(file)), Scratch.File(QStringLiteral("bin/") + file)));
    QFile::setPermissions(Scratch.File(QStringLiteral("bin/") + file),
                          QFile::permissions(BinPath(QString::fromLatin1(file))));
  }
  const QString twk = Scratch.File(QStringLiteral("bin/twk"));
  Scratch.Write(QStringLiteral("reply.eml"), Fixture(QStringLiteral("reply.eml")));
  TRunResult r = RunProgram(twk, {"convert", Scratch.File(QStringLiteral("reply.eml")), "--to", "pdf"}, {}, Env());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Stderr.startsWith("twk: the PDF writer " + Scratch.File(QStringLiteral("bin/TWKpdf.so")).toUtf8() +
                                  " could not be loaded: ")) << r.Stderr.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Scratch.File(QStringLiteral("reply.pdf"))));

  Scratch.Write(QStringLiteral("store/cur/1700000001.1.host:2,S"), Fixture(QStringLiteral("reply.eml")));
  for (const char* sub : {"store/new", "store/tmp"}) QDir().mkpath(Scratch.Path() + u'/' + QLatin1String(sub));
  r = RunProgram(twk, {"export", Store(), "--eml", Export(), "--print-job"}, {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  Scratch.Write(QStringLiteral("job.json"), r.Stdout);
  r = RunProgram(twk, {"run", Scratch.File(QStringLiteral("job.json")), "/quiet", "/noprompt"}, {}, Env());
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout.toStdString() << r.Stderr.toStdString();
  EXPECT_EQ(r.Stderr, QByteArray());
  EXPECT_EQ(Files(Export()).size(), 1);
}

// twk export --pdf on a maildir: one PDF per e-mail, each sound, the
// remote image of the newsletter not fetched, e-mails of the same subject
// each in a file of its own, nothing on standard error.
TEST_F(PdfExport, TwkExportWritesOnePdfPerEmail) {
  const QStringList fixtures = {"newsletter.eml", "reply.eml", "japanese.eml", "arabic.eml", "hebrew.eml"};
  constexpr int kCopies = 6;
  int n = 0;
  for (int copy = 0; copy < kCopies; ++copy)
    for (const QString& f : fixtures)
      Scratch.Write(QStringLiteral("store/cur/17000000%1.%1.host:2,S").arg(++n, 2, 10, QLatin1Char('0')), Fixture(f));
  Scratch.File(QStringLiteral("store/new/x"));
  QFile::remove(Scratch.File(QStringLiteral("store/new/x")));
  Scratch.File(QStringLiteral("store/tmp/x"));
  QFile::remove(Scratch.File(QStringLiteral("store/tmp/x")));
  const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")),
                                  {"export", Store(), "--pdf", Export(), "--mask", "[OR]", "--name", "[B]"}, {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout.toStdString() << r.Stderr.toStdString();
  EXPECT_EQ(r.Stderr, QByteArray());
  const QStringList files = Files(Export());
  EXPECT_EQ(files.size(), fixtures.size() * kCopies) << files.join(u' ').toStdString();
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    EXPECT_TRUE(f.endsWith(QStringLiteral(".pdf")));
    ExpectSoundPdf(Export() + u'/' + f);
  }
  EXPECT_EQ(Listener.Connections(), 0) << "a remote image was fetched";
}

}  // namespace

namespace {

// twk export --pdf --pdf-original: each PDF carries the message's own bytes
// as NAME.eml (NAME the PDF's, also when the name took a number) marked as
// its source, beside the attachments; the job says so only in JSON.
TEST_F(PdfExport, TheOriginalMessageIsEmbeddedWhenAsked) {
  const QByteArray reply = Fixture(QStringLiteral("reply.eml"));
  const QByteArray other = QByteArray(reply).replace("Thursday works for me", "Friday works for me");
  Scratch.Write(QStringLiteral("store/cur/1700000001.1.host:2,S"), reply);
  Scratch.Write(QStringLiteral("store/cur/1700000002.2.host:2,S"), other);
  for (const char* sub : {"store/new", "store/tmp"}) QDir().mkpath(Scratch.Path() + u'/' + QLatin1String(sub));
  const QStringList args = {"export", Store(), "--pdf", Export(), "--mask", "", "--name", "[B]", "--pdf-original"};

  TRunResult r = RunProgram(BinPath(QStringLiteral("twk")), args + QStringList{"--print-job"}, {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
  EXPECT_TRUE(r.Stdout.contains("\"EmbedOriginal\": true")) << r.Stdout.toStdString();
  // Asked for with a format that has no place for it: refused before anything is written.
  Scratch.Write(QStringLiteral("eml.json"), QByteArray(r.Stdout).replace("\"efPDF\"", "\"efEML\""));
  const TRunResult refused =
      RunProgram(BinPath(QStringLiteral("twk")), {"run", Scratch.File(QStringLiteral("eml.json")), "/quiet", "/noprompt"}, {}, Env());
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Stderr.contains("Export emails: EmbedOriginal embeds the e-mail in its PDF, but the format is efEML"))
      << refused.Stdout.toStdString() << refused.Stderr.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Export()));

  r = RunProgram(BinPath(QStringLiteral("twk")), args, {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout.toStdString() << r.Stderr.toStdString();
  EXPECT_EQ(r.Stderr, QByteArray());
  const QStringList pdfs = Files(Export());
  ASSERT_EQ(pdfs, (QStringList{"Re Quarterly review-2.pdf", "Re Quarterly review.pdf"})) << pdfs.join(u' ').toStdString();
  QList<QByteArray> sources;
  for (const QString& pdf : pdfs) {
    SCOPED_TRACE(pdf.toStdString());
    ExpectSoundPdf(Export() + u'/' + pdf);
    const QString base = QFileInfo(pdf).completeBaseName();
    const QString out = Scratch.Path() + QStringLiteral("/detached/") + base;
    QDir().mkpath(out);
    const TRunResult detach = Tool(QStringLiteral("pdfdetach"), {"-saveall", "-o", out, Export() + u'/' + pdf});
    ASSERT_EQ(detach.ExitCode, 0) << detach.Stderr.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{base + ".eml", "budget-2026.pdf"}));
    sources << ReadFile(out + u'/' + base + QStringLiteral(".eml"));
    // The relationship as a reader of the file finds it.
    const TRunResult qdf = Tool(QStringLiteral("qpdf"), {"--qdf", "--object-streams=disable", Export() + u'/' + pdf, "-"});
    EXPECT_EQ(qdf.Stdout.count("/AFRelationship /Source"), 1);
    EXPECT_EQ(qdf.Stdout.count("/AFRelationship /Data"), 1);
  }
  // Each PDF holds its own message: the store's files byte for byte.
  std::sort(sources.begin(), sources.end(), [](const QByteArray& a, const QByteArray& b) { return a.size() < b.size(); });
  EXPECT_EQ(sources, (QList<QByteArray>{other, reply}));
}

// A signed e-mail: the PDF shows its content, and the original embedded is
// the message as stored, signature and all (not the unwrapped copy the
// layout is made from).
TEST_F(PdfExport, TheEmbeddedOriginalOfASignedMailKeepsItsSignature) {
  WriteStore(QJsonObject{{"Inbox", QJsonArray{QJsonObject{{"subject", "Signed report"},
                                                          {"body", "The figures are attached."},
                                                          {"signed", true}}}}});
  const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")),
                                  {"export", Store(), "--pdf", Export(), "--mask", "", "--name", "[B]", "--pdf-original"},
                                  {}, Env());
  ASSERT_EQ(r.ExitCode, 0) << r.Stdout.toStdString() << r.Stderr.toStdString();
  const QString pdf = Export() + QStringLiteral("/Signed report.pdf");
  ExpectSoundPdf(pdf);
  ExpectInOrder(Text(pdf), {"Signed report", "The figures are attached."});
  const QString out = Scratch.Path() + QStringLiteral("/detached");
  QDir().mkpath(out);
  ASSERT_EQ(Tool(QStringLiteral("pdfdetach"), {"-saveall", "-o", out, pdf}).ExitCode, 0);
  QStringList stored;
  for (const QString& f : Files(Store()))
    if (f.contains(QStringLiteral("cur/"))) stored << f;
  ASSERT_EQ(stored.size(), 1) << Files(Store()).join(u' ').toStdString();
  const QByteArray original = ReadFile(Store() + u'/' + stored.first());
  EXPECT_TRUE(original.contains("application/pkcs7-signature"));
  EXPECT_EQ(ReadFile(out + QStringLiteral("/Signed report.eml")), original);
}

}  // namespace

namespace {

// The newsletter with its logo cut off halfway, as a mail with a broken
// download arrives: the PDF is written with the placeholder of a broken
// image where the logo was, and standard error stays empty (no libpng
// line, no note of Qt's on a missing XDG_RUNTIME_DIR).
TEST_F(PdfExport, ABrokenImageIsMarkedAndNothingIsPrinted) {
  const QString eml = Scratch.File(QStringLiteral("broken.eml"));
  const TRunResult cut = RunProgram(DebianPython(), {"-c",
      "import email,email.policy,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
      "for p in m.walk():\n"
      "  if p.get_content_type()=='image/png':\n"
      "    png=p.get_payload(decode=True)\n"
      "    p.set_content(png[:len(png)//2],maintype='image',subtype='png',cid=p['Content-ID'],filename='logo.png',disposition='inline')\n"
      "open(sys.argv[2],'wb').write(m.as_bytes())\n",
      SourcePath(QStringLiteral("tests/fixtures/pdf/newsletter.eml")), eml}, {}, Env());
  ASSERT_EQ(cut.ExitCode, 0) << cut.Stderr.toStdString();
  QProcessEnvironment env = Env();
  for (const bool runtimeDir : {true, false}) {
    SCOPED_TRACE(runtimeDir ? "XDG_RUNTIME_DIR set" : "no XDG_RUNTIME_DIR");
    if (runtimeDir)
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Scratch.Path());
    else
      env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString pdf = Scratch.File(QStringLiteral("broken-%1.pdf").arg(runtimeDir));
    const TRunResult r = RunProgram(BinPath(QStringLiteral("twk")), {"convert", eml, "--to", "pdf", "-o", pdf}, {}, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr.toStdString();
    EXPECT_EQ(r.Stderr, QByteArray());
    ExpectSoundPdf(pdf);
    EXPECT_EQ(Images(pdf), QStringList{QStringLiteral("32x32")});
    ExpectInOrder(Text(pdf), {"Autumn reading list", "Dear reader", "Unsubscribe"});
  }
}

}  // namespace
