// Whether libpappl calls one of its own exported functions through its
// procedure linkage table, where a definition in the program takes the
// library's place. A libpappl linked with -Bsymbolic-functions calls its
// own in silence; the program checks before it relies on the other.
#include <link.h>

#include <cstring>

#include "tgprint/pappl_workarounds.h"

namespace {

// An address of a shared object's dynamic section: the loader has made
// most of them absolute already, not on every system.
ElfW(Addr) loaded(const dl_phdr_info& object, ElfW(Addr) address) { return address < object.dlpi_addr ? address + object.dlpi_addr : address; }

#if __WORDSIZE == 64
std::size_t symbol_of(ElfW(Xword) info) { return ELF64_R_SYM(info); }
#else
std::size_t symbol_of(ElfW(Word) info) { return ELF32_R_SYM(info); }
#endif

// Whether a shared object's dynamic section has a procedure linkage table
// entry for `name`.
bool has_plt_entry(const dl_phdr_info& object, const ElfW(Dyn)* dynamic, const char* name) {
    ElfW(Addr) relocations = 0, symbols = 0, strings = 0;
    std::size_t size = 0;
    bool with_addend = false;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_JMPREL) relocations = loaded(object, d->d_un.d_ptr);
        if (d->d_tag == DT_PLTRELSZ) size = d->d_un.d_val;
        if (d->d_tag == DT_PLTREL) with_addend = d->d_un.d_val == DT_RELA;
        if (d->d_tag == DT_SYMTAB) symbols = loaded(object, d->d_un.d_ptr);
        if (d->d_tag == DT_STRTAB) strings = loaded(object, d->d_un.d_ptr);
    }
    if (!relocations || !symbols || !strings) return false;
    const std::size_t entry = with_addend ? sizeof(ElfW(Rela)) : sizeof(ElfW(Rel));
    for (std::size_t at = 0; at + entry <= size; at += entry) {
        // r_info sits at the same place in both forms.
        const auto info = reinterpret_cast<const ElfW(Rel)*>(relocations + at)->r_info;
        const auto& symbol = reinterpret_cast<const ElfW(Sym)*>(symbols)[symbol_of(info)];
        if (std::strcmp(reinterpret_cast<const char*>(strings) + symbol.st_name, name) == 0) return true;
    }
    return false;
}

}  // namespace

bool tg::pappl_calls_through_plt(const char* name) {
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            if (!object->dlpi_name || !std::strstr(object->dlpi_name, "/libpappl.so")) return 0;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = object->dlpi_phdr[i];
                if (header.p_type == PT_DYNAMIC) {
                    s.found = has_plt_entry(*object, reinterpret_cast<const ElfW(Dyn)*>(object->dlpi_addr + header.p_vaddr), s.name);
                }
            }
            return 1;
        },
        &search);
    return search.found;
}
