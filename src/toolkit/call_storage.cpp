#include "toolkit/call_storage.h"

#include <cstdlib>
#include <cstdint>

#include "toolkit/host.h"

namespace {

enum class Source : std::uint32_t { host, scratch };

// Each block starts with a header that links it into the ledger; the header
// is 32 bytes so the payload keeps the allocator's alignment.
struct alignas(32) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    Source source;
};

BlockHeader* ledger_head = nullptr;
long live_blocks = 0;
int guard_depth = 0;

void* link_block(void* raw, Source source) {
    auto* header = static_cast<BlockHeader*>(raw);
    header->source = source;
    header->prev = nullptr;
    header->next = ledger_head;
    if (ledger_head) ledger_head->prev = header;
    ledger_head = header;
    ++live_blocks;
    return header + 1;
}

void release_block(BlockHeader* header) {
    if (header->prev) header->prev->next = header->next;
    else ledger_head = header->next;
    if (header->next) header->next->prev = header->prev;
    --live_blocks;
    if (header->source == Source::host) R_chk_free(header);
    else std::free(header);
}

std::size_t block_bytes(std::size_t count, std::size_t size) {
    if (size != 0 && count > (SIZE_MAX - sizeof(BlockHeader)) / size)
        Rf_error("quorvane: working storage of %.0f elements of %u bytes is too large",
                 static_cast<double>(count), static_cast<unsigned>(size));
    return sizeof(BlockHeader) + count * size;
}

void release_all() {
    while (ledger_head) release_block(ledger_head);
}

struct GuardedBody {
    void (*body)(void*);
    void* data;
};

SEXP run_body(void* p) {
    auto* g = static_cast<GuardedBody*>(p);
    g->body(g->data);
    return R_NilValue;
}

void end_guard(void*, Rboolean) {
    guard_depth = 0;
    release_all();
}

}  // namespace

void* host_calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = block_bytes(count, size);
    return link_block(R_chk_calloc(1, bytes), Source::host);
}

void* scratch_calloc(std::size_t count, std::size_t size) {
    std::size_t bytes = block_bytes(count, size);
    void* raw = std::calloc(1, bytes);
    if (!raw)
        Rf_error("quorvane: could not allocate %.0f bytes of working storage",
                 static_cast<double>(bytes));
    return link_block(raw, Source::scratch);
}

void call_free(void* block) {
    if (block) release_block(static_cast<BlockHeader*>(block) - 1);
}

long call_storage_live_blocks() { return live_blocks; }

void run_guarded(void (*body)(void*), void* data) {
    if (guard_depth > 0) {
        body(data);
        return;
    }
    GuardedBody g{body, data};
    SEXP token = Rf_protect(R_MakeUnwindCont());
    guard_depth = 1;
    R_UnwindProtect(run_body, &g, end_guard, nullptr, token);
    Rf_unprotect(1);
}
