#include <vyr/es/core/StartCodeDefragmenter.h>

#include "es/core/StartCode.h"

#include <qen/Log.h>

#include <cstring>
#include <utility>

namespace Vyr {
namespace {

/// Bytes are copied first and searched afterwards, so what lies behind a boundary has to be moved to the front of the
/// buffer. Copying in runs keeps that short, however large the fragment.
constexpr size_t MAX_RUN_SIZE = 4096;

/// Copies the run, which is longer than 16 bytes, and says whether it holds two zeros in a row: in 32-byte steps where
/// the processor has AVX2 (six for a transport payload), otherwise in 16-byte ones (twelve).
bool CopyFindingZeroPair(unsigned char const* from, size_t size, unsigned char* to)
{
#ifdef __x86_64__
    static bool const hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && size > sizeof(__m256i))
        return CopyFindingZeroPairIn32(from, size, to);
#endif
    return CopyFindingZeroPairIn16(from, size, to);
}

/// Appends the run to the buffer at `to`, and says whether the 01 of a 00 00 01 can lie in it, whatever precedes it.
/// Within the run the prefix needs two zeros in a row, which coded data has only where it is escaped, and these are
/// looked for in the bytes as they are copied, in one pass.
bool AppendMayEndPrefix(std::span<unsigned char const> run, unsigned char* to)
{
    unsigned char const* const from = run.data();
    size_t const size = run.size();
    bool hasZeroPair = false;
    if (size > ZERO_PAIR_STEP)
        hasZeroPair = CopyFindingZeroPair(from, size, to);
    else {
        for (size_t i = 0; i < size; ++i) {
            to[i] = from[i];
            hasZeroPair |= i > 0 && (from[i - 1] | from[i]) == 0;
        }
    }
    return size < START_CODE_PREFIX_SIZE || from[0] == 1 || from[1] == 1 || hasZeroPair;
}

} // namespace

StartCodeDefragmenter::StartCodeDefragmenter(Rules_t const& rules) : m_Rules(rules), m_Buffer(MAX_AU_SIZE) {}

void StartCodeDefragmenter::PutFragment(Fragment const& fragment)
{
    if (fragment.FollowsLoss()) [[unlikely]]
        EndAtLoss();
    if (fragment.GetPts().IsValid())
        m_PendingPts = fragment.GetPts();

    std::span<unsigned char const> rest(fragment.GetData().data(), fragment.GetSize());
    while (!rest.empty()) {
        if (m_Fill == MAX_AU_SIZE)
            DropOversizeAu();
        size_t const count = std::min({rest.size(), MAX_RUN_SIZE, MAX_AU_SIZE - m_Fill});
        // Most runs are just picture data, which needs no search.
        bool const mayEndPrefix = AppendMayEndPrefix(rest.first(count), m_Buffer.data() + m_Fill);
        bool const isUneventful = !mayEndPrefix && !(m_StartCode && m_StartCode->awaitsHead);
        m_Fill += count;
        rest = rest.subspan(count);
        if (isUneventful)
            m_Scanned = m_Fill;
        else
            Scan();
    }
}

void StartCodeDefragmenter::Drain()
{
    EndUnit();
    m_State = State_e::AwaitingFirstUnit;
}

void StartCodeDefragmenter::EndUnit()
{
    if (m_StartCode && m_State != State_e::Discarding) {
        if (m_StartCode->awaitsHead)
            ProcessHead(m_Fill);
        if (size_t const bodySize = m_Fill - m_StartCode->bodyOffset; bodySize != 0)
            ProcessBody(m_Buffer.Sub(m_StartCode->bodyOffset, bodySize));
        if (m_State == State_e::AwaitingNextUnit)
            PublishAu(m_Buffer.Sub(0, m_Fill), m_UnitPts, m_Offsets);
    }
    m_Fill = m_Scanned = 0;
    m_StartCode.reset();
    m_Offsets.clear();
    m_UnitPts = m_PendingPts = Pcr();
}

// The unit in progress ends where bytes were lost, as at Drain, since what follows may belong to the next one; the rest
// is dropped until a unit begins.
[[gnu::cold, gnu::noinline]] void StartCodeDefragmenter::EndAtLoss()
{
    EndUnit();
    m_State = State_e::Discarding;
}

