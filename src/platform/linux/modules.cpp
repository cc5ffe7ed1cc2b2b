// Loaded modules (VirtualQuery for the images of modules, GetModuleFileNameA): which module
// holds an address, found from the program headers of the loaded modules, never by a symbol
// search, and the file each was loaded from. A module is the executable, a shared library or
// the kernel's virtual shared object (which has no file); its handle is the lowest address its
// PT_LOAD segments are mapped at. The executable's path is read from /proc/self/exe
// (error_file_not_found when it cannot be).
//
// The loader lists the modules through dl_iterate_phdr while holding its own lock; the names it
// hands out stay valid only while their module is loaded. The layer keeps a table of the loaded
// segments, sorted by address and tagged with the loader's load and unload counters. A lookup
// reads the counters inside the walk, under the loader's lock: when they match, it answers from
// the table and stops; otherwise it rebuilds the table during that same walk. A name is copied
// out only under the loader's lock, so a concurrent dlclose never frees a name being read.
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/detail/native.hpp"
#include "platform/errors.hpp"
#include "platform/modules.hpp"

namespace veltra::platform {
namespace {

struct loaded_module {
    std::uintptr_t allocation_base;  // the lowest address the module is mapped at: its handle
    const char* file_name;           // null when the module has no file
    std::uint32_t file_name_length;
};

struct loaded_segment {
    std::uintptr_t begin;  // a PT_LOAD segment, from the start of its first page
    std::uintptr_t end;
    std::uint32_t module;
};

constexpr std::uint32_t table_module_capacity = 256;
constexpr std::uint32_t table_segment_capacity = 1024;

// The modules as of the loader's counters (loads, unloads). Only the thread that holds
// table_busy touches it; a thread that finds it busy walks the loader's list without it.
// A process with more modules or segments than it holds is always walked.
struct module_table {
    unsigned long long loads;
    unsigned long long unloads;
    bool current;
    std::uint32_t module_count;
    std::uint32_t segment_count;
    loaded_module modules[table_module_capacity];
    loaded_segment segments[table_segment_capacity];  // sorted by begin, disjoint
};

constinit module_table table{};
constinit std::atomic_flag table_busy{};

// What a lookup looks for (the module holding `address`, or the one whose handle is `handle`)
// and, when it is found under the loader's lock, where its file name goes.
struct module_search {
    std::uintptr_t address;
    std::uintptr_t handle;
    char* file_name;
    std::uint32_t file_name_size;

    bool found = false;
    std::uintptr_t allocation_base = 0;
    std::uint32_t file_name_length = 0;
    std::uint32_t file_name_error = error_success;

    std::uint32_t visited = 0;
    bool holds_table = false;
    bool builds_table = false;
    bool table_overflow = false;
};

// The executable's real path, read once: the loader names the main program "".
const char* executable_path() noexcept {
    static char path[max_path];
    static const bool known = [] {
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
            return false;
        path[length] = '\0';
        return true;
    }();
    return known ? path : nullptr;
}

std::uintptr_t page_size() noexcept {
    static const std::uintptr_t size = ::getauxval(AT_PAGESZ);
    return size;
}

// The kernel's virtual shared object is a module without a file.
std::uintptr_t vdso_base() noexcept {
    static const std::uintptr_t base = ::getauxval(AT_SYSINFO_EHDR);
    return base;
}

template <class Visit>
void for_each_segment(const dl_phdr_info& info, Visit visit) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info.dlpi_addr + header.p_vaddr;
        visit(start & ~(page_size() - 1), start + header.p_memsz);
    }
}

// The loader writes a module's name under its own lock, which ThreadSanitizer cannot see. Its
// dl_iterate_phdr interceptor forgives those writes for the name's characters but not for its
// terminator, so std::strlen or a copy that includes the terminator is reported as a race with a
// concurrent dlopen. Counting here uninstrumented, and never copying the terminator, keeps that
// false report away; the volatile read stops the loop from becoming a strlen call.
[[gnu::no_sanitize_thread]] std::uint32_t name_length(const char* name) noexcept {
    std::uint32_t length = 0;
    while (static_cast<const volatile char*>(name)[length] != '\0')
        ++length;
    return length;
}

loaded_module describe(const dl_phdr_info& info, std::uint32_t index) {
    std::uintptr_t lowest = UINTPTR_MAX;
    for_each_segment(
        info, [&](std::uintptr_t begin, std::uintptr_t) { lowest = std::min(lowest, begin); });
    const char* file_name = index == 0 ? executable_path() : info.dlpi_name;
    const std::uint32_t length = file_name != nullptr ? name_length(file_name) : 0;
    if (length == 0 || (index != 0 && lowest == vdso_base()))
        return {lowest, nullptr, 0};
    return {lowest, file_name, length};
}

