/*
 * Walks a ZIP archive through minizip and streams each member to the destination its caller picks.
 * recorrer fills minizip's table of file functions with the small functions here, which forward to
 * a Fuente passed as the opaque pointer, so a file and a block of memory share one walk. minizip's
 * error codes become ErrorZip in recorrer, and a failed read is also remembered in the Fuente
 * until the end. The Fuente must outlive the walk, so both entry points keep it on their own
 * stack.
 */
#include "update/zip.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace ondivox {

namespace fs = std::filesystem;

namespace {

// What minizip reads through: a file (opened by its path, so Windows names in any script
// work) or bytes in memory.
class Fuente {
  public:
    virtual ~Fuente() = default;
    virtual std::size_t leer(void* buf, std::size_t n) = 0;
    virtual std::uint64_t posicion() = 0;
    // The last argument is an absolute position, already worked out by the free function mover;
    // both sources ignore the first two.
    virtual bool mover(std::uint64_t desde_origen, int origen, std::int64_t desplazamiento) = 0;
    virtual std::uint64_t largo() = 0;
    // Once set it stays set, so a read error is still known after the stream's own state is
    // cleared.
    bool fallo = false;
};

class FuenteArchivo : public Fuente {
  public:
    explicit FuenteArchivo(const fs::path& ruta) : f_(ruta, std::ios::binary) {
        if (!f_) throw ErrorZip("no se puede abrir el archivo");
        // The length is measured once, by going to the end and back; mover checks its targets
        // against it.
        f_.seekg(0, std::ios::end);
        largo_ = static_cast<std::uint64_t>(f_.tellg());
        f_.seekg(0);
    }
    std::size_t leer(void* buf, std::size_t n) override {
        f_.read(static_cast<char*>(buf), static_cast<std::streamsize>(n));
        auto leidos = static_cast<std::size_t>(f_.gcount());
        if (f_.bad()) fallo = true;
        // A read that reaches the end leaves the stream failed, and tellg would then give -1. The
        // real error is noted in `fallo` just before this wipes it.
        f_.clear();
        return leidos;
    }
    std::uint64_t posicion() override { return static_cast<std::uint64_t>(f_.tellg()); }
    bool mover(std::uint64_t, int, std::int64_t destino) override {
        f_.clear();
        f_.seekg(destino);
        return static_cast<bool>(f_);
    }
    std::uint64_t largo() override { return largo_; }

  private:
    std::ifstream f_;
    std::uint64_t largo_ = 0;
};

// Holds a view, not a copy: the caller's bytes must stay valid while it is in use.
class FuenteMemoria : public Fuente {
  public:
    explicit FuenteMemoria(std::string_view d) : d_(d) {}
    std::size_t leer(void* buf, std::size_t n) override {
        // At or past the end nothing is read, which also keeps the subtraction from wrapping. With
        // 100 bytes, position 90 and n = 64, k is 10.
        std::size_t k = pos_ >= d_.size() ? 0 : std::min(n, d_.size() - pos_);
        if (k) std::memcpy(buf, d_.data() + pos_, k);
        pos_ += k;
        return k;
    }
    std::uint64_t posicion() override { return pos_; }
    bool mover(std::uint64_t, int, std::int64_t destino) override {
        if (destino < 0) return false;
        pos_ = static_cast<std::size_t>(destino);
        return true;
    }
    std::uint64_t largo() override { return d_.size(); }

