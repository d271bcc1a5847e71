// Preloaded into the binary by a test: plays another program that renames a
// new version over an input at the worst instant, the step that removes it.
// SRT_TEST_TARGET: the input's path. SRT_TEST_NEW_VERSION: a file renamed over
// it just before the first rename or unlink of that path. SRT_TEST_THIRD_VERSION
// (optional): a file renamed over it again just before the program gives a name
// back to that path without replacing. Each acts once.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int raw_rename(const char* from, const char* to, unsigned flags) {
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
}

int new_version_done = 0;
int third_version_done = 0;

void put_over(const char* path, const char* variable, int* done) {
    // One thread at a time reaches the removal step: no lock needed.
    const char* target = getenv("SRT_TEST_TARGET");
    const char* version = getenv(variable);
    if (*done || target == nullptr || version == nullptr || strcmp(path, target) != 0) return;
    *done = 1;
    raw_rename(version, target, 0);
}

}  // namespace

extern "C" {

int unlink(const char* path) {
    put_over(path, "SRT_TEST_NEW_VERSION", &new_version_done);
    return static_cast<int>(syscall(SYS_unlink, path));
}

int rename(const char* from, const char* to) {
    put_over(from, "SRT_TEST_NEW_VERSION", &new_version_done);
    return raw_rename(from, to, 0);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    put_over(from, "SRT_TEST_NEW_VERSION", &new_version_done);
    if (flags & RENAME_NOREPLACE) put_over(to, "SRT_TEST_THIRD_VERSION", &third_version_done);
    return static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

}  // extern "C"
