#include "twktools/maildir/readahead.h"

#include "twktools/maildir/message.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twkmaildir {

using namespace twkmime;

namespace {

int CoresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, int(std::thread::hardware_concurrency()));
}

// The whole file, with what fstat said of it; null when it cannot be read
// or is too big to hold (the walking thread then reads it as always, and
// reports its errors).
std::unique_ptr<TReadAheadResult> ReadWhole(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLightMaxSize) {
    ::close(fd);
    return nullptr;
  }
  GByteArray* array = g_byte_array_sized_new(guint(st.st_size));
  qsizetype have = 0;
  for (;;) {
    // One byte more than fstat said: a file that grew meanwhile is noticed.
    const qsizetype want = qsizetype(st.st_size) + 1 - have;
    g_byte_array_set_size(array, guint(have + want));
    const ssize_t n = ::read(fd, array->data + have, size_t(want));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += n;
    if (have > st.st_size) break;
  }
  ::close(fd);
  g_byte_array_set_size(array, guint(have));
  if (have != qsizetype(st.st_size)) {
    g_byte_array_free(array, TRUE);
    return nullptr;
  }
  auto result = std::make_unique<TReadAheadResult>();
  result->Source = TGPtr<GMimeStream>(g_mime_stream_mem_new_with_byte_array(array));
  result->File = {path, have, st.st_mtim, st.st_dev, st.st_ino};
  return result;
}

// GLib makes a class the first time one of its objects is made, under its
// type lock, and reads it later without: every class of GMime is made here,
// on the thread that starts the workers, before any worker runs (not only
// those a sample parse meets: a field or stream the sample lacks would leave
// its class to the first two threads that meet it at once).
void MakeGMimeClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (GType (*type)() : {
             g_mime_application_pkcs7_mime_get_type, g_mime_content_disposition_get_type,
             g_mime_content_type_get_type, g_mime_data_wrapper_get_type, g_mime_filter_basic_get_type,
             g_mime_filter_best_get_type, g_mime_filter_charset_get_type, g_mime_filter_checksum_get_type,
             g_mime_filter_dos2unix_get_type, g_mime_filter_enriched_get_type, g_mime_filter_from_get_type,
             g_mime_filter_gzip_get_type, g_mime_filter_html_get_type, g_mime_filter_openpgp_get_type,
             g_mime_filter_smtp_data_get_type, g_mime_filter_strip_get_type, g_mime_filter_unix2dos_get_type,
             g_mime_filter_windows_get_type, g_mime_filter_yenc_get_type, g_mime_header_list_get_type,
             g_mime_message_get_type, g_mime_message_part_get_type, g_mime_message_partial_get_type,
             g_mime_multipart_encrypted_get_type, g_mime_multipart_get_type, g_mime_multipart_signed_get_type,
             g_mime_object_get_type, g_mime_parser_get_type, g_mime_part_get_type, g_mime_stream_buffer_get_type,
             g_mime_stream_cat_get_type, g_mime_stream_file_get_type, g_mime_stream_filter_get_type,
             g_mime_stream_fs_get_type, g_mime_stream_mem_get_type, g_mime_stream_mmap_get_type,
             g_mime_stream_null_get_type, g_mime_stream_pipe_get_type, g_mime_text_part_get_type,
             internet_address_group_get_type, internet_address_list_get_type, internet_address_mailbox_get_type}) {
      // Kept for the life of the process: a class made once is never made again.
      if (const GType t = type(); G_TYPE_IS_CLASSED(t)) g_type_class_ref(t);
    }
    static const char kMessage[] =
        "From: A <a@example.org>\nTo: list: b@example.org;, c@example.org\nSubject: =?utf-8?q?x?=\n"
        "Date: Mon, 2 Mar 2020 10:00:00 +0000\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n"
        "--m\nContent-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\nx\n"
        "--a\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n<p>x=3D</p>\n--a--\n"
        "--m\nContent-Type: application/pdf; name=x.pdf\nContent-Disposition: attachment; filename*=utf-8''x.pdf\n"
        "Content-Location: x.pdf\nContent-Transfer-Encoding: base64\n\neA==\n"
        "--m\nContent-Type: message/rfc822\n\nFrom: d@example.org\nSubject: y\n\ny\n"
        "--m\nContent-Type: multipart/signed; boundary=s; protocol=\"application/pkcs7-signature\"\n\n"
        "--s\nContent-Type: text/plain\n\nz\n--s\nContent-Type: application/pkcs7-signature\n\nz\n--s--\n"
        "--m\nContent-Type: multipart/encrypted; boundary=e; protocol=\"application/pgp-encrypted\"\n\n"
        "--e\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n--e--\n"
        "--m\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data\n\nz\n--m--\n";
    TGPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(kMessage, sizeof kMessage - 1));
    const TGPtr<GMimeMessage> message = ParseMessage(stream.get());
    for (auto list : {g_mime_message_get_from(message.get()), g_mime_message_get_to(message.get())})
      for (int i = 0; list && i < internet_address_list_length(list); ++i) internet_address_list_get_address(list, i);
    SerializeMessage(message.get());  // the writer's filters and format options too
  });
}

}  // namespace

