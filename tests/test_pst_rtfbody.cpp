// Bodies that Outlook keeps only as RTF: HTML wrapped in RTF comes back as
// the HTML, other RTF as its text (RTF written here in the shapes Outlook and
// the wrapping format give it); on the public .ost samples every item with
// an RTF body shows it in every text-based file.
#include "PstSamples.h"
#include "support/TestSupport.h"
#include "twktools/formats/RtfText.h"
#include "twktools/mime/message.h"
#include "twktools/pst/message.h"
#include "twktools/pst/store.h"

#include <QFile>
#include <algorithm>

namespace {

using twkformats::ReadRtfBody;

TEST(RtfBody, WrappedHtmlAndPlainRtf) {
  const struct {
    const char* What;
    QByteArray Rtf;
    bool IsHtml;
    QString Text;
  } cases[] = {
      {"HTML wrapped as Outlook writes it: tags from \\htmltag groups, the converter's \\htmlrtf parts left out",
       R"({\rtf1\ansi\ansicpg1252\fromhtml1 \fbidis \deff0{\fonttbl
{\f0\fswiss\fcharset0 Arial;}
{\f1\fmodern Courier New;}
{\f2\fnil\fcharset2 Symbol;}
{\f3\fmodern\fcharset0 Courier New;}
{\f4\fswiss\fcharset204 Arial;}}
{\colortbl\red0\green0\blue0;\red0\green0\blue255;}
\uc1\pard\plain\deftab360 \f0\fs24 
{\*\htmltag19 <html>}
{\*\htmltag34 <head>}
{\*\htmltag1 \par }
{\*\htmltag241 <style>\par p \{margin:0\}\par </style>}
{\*\htmltag41 </head>}
{\*\htmltag50 <body lang="en-US">}\htmlrtf \lang1033 \htmlrtf0 
{\*\htmltag64 <p>}\htmlrtf {\htmlrtf0 Caf\'e9 costs 5\u8364?, {\*\htmltag84 &lt;}\htmlrtf <\htmlrtf0 b{\*\htmltag84 &gt;}\htmlrtf >\htmlrtf0  \f4\'cf\'f0\'e8\'e2\'e5\'f2\f0 
{\*\htmltag148 <a href="http://example.org/">}\htmlrtf {\field{\*\fldinst{HYPERLINK "http://example.org/"}}{\fldrslt\cf1\ul \htmlrtf0 here\htmlrtf }\htmlrtf0 \htmlrtf }\htmlrtf0 {\*\htmltag156 </a>}
{\*\htmltag244 <o:p>}{\*\htmltag252 </o:p>}\htmlrtf\par}\htmlrtf0
{\*\htmltag72 </p>}
{\*\htmltag58 </body>}
{\*\htmltag27 </html>}})",
       true,
       "<html><head>\r\n<style>\r\np {margin:0}\r\n</style></head><body lang=\"en-US\"><p>Café costs 5€, &lt;b&gt; Привет"
       "<a href=\"http://example.org/\">here</a><o:p></o:p></p></body></html>"},
      {"Outlook's plain RTF: paragraphs, line breaks, tabs, code page bytes, \\u with \\uc, skipped groups",
       R"({\rtf1\ansi\ansicpg1251\deff0\nouicompat{\fonttbl{\f0\fnil\fcharset0 Calibri;}{\f1\fnil\fcharset128 MS Gothic;}}
{\colortbl ;\red0\green0\blue255;}
{\*\generator Riched20 16.0.4266}{\info{\author Ann}}\viewkind4\uc1 
\pard\sa200\sl276\slmult1\f0\fs22\lang1049 Line one\line Line two\par
\tab Tabbed \'cf\'f0\'e8\'e2\'e5\'f2\par
\f1\'82\'a0\'82\'a2\f0  and \uc2\u26085\'93\'fa\uc1  and \u-3913?\par
{\*\bkmkstart here}{\pict\wmetafile8\picw10 0102ff}{\field{\*\fldinst{HYPERLINK "x"}}{\fldrslt{link}}}\lquote q\rquote  \ldblquote d\rdblquote  a\emdash b\~c\{d\}e\\f\par
})",
       false,
       "Line one\r\nLine two\r\n\tTabbed Привет\r\nあい and 日 and \xef\x82\xb7\r\nlink‘q’ “d” a—b\xc2\xa0" "c{d}e\\f\r\n"},
      {"\\fromhtml after text is no wrapping", R"({\rtf1 text\fromhtml1 {\*\htmltag4 <p>}\par})", false, "text\r\n"},
      {"\\htmltag groups of plain RTF are not text", R"({\rtf1\ansi {\*\htmltag64 <p>}x\htmlrtf y\htmlrtf0\par})", false,
       "xy\r\n"},
      {"damaged RTF gives what it holds", QByteArray(R"({\rtf1 a{\b b\bin3 {}}c\'zzd\'4)") + '\0' + "e{\\*\\htmltag", false,
       QString("abczzd4") + QChar(0) + "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const twkformats::TRtfBody body = ReadRtfBody(c.Rtf);
    EXPECT_EQ(body.IsHtml, c.IsHtml);
    EXPECT_EQ(body.Text.toStdString(), c.Text.toStdString());
    EXPECT_LE(body.Text.size(), c.Rtf.size());
  }
}

