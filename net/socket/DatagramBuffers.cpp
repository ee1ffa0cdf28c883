#include "net/socket/DatagramBuffers.h"

#include <vyr/net/socket/IpPayloadReceive.h>

namespace Vyr {
namespace {

/// What a backlog leaves beyond this goes back to the heap.
constexpr size_t MAX_SPARE_BLOCKS = 2048;

void Recycle(Qen::CPtrRef* ref);

struct Block_t : Qen::CPtrRef {
    Block_t() : CPtrRef(nullptr, nullptr, &Recycle) {}

    alignas(16) std::array<unsigned char, IpPayloadReceive::MAX_DATAGRAM_SIZE> bytes;
};

struct Spares_t {
    std::mutex mutex;
    std::vector<std::unique_ptr<Block_t>> blocks; ///< A stack, so that the block reused is still in the cache.
};

Spares_t& GetSpares()
{
    static auto& spares = *new Spares_t; // slices may be released while the process exits
    return spares;
}

void Recycle(Qen::CPtrRef* ref)
{
    std::unique_ptr<Block_t> block(static_cast<Block_t*>(ref));
    Spares_t& spares = GetSpares();
    std::lock_guard const lock(spares.mutex);
    if (spares.blocks.size() < MAX_SPARE_BLOCKS)
        spares.blocks.push_back(std::move(block));
}

Block_t* TakeSpare()
{
    Spares_t& spares = GetSpares();
    std::lock_guard const lock(spares.mutex);
    if (spares.blocks.empty())
        return nullptr;
    Block_t* const block = spares.blocks.back().release();
    spares.blocks.pop_back();
    return block;
}

} // namespace

ByteSlice TakeDatagramBuffer()
{
    Block_t* block = TakeSpare();
    if (!block)
        block = new Block_t;
    return {block, block->bytes.data(), block->bytes.size()};
}

} // namespace Vyr
