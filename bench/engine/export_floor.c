/* The floor of a crash-safe export of .eml files, as a baseline: every
 * message file below a "cur" directory of a store read whole, its Subject
 * and Date lines found, written under a temporary name, renamed to its
 * final name, given the source's file time; one syncfs at the end. No
 * parsing beyond those two lines, no masks, no logs: what no export that
 * never leaves a partial file under a final name can go below.
 *
 * usage: bench_export_floor STORE OUT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* out_dir;
static long count, found;
static char* buffer;
static size_t capacity;

static void fail(const char* what) {
  fprintf(stderr, "%s: %s\n", what, strerror(errno));
  exit(1);
}

/* Counts the Subject and Date lines of the header block. */
static void find_fields(const char* data, size_t size) {
  const char* p = data;
  const char* end = data + size;
  while (p < end && *p != '\r' && *p != '\n') {
    if ((size_t)(end - p) > 8 && strncasecmp(p, "Subject:", 8) == 0) ++found;
    if ((size_t)(end - p) > 5 && strncasecmp(p, "Date:", 5) == 0) ++found;
    const char* nl = memchr(p, '\n', (size_t)(end - p));
    if (!nl) break;
    p = nl + 1;
  }
}

static void export_one(const char* path) {
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(path);
  struct stat st;
  if (fstat(in, &st) != 0) fail(path);
  if ((size_t)st.st_size > capacity) {
    capacity = (size_t)st.st_size;
    buffer = realloc(buffer, capacity);
    if (!buffer) fail("memory");
  }
  size_t have = 0;
  while (have < (size_t)st.st_size) {
    const ssize_t n = read(in, buffer + have, (size_t)st.st_size - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(path);
    have += (size_t)n;
  }
  close(in);
  find_fields(buffer, have);
  char temp[4096], final[4096];
  ++count;
  snprintf(temp, sizeof temp, "%s/.%ld.eml.part", out_dir, count);
  snprintf(final, sizeof final, "%s/%ld.eml", out_dir, count);
  const int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) fail(temp);
  for (size_t done = 0; done < have;) {
    const ssize_t n = write(out, buffer + done, have - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(temp);
    done += (size_t)n;
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (futimens(out, times) != 0) fail(temp);
  if (close(out) != 0) fail(temp);
  if (rename(temp, final) != 0) fail(final);
}

static void walk(const char* dir, int in_cur) {
  DIR* d = opendir(dir);
  if (!d) fail(dir);
  struct dirent* e;
  char path[4096];
  while ((e = readdir(d))) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    struct stat st;
    if (lstat(path, &st) != 0) fail(path);
    if (S_ISDIR(st.st_mode))
      walk(path, strcmp(e->d_name, "cur") == 0);
    else if (in_cur && S_ISREG(st.st_mode))
      export_one(path);
  }
  closedir(d);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_export_floor STORE OUT\n");
    return 2;
  }
  out_dir = argv[2];
  walk(argv[1], 0);
  const int fd = open(out_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) fail(out_dir);
  close(fd);
  printf("%ld messages, %ld Subject and Date lines\n", count, found);
  return 0;
}
