// Loaded into the command-line program with LD_PRELOAD: counts the changes of names
// (rename, link, unlink) inside the folder QUORIN_NAME_FAULT_DIR and, right after the
// change number QUORIN_NAME_FAULT_AFTER (from 1; 0: none), sends the program the signal
// QUORIN_NAME_FAULT_SIGNAL (a number; SIGKILL unless set), so that a test can stop an
// export between any two of its steps. With QUORIN_NAME_FAULT_LOG set, every counted
// change is appended to that file as a line "call name".
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic_long g_changes{0};

template<typename F> F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The path of `name` relative to `dirfd`, as an absolute path when it can be told.
std::string PathOf(int dirfd, const char *name)
{
    if (!name)
        return {};
    if (name[0] == '/' || dirfd == AT_FDCWD) {
        if (name[0] == '/')
            return name;
        char cwd[4096];
        return getcwd(cwd, sizeof cwd) ? std::string(cwd) + '/' + name : std::string(name);
    }
    char link[64], dir[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, dir, sizeof dir - 1);
    if (n <= 0)
        return name;
    dir[n] = 0;
    return std::string(dir) + '/' + name;
}

// Counts a change of `path` that has been made, and stops the program after the chosen one.
void Changed(const char *call, const std::string &path)
{
    const char *folder = std::getenv("QUORIN_NAME_FAULT_DIR");
    if (!folder || path.compare(0, std::strlen(folder), folder) != 0)
        return;
    const long number = ++g_changes;
    if (const char *log = std::getenv("QUORIN_NAME_FAULT_LOG")) {
        if (std::FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s %s\n", call, path.c_str());
            std::fclose(f);
        }
    }
    const char *after = std::getenv("QUORIN_NAME_FAULT_AFTER");
    if (after && number == std::atol(after)) {
        const char *sig = std::getenv("QUORIN_NAME_FAULT_SIGNAL");
        ::kill(::getpid(), sig ? std::atoi(sig) : SIGKILL);
    }
}

} // namespace

extern "C" int rename(const char *from, const char *to)
{
    static auto real = Next<int (*)(const char *, const char *)>("rename");
    const int rc = real(from, to);
    if (rc == 0)
        Changed("rename", PathOf(AT_FDCWD, to));
    return rc;
}

extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static auto real = Next<int (*)(int, const char *, int, const char *)>("renameat");
    const int rc = real(fromDir, from, toDir, to);
    if (rc == 0)
        Changed("rename", PathOf(toDir, to));
    return rc;
}

extern "C" int link(const char *from, const char *to)
{
    static auto real = Next<int (*)(const char *, const char *)>("link");
    const int rc = real(from, to);
    if (rc == 0)
        Changed("link", PathOf(AT_FDCWD, to));
    return rc;
}

extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    static auto real = Next<int (*)(int, const char *, int, const char *, int)>("linkat");
    const int rc = real(fromDir, from, toDir, to, flags);
    if (rc == 0)
        Changed("link", PathOf(toDir, to));
    return rc;
}

extern "C" int unlink(const char *name)
{
    static auto real = Next<int (*)(const char *)>("unlink");
    const std::string path = PathOf(AT_FDCWD, name);
    const int rc = real(name);
    if (rc == 0)
        Changed("unlink", path);
    return rc;
}

extern "C" int unlinkat(int dir, const char *name, int flags)
{
    static auto real = Next<int (*)(int, const char *, int)>("unlinkat");
    const std::string path = PathOf(dir, name);
    const int rc = real(dir, name, flags);
    if (rc == 0)
        Changed("unlink", path);
    return rc;
}
