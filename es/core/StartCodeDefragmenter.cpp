#include <vyr/es/core/StartCodeDefragmenter.h>

#include "es/core/StartCode.h"

#include <qen/Log.h>

#include <array>
#include <cstring>
#include <utility>

namespace Vyr {
namespace {

/// Bytes are copied first and searched afterwards, so what lies behind a boundary has to be moved to the front of the
/// buffer. Copying in runs keeps that short, however large the fragment.
constexpr size_t MAX_RUN_SIZE = 4096;

/// Whether the 01 of a 00 00 01 can lie in the run, whatever precedes it. Within the run the prefix needs two zeros in
/// a row, which coded data has only where it is escaped, and these are cheaper to look for than the whole prefix.
bool MayEndPrefix(std::span<unsigned char const> run)
{
    if (run.size() < START_CODE_PREFIX_SIZE || run[0] == 1 || run[1] == 1)
        return true;
    // In steps of one vector, the last overlapping the one before, and reduced to one byte at the end only.
    constexpr size_t STEP = 16;
    unsigned char const* const data = run.data();
    size_t const pairs = run.size() - 1;
    unsigned char lowest = 0xFF;
    if (pairs < STEP) {
        for (size_t i = 0; i < pairs; ++i)
            lowest = std::min<unsigned char>(lowest, data[i] | data[i + 1]);
        return lowest == 0;
    }
    std::array<unsigned char, STEP> least;
    least.fill(0xFF);
    auto const takeStep = [&least](unsigned char const* bytes) {
        for (size_t i = 0; i < STEP; ++i)
            least[i] = std::min<unsigned char>(least[i], bytes[i] | bytes[i + 1]);
    };
    for (size_t step = 0; step + STEP < pairs; step += STEP)
        takeStep(data + step);
    takeStep(data + pairs - STEP);
    for (unsigned char const value : least)
        lowest = std::min(lowest, value);
    return lowest == 0;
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
        // Most runs are just picture data. Finding that out in the source spares waiting for the copy's stores.
        bool const isUneventful = !(m_StartCode && m_StartCode->awaitsHead) && !MayEndPrefix(rest.first(count));
        std::copy_n(rest.data(), count, m_Buffer.data() + m_Fill); // a memcpy of bounded size becomes a slow rep movs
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
