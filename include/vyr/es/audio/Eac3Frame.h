#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <cstdint>
#include <vector>

namespace Vyr {

/// One syncframe of AC-3 (ATSC A/52) or of E-AC-3 (its Annex E). Fields beyond the data's end read as 0.
class VYR_API Eac3Frame : public AccessUnit {
public:
    static constexpr size_t MAX_FRAME_SIZE = 4096;
    static constexpr size_t SAMPLES_PER_BLOCK = 256;
    static constexpr uint32_t SAMPLE_RATE_TABLE[4] = {48000, 44100, 32000, 0};         ///< By fscod.
    static constexpr uint32_t REDUCED_SAMPLE_RATE_TABLE[4] = {24000, 22050, 16000, 0}; ///< By fscod2.
    static constexpr uint8_t NUMBER_OF_AUDIO_BLOCKS_TABLE[4] = {1, 2, 3, 6};           ///< By numblkscod.
    /// A/52 Table 5.18, by frmsizecod and fscod.
    static constexpr uint32_t WORDS_PER_SYNCFRAME_TABLE[38][3] = {
        {64, 69, 96},       {64, 70, 96},       {80, 87, 120},      {80, 88, 120},      {96, 104, 144},
        {96, 105, 144},     {112, 121, 168},    {112, 122, 168},    {128, 139, 192},    {128, 140, 192},
        {160, 174, 240},    {160, 175, 240},    {192, 208, 288},    {192, 209, 288},    {224, 243, 336},
        {224, 244, 336},    {256, 278, 384},    {256, 279, 384},    {320, 348, 480},    {320, 349, 480},
        {384, 417, 576},    {384, 418, 576},    {448, 487, 672},    {448, 488, 672},    {512, 557, 768},
        {512, 558, 768},    {640, 696, 960},    {640, 697, 960},    {768, 835, 1152},   {768, 836, 1152},
        {896, 975, 1344},   {896, 976, 1344},   {1024, 1114, 1536}, {1024, 1115, 1536}, {1152, 1253, 1728},
        {1152, 1254, 1728}, {1280, 1393, 1920}, {1280, 1394, 1920}};
    /// By frmsizecod.
    static constexpr uint32_t BITRATE_TABLE[38] = {
        32000,  32000,  40000,  40000,  48000,  48000,  56000,  56000,  64000,  64000,  80000,  80000,  96000,
        96000,  112000, 112000, 128000, 128000, 160000, 160000, 192000, 192000, 224000, 224000, 256000, 256000,
        320000, 320000, 384000, 384000, 448000, 448000, 512000, 512000, 576000, 576000, 640000, 640000};

    explicit Eac3Frame(ByteSlice const& data) : AccessUnit(data, Pcr(), Pcr()) {}

    uint8_t GetBsid() const;
    bool IsAc3() const { return GetBsid() <= 8; }
    unsigned GetFscod() const;
    unsigned GetFscod2() const { return GetNumblkscod(); }
    unsigned GetNumblkscod() const;
    uint8_t GetFrmsizecod() const;
    uint16_t GetFrmsiz() const;
    /// 0 for AC-3.
    unsigned GetStrmtyp() const;
    unsigned GetAcmod() const;
    /// 0 unless the frame is a dependent one that has a channel map.
    uint16_t GetChanmap() const;

    /// 0 when it is reserved.
    uint32_t GetSamplingFrequency() const;
    /// In bytes; 0, with a log line, for an invalid AC-3 header.
    size_t GetFrameSize() const;
    uint8_t GetBlockCount() const;
    uint64_t GetSampleCount() const { return GetBlockCount() * SAMPLES_PER_BLOCK; }
    /// In bits per second; 0 for a reserved frmsizecod.
    unsigned GetNominalBitrate() const;
};

/// The syncframes of one period: an independent frame, and the dependent ones that add channels to it.
class VYR_API Eac3TimeSlice : public AccessUnit {
public:
    /// `offsets` tells where each frame begins; when it is empty the frames' headers do.
    Eac3TimeSlice(ByteSlice const& data, std::vector<size_t> const& offsets, Pcr const& pts);
    explicit Eac3TimeSlice(AccessUnit const& unit);

    size_t GetFrameCount() const { return m_Offsets.size(); }
    /// Shares the bytes; empty when there is no such frame.
    Eac3Frame GetFrame(size_t index) const;
    /// Follows the frames' sizes through the data. A frame without a valid size takes all that is left.
    std::vector<size_t> GetFrameOffsets() const;
    /// The same slice over a copy of the bytes, without a DTS.
    Eac3TimeSlice Clone() const;

private:
    std::vector<size_t> m_Offsets;
};

} // namespace Vyr
