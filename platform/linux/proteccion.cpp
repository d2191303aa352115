// Per-user protection on Linux: AES-256-GCM under a random key that lives in a file only its
// owner can read. Anyone who can read that file as the user can read the secrets, which is
// the same promise the Windows per-user protection makes.
#include "platform/proteccion.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ondivox::plataforma {

namespace fs = std::filesystem;

namespace {

constexpr size_t LARGO_CLAVE = 32;
constexpr size_t LARGO_NONCE = 12;
constexpr size_t LARGO_ETIQUETA = 16;
constexpr unsigned char VERSION_FORMA = 1;

std::mutex m;  // guards carpeta_forzada, clave_cacheada and ruta_cacheada
// Never destroyed: a detached job (a RadioBoss request) may still read them while a process exits.
fs::path& carpeta_forzada = *new fs::path;
std::string& clave_cacheada = *new std::string;
fs::path& ruta_cacheada = *new fs::path;

std::string variable_entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    return v ? v : "";
}

fs::path carpeta_clave() {
    if (!carpeta_forzada.empty()) return carpeta_forzada;
    if (auto v = variable_entorno("ONDIVOX_CLAVE_DIR"); !v.empty()) return v;
    if (auto v = variable_entorno("XDG_CONFIG_HOME"); !v.empty() && fs::path(v).is_absolute())
        return fs::path(v) / "ondivox";
    std::string casa = variable_entorno("HOME");
    if (casa.empty()) {
        passwd pw{}, *r = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &r) == 0 && r && r->pw_dir)
            casa = r->pw_dir;
    }
    if (casa.empty()) throw std::runtime_error("no se encuentra la carpeta del usuario");
    return fs::path(casa) / ".config" / "ondivox";
}

// The key of a file that holds exactly one key and belongs to this user, else absent.
std::optional<std::string> leer_clave(const fs::path& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> r;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size == static_cast<off_t>(LARGO_CLAVE)) {
        if (st.st_mode & 077) ::fchmod(fd, 0600);
        std::string c(LARGO_CLAVE, '\0');
        if (::read(fd, c.data(), c.size()) == static_cast<ssize_t>(c.size())) r = std::move(c);
    }
    ::close(fd);
    return r;
}

// A new key written whole to a private temporary file, then put in place in one step: with
// link() when no key exists (two processes racing both end up with the winner's key), with
// rename() over a damaged one.
std::string crear_clave(const fs::path& carpeta, const fs::path& ruta) {
    std::error_code ec;
    fs::create_directories(carpeta.parent_path(), ec);
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("no se puede crear la carpeta de la clave");
    ::chmod(carpeta.c_str(), 0700);

    std::string clave(LARGO_CLAVE, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(clave.data()),
                   static_cast<int>(clave.size())) != 1)
        throw std::runtime_error("no hay azar para la clave");
    std::string nombre_tmp = ruta.filename().string();
    nombre_tmp += '.';
    nombre_tmp += std::to_string(::getpid());
    nombre_tmp += ".tmp";
    fs::path tmp = carpeta / nombre_tmp;
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("no se puede escribir la clave");
    bool bien = ::write(fd, clave.data(), clave.size()) == static_cast<ssize_t>(clave.size()) &&
                ::fsync(fd) == 0;
    bien = ::close(fd) == 0 && bien;
    if (!bien) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("no se pudo escribir la clave");
    }
    if (::link(tmp.c_str(), ruta.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return clave;
    }
    if (errno == EEXIST) {
        if (auto otra = leer_clave(ruta)) {
            ::unlink(tmp.c_str());
            return *otra;
        }
        if (::rename(tmp.c_str(), ruta.c_str()) == 0) return clave;
    }
    ::unlink(tmp.c_str());
    throw std::runtime_error("no se puede guardar la clave");
}

// The user's key; created when `crear` and there is none. Read once per key file.
std::optional<std::string> clave(bool crear) {
    std::lock_guard l(m);
    fs::path carpeta = carpeta_clave();
    fs::path ruta = carpeta / "clave";
    if (ruta == ruta_cacheada && !clave_cacheada.empty()) return clave_cacheada;
    auto c = leer_clave(ruta);
    if (!c && crear) c = crear_clave(carpeta, ruta);
    if (c) {
        clave_cacheada = *c;
        ruta_cacheada = ruta;
    }
    return c;
}

struct LiberarContexto {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Contexto = std::unique_ptr<EVP_CIPHER_CTX, LiberarContexto>;

const unsigned char* u(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
const unsigned char* u(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

void usar_carpeta_clave(const fs::path& carpeta) {
    std::lock_guard l(m);
    carpeta_forzada = carpeta;
    clave_cacheada.clear();
    ruta_cacheada.clear();
}

// Form: version byte, nonce, cipher text, tag.
std::string proteger(std::string_view bytes) {
    std::string k = *clave(true);
    std::string nonce(LARGO_NONCE, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()),
                   static_cast<int>(nonce.size())) != 1)
        throw std::runtime_error("no hay azar para proteger");
    Contexto ctx(EVP_CIPHER_CTX_new());
    std::string cifrado(bytes.size() + 16, '\0');
    int n = 0, fin = 0;
    std::string etiqueta(LARGO_ETIQUETA, '\0');
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(k), u(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()), &n, u(bytes),
                          static_cast<int>(bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cifrado.data()) + n,
                            &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(LARGO_ETIQUETA),
                            etiqueta.data()) != 1)
        throw std::runtime_error("no se pudo proteger");
    cifrado.resize(static_cast<size_t>(n + fin));
    return std::string(1, static_cast<char>(VERSION_FORMA)) + nonce + cifrado + etiqueta;
}

std::optional<std::string> desproteger(std::string_view p) {
    if (p.size() < 1 + LARGO_NONCE + LARGO_ETIQUETA ||
        static_cast<unsigned char>(p[0]) != VERSION_FORMA)
        return std::nullopt;
    std::optional<std::string> k;
    try {
        k = clave(false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!k) return std::nullopt;
    std::string_view nonce = p.substr(1, LARGO_NONCE);
    std::string_view cifrado =
        p.substr(1 + LARGO_NONCE, p.size() - 1 - LARGO_NONCE - LARGO_ETIQUETA);
    std::string etiqueta(p.substr(p.size() - LARGO_ETIQUETA));
    Contexto ctx(EVP_CIPHER_CTX_new());
    std::string claro(cifrado.size() + 16, '\0');
    int n = 0, fin = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, u(*k), u(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()), &n, u(cifrado),
                          static_cast<int>(cifrado.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(LARGO_ETIQUETA),
                            etiqueta.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(claro.data()) + n, &fin) !=
            1)
        return std::nullopt;
    claro.resize(static_cast<size_t>(n + fin));
    return claro;
}

}  // namespace ondivox::plataforma
