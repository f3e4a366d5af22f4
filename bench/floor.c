/* The file operations of one strux run and nothing else: the yardstick that
 * tells the cost of the design's own file operations from the cost of our
 * code around them.
 *
 *   floor <fields> <definition> <table>
 *
 * makes, in the order strux makes them, the system calls of a run that turns
 * <definition> (a file of <fields> C and N lines) into <table>: the directory
 * scans of the name lookups, the definition read in one read, the exclusive
 * claim of the structure table's name, the structure table written, closed
 * and reopened, its records written as one gathered write and its header
 * updated, read again, the new table written whole under a temporary name,
 * the rename onto the table's name, and the erase of the structure table.
 * The bytes written are zeros of the right lengths; nothing is parsed,
 * checked or shown. Build it static (cc -O2 -static), as strux is linked, so
 * that both start alike. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
  kHeaderSize = 32,
  kDescriptorSize = 32,
  kStructureHeader = 162, /* 4 fields: 32 * 5 + 2 */
  kStructureRecord = 18,
  kReadSize = 65536,
};

static char bytes[2 * 65536 + 4096];
static char fill[kReadSize];

static void fail(const char* what) {
  perror(what);
  exit(1);
}

/* The case-blind lookup of a name lists the directory. */
static void scan(void) {
  DIR* dir = opendir(".");
  if (dir == NULL) fail("opendir");
  while (readdir(dir) != NULL) {
  }
  closedir(dir);
}

static int exists(const char* name) {
  struct stat st;
  return stat(name, &st) == 0;
}

static int open_kept(const char* name, int flags) {
  int fd = open(name, flags | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail(name);
  return fd;
}

static void put(int fd, size_t count, off_t at) {
  if (pwrite(fd, bytes, count, at) != (ssize_t)count) fail("pwrite");
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor <fields> <definition> <table>\n");
    return 2;
  }
  const long fields = atol(argv[1]);
  const char* definition = argv[2];
  const char* table = argv[3];
  const char* structure = "t815____.DBF";
  const char* temporary = "~STR0000.TMP";
  const size_t records = (size_t)fields * kStructureRecord;
  const size_t table_size = kHeaderSize + (size_t)fields * kDescriptorSize + 3;
  if (fields < 0 || records + 1 > sizeof bytes || table_size > sizeof bytes) {
    fprintf(stderr, "floor: too many fields\n");
    return 2;
  }

  /* The definition: found, opened, read whole, closed. */
  scan();
  exists(definition);
  scan();
  int fd = open_kept(definition, O_RDWR);
  if (pread(fd, fill, kReadSize, 0) < 0) fail("pread");
  close(fd);

  /* The structure table's name: tested, then claimed exclusively. */
  scan();
  exists(structure);
  scan();
  fd = open_kept(structure, O_RDWR | O_CREAT | O_EXCL);
  close(fd);

  /* The structure table: its layout, then reopened for its records. */
  exists(structure);
  fd = open_kept(structure, O_RDWR | O_CREAT);
  put(fd, kStructureHeader + 1, 0);
  close(fd);
  exists(structure);
  fd = open_kept(structure, O_RDWR);
  if (pread(fd, fill, kReadSize, 0) < 0) fail("pread");
  put(fd, records + 1, kStructureHeader);
  put(fd, kHeaderSize, 0);
  close(fd);

  /* The new table from it, under a temporary name, then renamed. */
  exists(structure);
  fd = open_kept(structure, O_RDWR);
  if (pread(fd, fill, kReadSize, 0) < 0) fail("pread");
  close(fd);
  exists(temporary);
  scan();
  fd = open_kept(temporary, O_RDWR | O_CREAT | O_EXCL);
  put(fd, table_size, 0);
  close(fd);
  exists(temporary);
  exists(table);
  if (rename(temporary, table) != 0) fail("rename");

  /* The structure table erased. */
  exists(structure);
  if (unlink(structure) != 0) fail("unlink");
  return 0;
}
