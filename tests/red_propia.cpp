// Runs a test in a network of its own, with only loopback up, so that tests serving on the
// engine's fixed ports run side by side instead of in turns:
//   red_propia LOCK_FILE COMMAND [ARGUMENT...]
// Where no network namespace can be made (a container without the right), the command runs
// while it holds a lock on LOCK_FILE instead: such tests then take turns, as before.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool escribir(const char* ruta, const std::string& texto) {
    int fd = open(ruta, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size());
    close(fd);
    return ok;
}

bool loopback_arriba() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}

// 1: in a network of its own with loopback up; 0: none can be made here; -1: a failure
// half-way, after which this process cannot go on.
int red_nueva() {
    if (unshare(CLONE_NEWNET) == 0) return loopback_arriba() ? 1 : -1;
    // Without the right (not root, or a root without it): a user namespace of one's own gives
    // it, with the same user and group inside, so files are owned and checked as outside.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return 0;
    bool ok =
        escribir("/proc/self/setgroups", "deny") &&
        escribir("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
        escribir("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") &&
        loopback_arriba();
    return ok ? 1 : -1;
}

// The lock is held by this process alone (children do not inherit it), so an engine that a
// test leaves running cannot keep the next test waiting.
int en_turno(const char* cerrojo, char** orden) {
    int fd = open(cerrojo, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        std::fprintf(stderr, "red_propia: no se puede esperar turno en %s: %s\n", cerrojo,
                     std::strerror(errno));
        return 125;
    }
    pid_t hijo = fork();
    if (hijo < 0) return 125;
    if (hijo == 0) {
        execvp(orden[0], orden);
        std::fprintf(stderr, "red_propia: no se puede ejecutar %s: %s\n", orden[0],
                     std::strerror(errno));
        _exit(127);
    }
    int estado = 0;
    while (waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "uso: red_propia CERROJO ORDEN [ARGUMENTO...]\n");
        return 125;
    }
    switch (red_nueva()) {
        case 0:
            return en_turno(argv[1], argv + 2);
        case -1:
            std::fprintf(stderr, "red_propia: no se puede levantar la red propia: %s\n",
                         std::strerror(errno));
            return 125;
    }
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "red_propia: no se puede ejecutar %s: %s\n", argv[2],
                 std::strerror(errno));
    return 127;
}
