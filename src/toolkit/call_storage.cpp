#include "toolkit/call_storage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "toolkit/fit_report.h"
#include "toolkit/host.h"

namespace {

enum class Source : std::uint32_t { host, scratch };

// Each block starts with a header that links it into the ledger.  R_chk_calloc
// and calloc return storage aligned for any standard type (max_align_t, 16
// bytes here) and no more, so that is all the header may promise: asking for
// more (alignas(32)) would let the compiler assume an alignment the storage
// does not have.  Its size is a multiple of that alignment, so the payload
// right after it keeps the allocator's guarantee.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    Source source;
};
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0,
              "the payload after a block header must keep the allocator's alignment");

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

// A report still being kept points into the call's arrays: it ends with
// the call.
void end_guard(void*, Rboolean) {
    guard_depth = 0;
    drop_fit_report();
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