// A word of the text to look for in each file: letters and digits only, so
// no file format escapes it.
QString Probe(const QString& text) {
  for (const QString& word : text.simplified().split(QLatin1Char(' ')))
    if (word.size() >= 4 && std::all_of(word.begin(), word.end(), [](QChar ch) { return ch.isLetterOrNumber(); }))
      return word;
  return {};
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PstRtfBodies : public ::testing::Test {
protected:
  void SetUp() override { TWK_REQUIRE_PST_SAMPLES(); }
  TScratchDir Dir;
};

TEST_F(PstRtfBodies, EveryRtfBodyShowsInEveryFormat) {
  int withRtf = 0, shown = 0;
  for (const char* file : {"pstextractortest@outlook.com.ost", "pstextractortestpdf@outlook.com.ost", "enron.pst"}) {
    twksession::TStoreConfig config;
    config.Type = twksession::TStoreType::Pst;
    config.Path = PstSample(QString::fromLatin1(file));
    const TwkPtr<twkpst::TPstStore> store = twkpst::TPstStore::Open(config);
    std::vector<TwkPtr<IRDOFolder>> folders{store->RootFolder()};
    while (!folders.empty()) {
      const TwkPtr<IRDOFolder> folder = folders.back();
      folders.pop_back();
      const TwkPtr<IRDOFolders> subs = folder->Folders();
      for (int i = 1; i <= subs->Count(); ++i) folders.push_back(subs->Item(i));
      const TwkPtr<IRDOItems> items = folder->Items();
      for (int i = 1; i <= items->Count(); ++i) {
        const TwkPtr<IRDOMail> mail = items->Item(i);
        const auto* item = dynamic_cast<twkpst::TPstMessage*>(mail.get());
        ASSERT_TRUE(item);
        if (!item->Values().BodyFromRtf) continue;
        ++withRtf;
        SCOPED_TRACE((QString::fromLatin1(file) + ": " + folder->FolderPath() + ": " + mail->Subject()).toStdString());
        const twkformats::TRtfBody rtf = ReadRtfBody(item->Values().Rtf);
        EXPECT_EQ(mail->HTMLBody().isEmpty(), !rtf.IsHtml);
        const QString probe = Probe(mail->Body());
        if (probe.isEmpty()) {
          // An RTF body without words (an empty appointment): nothing to show.
          EXPECT_TRUE(mail->Body().trimmed().isEmpty()) << mail->Body().toStdString();
          continue;
        }
        ++shown;
        mail->SaveAs(Dir.File("m.txt"), olTXT);
        EXPECT_TRUE(QString::fromUtf8(ReadAll(Dir.File("m.txt"))).contains(probe)) << probe.toStdString();
        mail->SaveAs(Dir.File("m.htm"), olHTML);
        EXPECT_TRUE(QString::fromUtf8(ReadAll(Dir.File("m.htm"))).contains(probe)) << probe.toStdString();
        // .eml and .mht read back by the shared MIME reader.
        mail->SaveAs(Dir.File("m.eml"), olRFC822);
        const TwkPtr<IRDOMail> eml = twkmime::OpenLooseMessage(ReadAll(Dir.File("m.eml")), Dir.File("m.eml"));
        EXPECT_TRUE(eml->Body().contains(probe) || eml->HTMLBody().contains(probe)) << probe.toStdString();
        mail->SaveAs(Dir.File("m.mht"), olMHTML);
        const TwkPtr<IRDOMail> mht = twkmime::OpenLooseMessage(ReadAll(Dir.File("m.mht")), Dir.File("m.mht"));
        EXPECT_TRUE(mht->HTMLBody().contains(probe)) << probe.toStdString();
        // .rtf keeps the RTF itself.
        mail->SaveAs(Dir.File("m.rtf"), olRTF);
        EXPECT_EQ(ReadAll(Dir.File("m.rtf")), item->Values().Rtf);
      }
    }
  }
  // The samples' items whose only body is RTF: the holiday appointments'
  // RTF holds no text, a synchronization log holds lines and tabs.
  EXPECT_EQ(withRtf, 321);
  EXPECT_GE(shown, 1);  // the samples' items whose only body is RTF
}

}  // namespace