  private:
    std::string_view d_;
    std::size_t pos_ = 0;
};

// minizip's file functions over a Fuente (opaque); the "file" it opens is the Fuente itself.
voidpf abrir(voidpf opaco, const void*, int) {
    return opaco;
}
uLong leer(voidpf, voidpf f, void* buf, uLong n) {
    return static_cast<uLong>(static_cast<Fuente*>(f)->leer(buf, n));
}
// Fills the table's slot for writing; archives are only read here, so it reports 0 bytes written.
uLong escribir(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T posicion(voidpf, voidpf f) {
    return static_cast<Fuente*>(f)->posicion();
}
long mover(voidpf, voidpf f, ZPOS64_T desplazamiento, int origen) {
    auto* fuente = static_cast<Fuente*>(f);
    std::int64_t base = 0;
    if (origen == ZLIB_FILEFUNC_SEEK_CUR)
        base = static_cast<std::int64_t>(fuente->posicion());
    else if (origen == ZLIB_FILEFUNC_SEEK_END)
        base = static_cast<std::int64_t>(fuente->largo());
    else if (origen != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // minizip passes negative offsets from the end as their unsigned wrap.
    std::int64_t destino = base + static_cast<std::int64_t>(desplazamiento);
    // With a length of 1000, an offset of -22 from the end gives 978. The end itself is a valid
    // target; anything before the start or past the end is refused without moving the source.
    if (destino < 0 || static_cast<std::uint64_t>(destino) > fuente->largo()) return -1;
    return fuente->mover(0, origen, destino) ? 0 : -1;
}
// Closes nothing, because the Fuente belongs to the caller of recorrer.
int cerrar(voidpf, voidpf) {
    return 0;
}
int error(voidpf, voidpf f) {
    return static_cast<Fuente*>(f)->fallo ? 1 : 0;
}

// Lets unique_ptr close the archive on every way out, including an exception thrown by `elegir` or
// by a destination.
struct CerrarZip {
    void operator()(unzFile z) const { unzClose(z); }
};

[[noreturn]] void danado(const std::string& que) {
    throw ErrorZip("el archivo ZIP está dañado (" + que + ")");
}

void recorrer(Fuente& fuente, const EleccionZip& elegir) {
    zlib_filefunc64_def funciones{};
    funciones.zopen64_file = abrir;
    funciones.zread_file = leer;
    funciones.zwrite_file = escribir;
    funciones.ztell64_file = posicion;
    funciones.zseek64_file = mover;
    funciones.zclose_file = cerrar;
    funciones.zerror_file = error;
    funciones.opaque = &fuente;
    // abrir ignores the path given here; the archive comes in through `opaque`.
    std::unique_ptr<void, CerrarZip> z(unzOpen2_64("", &funciones));
    if (!z) danado("no tiene un directorio central legible");
    int r = unzGoToFirstFile(z.get());
    // No members is not an error: `elegir` is simply never called.
    if (r == UNZ_END_OF_LIST_OF_FILE) return;
    std::vector<char> buf(64 * 1024);
    while (r == UNZ_OK) {
        unz_file_info64 info{};
        // ZIP stores the length of a name in 16 bits, at most 65535, so any name fits with its
        // terminator.
        std::vector<char> nombre(65536);
        if (unzGetCurrentFileInfo64(z.get(), &info, nombre.data(),
                                    static_cast<uLong>(nombre.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            danado("una entrada ilegible");
        MiembroZip m;
        m.nombre.assign(nombre.data(), std::min<std::size_t>(info.size_filename, nombre.size()));
        // The high half of the external attributes holds a Unix mode when there is one.
        m.enlace = ((info.external_fa >> 16) & 0170000) == 0120000;
        m.tam = info.uncompressed_size;
        DestinoZip destino = elegir(m);
        // A skipped member is never opened, so its data is neither unpacked nor checked against
        // its CRC.
        if (destino) {
            if (unzOpenCurrentFile(z.get()) != UNZ_OK) danado("no se puede abrir " + m.nombre);
            for (;;) {
                int n = unzReadCurrentFile(z.get(), buf.data(), static_cast<unsigned>(buf.size()));
                if (n < 0) {
                    unzCloseCurrentFile(z.get());
                    danado("no se puede leer " + m.nombre);
                }
                if (n == 0) break;
                destino(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            }
            // minizip compares the CRC on closing, once everything is read. The destination has
            // all the bytes by then, so a caller must not rely on them until leer_zip returns.
            if (unzCloseCurrentFile(z.get()) != UNZ_OK)
                danado("la suma de " + m.nombre + " no coincide");
        }
        r = unzGoToNextFile(z.get());
    }
    // The loop stops at any code but UNZ_OK, so the normal end is told apart from a broken
    // directory here.
    if (r != UNZ_END_OF_LIST_OF_FILE) danado("el directorio central se corta");
    // Catches a read error that minizip did not pass on, which could otherwise look like a
    // complete walk.
    if (fuente.fallo) throw ErrorZip("no se pudo leer el archivo ZIP");
}

}  // namespace

void leer_zip(const fs::path& archivo, const EleccionZip& elegir) {
    FuenteArchivo f(archivo);
    recorrer(f, elegir);
}

// Same walk over bytes already in memory; `datos` is not copied, so it must stay unchanged until
// the call returns.
void leer_zip_en_memoria(std::string_view datos, const EleccionZip& elegir) {
    FuenteMemoria f(datos);
    recorrer(f, elegir);
}

}  // namespace ondivox