/// Takes heads and start codes in the order in which their last bytes arrive, so that it makes no difference how the
/// stream was cut.
void StartCodeDefragmenter::Scan()
{
    while (m_Scanned < m_Fill) {
        size_t const headEnd = m_StartCode && m_StartCode->awaitsHead ? GetHeadEnd() : SIZE_MAX;
        size_t const limit = std::min(headEnd, m_Fill);
        size_t const prefix = FindStartCodePrefix(m_Buffer.data(), m_Scanned, limit);
        if (prefix < limit) {
            m_Scanned = prefix + START_CODE_PREFIX_SIZE;
            BeginStartCode();
        } else {
            m_Scanned = limit;
            if (limit == headEnd)
                ProcessHead(headEnd);
        }
    }
}

size_t StartCodeDefragmenter::GetHeadEnd() const
{
    size_t const body = m_StartCode->bodyOffset;
    return body + GetHeadSize(m_Buffer.Sub(body, m_Fill - body), m_StartCode->HasZeroByte());
}

/// The bytes scanned last are 00 00 01.
void StartCodeDefragmenter::BeginStartCode()
{
    size_t const prefix = m_Scanned - START_CODE_PREFIX_SIZE;
    size_t const length = m_Scanned - (m_Rules.zeroByte ? IncludeZeroByte(m_Buffer.data(), prefix) : prefix);
    if (m_StartCode) {
        size_t const bodySize = m_Scanned - length - m_StartCode->bodyOffset;
        if (m_StartCode->awaitsHead)
            ProcessHead(m_StartCode->bodyOffset + bodySize);
        if (bodySize != 0)
            ProcessBody(m_Buffer.Sub(m_StartCode->bodyOffset, bodySize));
    }
    m_StartCode = {.offset = m_Scanned - length, .bodyOffset = m_Scanned, .pts = std::exchange(m_PendingPts, {})};
}

void StartCodeDefragmenter::ProcessHead(size_t headEnd)
{
    StartCode_t& startCode = *m_StartCode;
    startCode.awaitsHead = false;
    size_t const headSize = headEnd - startCode.bodyOffset;
    Role_e const role =
        headSize ? ProcessSc(m_Buffer.Sub(startCode.bodyOffset, headSize), startCode.HasZeroByte()) : Role_e::Other;

    if (m_State != State_e::AwaitingPicture && (role == Role_e::Prefix || role == Role_e::FirstSlice))
        StartNewAu(headEnd);
    else if (!m_PendingPts.IsValid())
        m_PendingPts = startCode.pts;

    if (m_State == State_e::AwaitingPicture && (role == Role_e::FirstSlice || role == Role_e::Slice))
        m_State = State_e::AwaitingNextUnit;
    m_Offsets.push_back(startCode.offset);
}

void StartCodeDefragmenter::StartNewAu(size_t headEnd)
{
    size_t const size = m_StartCode->offset;
    bool const isLeadIn = m_State == State_e::AwaitingFirstUnit && m_Rules.keepsLeadIn && headEnd > m_Rules.minAuSize;
    if (m_State == State_e::AwaitingNextUnit || isLeadIn)
        PublishAu(m_Buffer.Sub(0, size), m_UnitPts, m_Offsets);

    DropFront(size);
    m_UnitPts = m_StartCode->pts;
    m_State = State_e::AwaitingPicture;
}

void StartCodeDefragmenter::DropOversizeAu()
{
    Qen::MyPrintf("%s: AU too large: %zu bytes.", m_Rules.name, m_Fill);
    m_State = State_e::Discarding;

    // The last bytes may be the beginning of the next unit.
    if (m_StartCode && !m_StartCode->awaitsHead)
        m_StartCode.reset();
    DropFront(m_StartCode ? m_StartCode->offset : m_Fill - START_CODE_PREFIX_SIZE);
}

void StartCodeDefragmenter::DropFront(size_t count)
{
    m_Fill -= count;
    m_Scanned -= count;
    std::memmove(m_Buffer.data(), m_Buffer.data() + count, m_Fill);
    m_Offsets.clear();
    if (m_StartCode) {
        m_StartCode->offset -= count;
        m_StartCode->bodyOffset -= count;
    }
}

} // namespace Vyr
