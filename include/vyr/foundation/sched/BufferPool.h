#pragma once

#include <qen/Condition.h>
#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Vyr {

/// A fixed set of equal buffers. Each comes back by itself when the last slice of it is released, on any thread.
///
/// Thread-safe; allocates nothing after construction.
class VYR_API BufferPool {
public:
    BufferPool(size_t blockCount, size_t blockSize);
    /// Waits until every block has come back, so release your own slices first.
    ~BufferPool();

    /// A block, holding whatever its last user left. Waits while none is free. The slice is empty only when the
    /// calling Qen::CThread is cancelled meanwhile, or the pool has no blocks at all.
    ByteSlice GetBuffer();
    /// A block, or an empty slice when none is free.
    ByteSlice TryGetBuffer();
    size_t GetFreeCount() const;

private:
    struct Block_t : Qen::CPtrRef {
        Block_t(BufferPool& pool, unsigned char* data) : CPtrRef(&pool, nullptr, &ReturnBlock), bytes(data) {}

        unsigned char* bytes;
    };

    static void ReturnBlock(Qen::CPtrRef* ref);
    /// Under the lock, with a block free.
    ByteSlice TakeBlock();

    size_t m_BlockSize;
    ByteSlice m_Memory;
    std::deque<Block_t> m_Blocks;

    mutable std::mutex m_Mutex;
    std::vector<Block_t*> m_Free; ///< A stack, so that the block reused is the one still in the cache.
    Qen::CCondition m_BlockReturned;
    std::condition_variable m_AllReturned; ///< The destructor's wait, which cancelling must not end.
};

} // namespace Vyr