// Called under the loader's lock: the found module's name is still valid here.
void answer(module_search& search, const loaded_module& module) noexcept {
    search.found = true;
    search.allocation_base = module.allocation_base;
    if (search.file_name == nullptr)
        return;
    if (module.file_name == nullptr) {
        search.file_name_error = error_file_not_found;
        return;
    }
    if (search.file_name_size == 0) {
        search.file_name_error = error_insufficient_buffer;
        return;
    }
    const std::uint32_t length = module.file_name_length;
    if (length < search.file_name_size) {
        std::memcpy(search.file_name, module.file_name, length);
        search.file_name[length] = '\0';
        search.file_name_length = length;
        return;
    }
    // Truncated, and terminated all the same.
    std::memcpy(search.file_name, module.file_name, search.file_name_size - 1);
    search.file_name[search.file_name_size - 1] = '\0';
    search.file_name_length = search.file_name_size;
    search.file_name_error = error_insufficient_buffer;
}

void answer_from_table(module_search& search) noexcept {
    if (search.handle != 0) {
        for (std::uint32_t i = 0; i < table.module_count; ++i) {
            if (table.modules[i].allocation_base == search.handle) {
                answer(search, table.modules[i]);
                return;
            }
        }
        return;
    }
    const loaded_segment* const first = table.segments;
    const loaded_segment* const last = table.segments + table.segment_count;
    const loaded_segment* after = std::upper_bound(
        first, last, search.address, [](std::uintptr_t address, const loaded_segment& segment) {
            return address < segment.begin;
        });
    if (after != first && search.address < after[-1].end)
        answer(search, table.modules[after[-1].module]);
}

// At the first module of a walk: answers from the table when it is current, or starts
// rebuilding it. True when the walk can stop.
bool consult_table(module_search& search, const dl_phdr_info& info) noexcept {
    if (table_busy.test_and_set(std::memory_order_acquire))
        return false;
    search.holds_table = true;
    if (table.current && table.loads == info.dlpi_adds && table.unloads == info.dlpi_subs) {
        answer_from_table(search);
        return true;
    }
    table.current = false;
    table.loads = info.dlpi_adds;
    table.unloads = info.dlpi_subs;
    table.module_count = 0;
    table.segment_count = 0;
    search.builds_table = true;
    return false;
}

int visit_module(dl_phdr_info* info, std::size_t, void* argument) {
    module_search& search = *static_cast<module_search*>(argument);
    const std::uint32_t index = search.visited++;
    if (index == 0 && consult_table(search, *info))
        return 1;
    const loaded_module module = describe(*info, index);
    bool holds_address = false;
    for_each_segment(*info, [&](std::uintptr_t begin, std::uintptr_t end) {
        holds_address = holds_address || (begin <= search.address && search.address < end);
        if (search.builds_table && !search.table_overflow) {
            if (table.segment_count == table_segment_capacity)
                search.table_overflow = true;
            else
                table.segments[table.segment_count++] = {begin, end, table.module_count};
        }
    });
    if (search.builds_table && !search.table_overflow) {
        if (table.module_count == table_module_capacity)
            search.table_overflow = true;
        else
            table.modules[table.module_count++] = module;
    }
    const bool matches =
        search.handle != 0 ? module.allocation_base == search.handle : holds_address;
    if (matches && !search.found)
        answer(search, module);
    return search.found && !search.builds_table ? 1 : 0;
}

void find_module(module_search& search) noexcept {
    executable_path();  // read before taking the loader's lock
    ::dl_iterate_phdr(visit_module, &search);
    if (!search.holds_table)
        return;
    if (search.builds_table && !search.table_overflow) {
        std::sort(
            table.segments, table.segments + table.segment_count,
            [](const loaded_segment& a, const loaded_segment& b) { return a.begin < b.begin; });
        table.current = true;
    }
    table_busy.clear(std::memory_order_release);
}

}  // namespace

const void* detail::native::module_holding(const void* address) noexcept {
    module_search search{reinterpret_cast<std::uintptr_t>(address), 0, nullptr, 0};
    find_module(search);
    return search.found ? reinterpret_cast<const void*>(search.allocation_base) : nullptr;
}

std::uint32_t detail::native::get_module_file_name(const void* module, char* file_name,
                                                   std::uint32_t size) noexcept {
    module_search search{0, reinterpret_cast<std::uintptr_t>(module), file_name, size};
    find_module(search);
    if (!search.found) {
        set_last_error(error_mod_not_found);
        return 0;
    }
    if (search.file_name_error != error_success)
        set_last_error(search.file_name_error);
    return search.file_name_length;
}

}  // namespace veltra::platform
