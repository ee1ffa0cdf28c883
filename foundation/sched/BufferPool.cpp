#include <vyr/foundation/sched/BufferPool.h>

namespace Vyr {

BufferPool::BufferPool(size_t blockCount, size_t blockSize) : m_BlockSize(blockSize)
{
    constexpr size_t ALIGNMENT = alignof(std::max_align_t);
    size_t const stride = (blockSize + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    auto* const memory = Qen::CPtrRef::Allocate(blockCount, stride);
    m_Memory = ByteSlice(memory, static_cast<unsigned char*>(memory->GetObject()), blockCount * stride);

    m_Free.reserve(blockCount);
    for (size_t i = 0; i < blockCount; ++i)
        m_Free.push_back(&m_Blocks.emplace_back(*this, m_Memory.data() + i * stride));
}

BufferPool::~BufferPool()
{
    std::unique_lock lock(m_Mutex);
    m_AllReturned.wait(lock, [this] { return m_Free.size() == m_Blocks.size(); });
}

ByteSlice BufferPool::GetBuffer()
{
    std::unique_lock lock(m_Mutex);
    if (m_Blocks.empty() || !m_BlockReturned.Wait(lock, [this] { return !m_Free.empty(); }))
        return {};
    return TakeBlock();
}

ByteSlice BufferPool::TryGetBuffer()
{
    std::lock_guard const lock(m_Mutex);
    return m_Free.empty() ? ByteSlice() : TakeBlock();
}

ByteSlice BufferPool::TakeBlock()
{
    Block_t* const block = m_Free.back();
    m_Free.pop_back();
    return {block, block->bytes, m_BlockSize};
}

size_t BufferPool::GetFreeCount() const
{
    std::lock_guard const lock(m_Mutex);
    return m_Free.size();
}

void BufferPool::ReturnBlock(Qen::CPtrRef* ref)
{
    auto& pool = *static_cast<BufferPool*>(ref->GetObject());

    // Notifies under the lock: once that is released, the destructor may free the pool.
    std::lock_guard const lock(pool.m_Mutex);
    pool.m_Free.push_back(static_cast<Block_t*>(ref));
    pool.m_BlockReturned.NotifyOne();
    if (pool.m_Free.size() == pool.m_Blocks.size())
        pool.m_AllReturned.notify_one();
}

} // namespace Vyr
