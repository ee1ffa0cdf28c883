#include <vyr/es/core/StartCodeDefragmenter.h>

#include "es/core/StartCode.h"

#include <qen/Log.h>

#include <array>
#include <cstring>
#include <utility>

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace Vyr {
namespace {

/// Bytes are copied first and searched afterwards, so what lies behind a boundary has to be moved to the front of the
/// buffer. Copying in runs keeps that short, however large the fragment.
constexpr size_t MAX_RUN_SIZE = 4096;
/// Bytes in a vector of the width that every processor has.
constexpr size_t VECTOR_SIZE = 16;

#ifdef __x86_64__
[[gnu::target("avx2")]] __m256i Load(unsigned char const* bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(bytes));
}

[[gnu::target("avx2")]] void Store(unsigned char* to, __m256i bytes)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

/// CopyFindingZeroPair in steps of 32 bytes, for a run longer than one.
[[gnu::target("avx2")]] bool CopyFindingZeroPairAvx2(unsigned char const* from, size_t size, unsigned char* to)
{
    constexpr size_t STEP = sizeof(__m256i);
    __m256i least = _mm256_set1_epi8(-1);
    size_t const lastStep = size - STEP - 1;
    for (size_t at = 0; at < lastStep; at += STEP) {
        __m256i const bytes = Load(from + at);
        Store(to + at, bytes);
        least = _mm256_min_epu8(least, _mm256_or_si256(bytes, Load(from + at + 1)));
    }
    __m256i const bytes = Load(from + lastStep);
    __m256i const next = Load(from + lastStep + 1);
    Store(to + lastStep, bytes);
    Store(to + lastStep + 1, next); // which ends the run
    least = _mm256_min_epu8(least, _mm256_or_si256(bytes, next));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0;
}
#endif

/// Copies the run, which is longer than one vector, and says whether it holds two zeros in a row. It goes in steps of
/// one vector, the last overlapping the one before, and pairs each byte with the next as it goes. A transport payload
/// takes six steps where the processor has 32-byte vectors, and twelve where it has 16-byte ones.
bool CopyFindingZeroPair(unsigned char const* from, size_t size, unsigned char* to)
{
#ifdef __x86_64__
    static bool const hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && size > sizeof(__m256i))
        return CopyFindingZeroPairAvx2(from, size, to);
#endif
    constexpr size_t STEP = VECTOR_SIZE;
    std::array<unsigned char, STEP> least;
    least.fill(0xFF);
    std::array<unsigned char, STEP> bytes;
    std::array<unsigned char, STEP> next;
    auto const takeStep = [&](size_t at) {
        std::memcpy(bytes.data(), from + at, STEP);
        std::memcpy(next.data(), from + at + 1, STEP);
        std::memcpy(to + at, bytes.data(), STEP);
        for (size_t i = 0; i < STEP; ++i)
            least[i] = std::min<unsigned char>(least[i], bytes[i] | next[i]);
    };
    size_t const lastStep = size - STEP - 1;
    for (size_t at = 0; at < lastStep; at += STEP)
        takeStep(at);
    takeStep(lastStep);
    std::memcpy(to + lastStep + 1, next.data(), STEP); // which ends the run
    unsigned char lowest = 0xFF;
    for (unsigned char const value : least)
        lowest = std::min(lowest, value);
    return lowest == 0;
}

/// Appends the run to the buffer at `to`, and says whether the 01 of a 00 00 01 can lie in it, whatever precedes it.
/// Within the run the prefix needs two zeros in a row, which coded data has only where it is escaped, and these are
/// looked for in the bytes as they are copied, in one pass.
bool AppendMayEndPrefix(std::span<unsigned char const> run, unsigned char* to)
{
    unsigned char const* const from = run.data();
    size_t const size = run.size();
    bool hasZeroPair = false;
    if (size > VECTOR_SIZE)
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
