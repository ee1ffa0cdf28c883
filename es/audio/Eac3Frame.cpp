/*
 * Reads AC-3 and E-AC-3 header fields at fixed bit positions and splits a time slice into its
 * frames. The two formats lay out the same bytes differently, so most derived values branch on
 * IsAc3() first. Eac3TimeSlice keeps the start of each frame in m_Offsets, taken from the caller
 * or found by walking the frame sizes.
 */
#include <vyr/es/audio/Eac3Frame.h>

#include "es/core/HeaderField.h"

#include <qen/Log.h>

#include <algorithm>
#include <iterator>

namespace Vyr {
namespace {

constexpr unsigned FSCOD_REDUCED = 3;
constexpr unsigned STRMTYP_DEPENDENT = 1;
constexpr unsigned ACMOD_DUAL_MONO = 0;

} // namespace

uint8_t Eac3Frame::GetBsid() const
{
    // This field is at bit 40 in both formats, so it can be read before the format is known.
    return HeaderField<uint8_t>(*this, 40, 5);
}

unsigned Eac3Frame::GetFscod() const
{
    return HeaderField(*this, 32, 2);
}

unsigned Eac3Frame::GetNumblkscod() const
{
    return HeaderField(*this, 34, 2);
}

uint8_t Eac3Frame::GetFrmsizecod() const
{
    // Starts at the same bit as numblkscod: the six bits have this meaning in AC-3 only.
    return HeaderField<uint8_t>(*this, 34, 6);
}

uint16_t Eac3Frame::GetFrmsiz() const
{
    return HeaderField<uint16_t>(*this, 21, 11);
}

unsigned Eac3Frame::GetStrmtyp() const
{
    // AC-3 has no such field; 0 makes its frames count as independent.
    return IsAc3() ? 0 : HeaderField(*this, 16, 2);
}

unsigned Eac3Frame::GetAcmod() const
{
    return HeaderField(*this, IsAc3() ? 48 : 36, 3);
}

// A/52, E.1.2.2
uint16_t Eac3Frame::GetChanmap() const
{
    if (GetStrmtyp() != STRMTYP_DEPENDENT)
        return 0;
    FieldReader reader(GetData());
    reader.Skip(45); // syncword to bsid
    // Dual mono carries dialnorm and the optional compr byte twice, and both sets have to be
    // passed to reach the chanmap flag.
    for (unsigned programs = GetAcmod() == ACMOD_DUAL_MONO ? 2 : 1; programs > 0; --programs) {
        reader.Skip(5);    // dialnorm
        if (reader.Flag()) // compre
            reader.Skip(8);
    }
    return reader.Flag() ? reader.U16() : 0;
}

uint32_t Eac3Frame::GetSamplingFrequency() const
{
    bool const isReduced = !IsAc3() && GetFscod() == FSCOD_REDUCED;
    return isReduced ? REDUCED_SAMPLE_RATE_TABLE[GetFscod2()] : SAMPLE_RATE_TABLE[GetFscod()];
}

size_t Eac3Frame::GetFrameSize() const
{
    if (!IsAc3())
        return (GetFrmsiz() + size_t{1}) * 2;
    if (GetFrmsizecod() < std::size(WORDS_PER_SYNCFRAME_TABLE) && GetFscod() != FSCOD_REDUCED)
        return WORDS_PER_SYNCFRAME_TABLE[GetFrmsizecod()][GetFscod()] * size_t{2};
    Qen::MyPrintf("Invalid frame size: %u %u", GetFscod(), GetFrmsizecod());
    return 0;
}

uint8_t Eac3Frame::GetBlockCount() const
{
    // The reduced rates reuse the numblkscod bits for fscod2, so the block count is fixed at 6
    // there.
    return IsAc3() || GetFscod() == FSCOD_REDUCED ? 6 : NUMBER_OF_AUDIO_BLOCKS_TABLE[GetNumblkscod()];
}

unsigned Eac3Frame::GetNominalBitrate() const
{
    // Multiplies before dividing to keep precision: 1536 bytes at 48000 Hz with 1536 samples give
    // 384000.
    if (!IsAc3())
        return static_cast<unsigned>(GetFrameSize() * 8 * GetSamplingFrequency() / GetSampleCount());
    return GetFrmsizecod() < std::size(BITRATE_TABLE) ? BITRATE_TABLE[GetFrmsizecod()] : 0;
}

Eac3TimeSlice::Eac3TimeSlice(ByteSlice const& data, std::vector<size_t> const& offsets, Pcr const& pts)
    : AccessUnit(data, pts, Pcr()), m_Offsets(offsets.empty() ? GetFrameOffsets() : offsets)
{}

Eac3TimeSlice::Eac3TimeSlice(AccessUnit const& unit) : AccessUnit(unit), m_Offsets(GetFrameOffsets()) {}

Eac3Frame Eac3TimeSlice::GetFrame(size_t index) const
{
    if (index >= m_Offsets.size())
        return Eac3Frame(ByteSlice());
    // A frame ends where the next begins, the last one at the end of the data. Offsets {0, 1536}
    // in 2048 bytes give frame 1 a length of 512. The clamps keep offsets beyond the data from
    // reaching Sub().
    size_t const end = index + 1 < m_Offsets.size() ? std::min(m_Offsets[index + 1], GetSize()) : GetSize();
    size_t const begin = std::min(m_Offsets[index], end);
    return Eac3Frame(GetData().Sub(begin, end - begin));
}

std::vector<size_t> Eac3TimeSlice::GetFrameOffsets() const
{
    std::vector<size_t> offsets;
    for (size_t offset = 0; offset < GetSize();) {
        offsets.push_back(offset);
        size_t const size = Eac3Frame(GetData().Sub(offset)).GetFrameSize();
        // A size of 0 would never advance the loop. The offset is already stored, so the rest of
        // the data becomes the last frame.
        if (size == 0)
            break;
        offset += size;
    }
    return offsets;
}

Eac3TimeSlice Eac3TimeSlice::Clone() const
{
    return {GetData().Clone(), m_Offsets, GetPts()};
}

} // namespace Vyr