int RunThreads() {
  static const int threads = [] {
    const char* value = std::getenv("TWK_THREADS");
    if (!value || !*value) return CoresAvailable();
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 1024) return int(n);
    std::fprintf(stderr, "TWK_THREADS=\"%s\" is not a number of threads from 1 to 1024; every core is used\n",
                 value);
    return CoresAvailable();
  }();
  return threads;
}

TReadAhead::TReadAhead(MailFolder* folder, int workers) : FFolder(folder) {
  EnsureMimeInit();  // before any worker uses GMime
  MakeGMimeClasses();
  FHints->Disposals.Open([this] { FWork.notify_one(); });
  for (int i = 0; i < workers; ++i) FWorkers.emplace_back([this] { Work(); });
}

TReadAhead::~TReadAhead() {
  {
    std::lock_guard g(FLock);
    FStop = true;
    FJobs.clear();
  }
  FWork.notify_all();
  for (std::thread& t : FWorkers) t.join();
  FHints->Disposals.Close();
}

void TReadAhead::Want(const std::vector<QString>& paths, const TWork& work) {
  std::lock_guard g(FLock);
  for (const QString& path : paths) {
    if (std::any_of(FJobs.begin(), FJobs.end(), [&](const auto& j) { return j->Path == path; })) continue;
    auto job = std::make_shared<TJob>();
    job->Path = path;
    job->Work = work;
    FJobs.push_back(std::move(job));
    FWork.notify_one();
  }
}

TwkPtr<IRDOMail> TReadAhead::Take(const QString& path) {
  std::unique_lock g(FLock);
  const auto it = std::find_if(FJobs.begin(), FJobs.end(), [&](const auto& j) { return j->Path == path; });
  if (it == FJobs.end()) {
    // The walk went elsewhere: what was queued is of no use. A job being
    // prepared finishes on its own; its message is dropped with it.
    FJobs.clear();
    return {};
  }
  const std::shared_ptr<TJob> job = *it;
  FJobs.erase(FJobs.begin(), it + 1);
  if (!job->Started) {
    // No worker got to it yet: prepared here, as a worker would have.
    job->Started = true;
    g.unlock();
    Prepare(*job);
    return std::move(job->Message);
  }
  while (!job->Done) {
    // Rather than wait, the walking thread prepares a later item itself.
    const auto next = std::find_if(FJobs.begin(), FJobs.end(), [](const auto& j) { return !j->Started; });
    if (next == FJobs.end()) {
      FTaking = true;
      FDone.wait(g, [&] { return job->Done; });
      FTaking = false;
      break;
    }
    const std::shared_ptr<TJob> other = *next;
    other->Started = true;
    g.unlock();
    Prepare(*other);
    g.lock();
    other->Done = true;
  }
  g.unlock();
  if (!job->Message || !job->File.StillThere()) return {};
  return std::move(job->Message);
}

bool TReadAhead::Prepared(const QString& path) {
  std::lock_guard g(FLock);
  return std::any_of(FJobs.begin(), FJobs.end(), [&](const auto& j) { return j->Path == path && j->Done; });
}

void TReadAhead::Work() {
  std::unique_lock g(FLock);
  for (;;) {
    const auto unstarted = [&] {
      return std::find_if(FJobs.begin(), FJobs.end(), [](const auto& j) { return !j->Started; });
    };
    FWork.wait(g, [&] { return FStop || unstarted() != FJobs.end() || FHints->Disposals.Pending(); });
    if (FStop) return;
    if (unstarted() == FJobs.end()) {
      // Nothing to prepare: the parse of a message let go is freed meanwhile.
      g.unlock();
      FHints->Disposals.FreeOne();
      g.lock();
      continue;
    }
    const std::shared_ptr<TJob> job = *unstarted();
    job->Started = true;
    g.unlock();
    Prepare(*job);
    g.lock();
    job->Done = true;
    if (FTaking) FDone.notify_one();
  }
}

void TReadAhead::Prepare(TJob& job) {
  try {
    std::unique_ptr<TReadAheadResult> read = ReadWhole(job.Path);
    if (!read) return;
    GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(read->Source.get()));
    read->Light = ReadLight(reinterpret_cast<const char*>(a->data), qsizetype(a->len));
    // Without the light reader's answers every field comes from GMime's parse.
    if (job.Work.Parse || job.Work.SaveFormat >= 0 || !read->Light)
      read->Parsed = ParseMessage(read->Source.get(), &read->HeadersEnd);
    job.File = read->File;
    job.Message = TMaildirMessage::OpenStored(FFolder, job.Path, std::move(read));
    auto* message = static_cast<twkmime::TMessage*>(job.Message.get());
    if (job.Work.SaveFormat >= 0) message->PrepareSaveAs(job.Work.SaveFormat);
    if (job.Work.DecodeAttachments) message->PrepareAttachments();
    // From here on, what the message needs is the walk's need.
    message->ReportNeedsTo(FHints);
  } catch (...) {
    // Nothing is lost: the walking thread reads this file itself and
    // meets (and reports) whatever went wrong here.
    job.Message = {};
  }
}

}  // namespace twkmaildir
