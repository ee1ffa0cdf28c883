#include <vyr/atsc3/bmff/BmffParser.h>

#include "atsc3/bmff/FourCc.h"
#include "atsc3/signalling/SignallingText.h"

#include <qen/Log.h>
#include <vyr/es/hevc/HevcNal.h>
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <array>
#include <optional>

namespace Vyr {
namespace {

constexpr size_t NOT_FOUND = std::string_view::npos;
constexpr size_t SIZE_FIELD = 4;
constexpr size_t TYPE_FIELD = 4;
constexpr size_t KEY_ID_SIZE = 16;
constexpr size_t IV_SIZE = 16;
/// A full box with one field of 32 bits.
constexpr size_t MIN_FULL_BOX_SIZE = 16;

constexpr uint32_t LEGAL_BRANDS[] = {
    FourCc("avc1"), FourCc("dash"), FourCc("dsms"), FourCc("dums"), FourCc("emsg"), FourCc("iso2"), FourCc("iso3"),
    FourCc("iso4"), FourCc("iso5"), FourCc("iso6"), FourCc("iso7"), FourCc("iso8"), FourCc("iso9"), FourCc("isom"),
    FourCc("lmsg"), FourCc("miss"), FourCc("mp41"), FourCc("mp42"), FourCc("mp4a"), FourCc("mp71"), FourCc("msdh"),
    FourCc("msix"), FourCc("risx"), FourCc("sims"), FourCc("sisx"), FourCc("ssss")};

bool IsSearchable(ByteSlice const& data, char const* operation)
{
    if (data.size() < TYPE_FIELD)
        Qen::MyPrintf("%s()%d: size invalid: %zu", operation, __LINE__, data.size());
    return data.size() >= TYPE_FIELD;
}

/// What precedes the media bytes, which may spell anything.
ByteView BeforeMediaData(ByteView data)
{
    return data.first(std::min(data.size(), FindText(AsText(data), "mdat")));
}

/// Calls `visit` with every position at which a box of that type may start.
template <typename Visitor>
void ForEachOccurrence(ByteView data, std::string_view type, Visitor visit)
{
    for (size_t at = SIZE_FIELD; (at = FindText(AsText(data), type, at)) != NOT_FOUND; ++at)
        visit(at - SIZE_FIELD);
}

bool IsTableBox(uint32_t type)
{
    return type == FourCc("hvcC") || type == FourCc("trun") || type == FourCc("saiz") || type == FourCc("senc") ||
           type == FourCc("pssh");
}

/// Calls `visit` with every position at which any box may start, and the type that it would have.
template <typename Visitor>
void ForEachPosition(ByteView data, Visitor visit)
{
    size_t tableCount = 0;
    for (size_t start = 0; start + SIZE_FIELD + TYPE_FIELD <= data.size(); ++start) {
        uint32_t const type = LoadBe32(&data[start + SIZE_FIELD]);
        if (IsTableBox(type) && ++tableCount > BmffParser::MAX_TABLE_BOXES)
            return;
        visit(start, type);
    }
}

struct FullBoxHeader_t {
    uint8_t version;
    uint32_t flags;
};

FullBoxHeader_t ReadFullBoxHeader(FieldReader& reader)
{
    return {reader.U8(), reader.U24()};
}

template <typename T>
void KeepIfRead(T& result, uint64_t value, FieldReader const& reader)
{
    if (reader.Ok())
        result = static_cast<T>(value);
}

// ISO/IEC 14496-12, 8.2.2 and 8.4.2
void ReadTimescale(FieldReader reader, uint32_t& timescale)
{
    if (uint8_t const version = ReadFullBoxHeader(reader).version; version <= 1)
        reader.SkipBytes(version == 1 ? 16 : 8); // creation_time, modification_time
    KeepIfRead(timescale, reader.U32(), reader);
}

// ISO/IEC 14496-15, 8.3.3.1
ByteSlice ReadParameterSets(FieldReader reader)
{
    constexpr size_t FIELDS_BEFORE_ARRAYS = 22;
    constexpr unsigned VPS = static_cast<unsigned>(HevcNal::UnitType_e::Vps);

    std::array<FieldWriter, 3> byType; // VPS, SPS, PPS
    reader.SkipBytes(FIELDS_BEFORE_ARRAYS);
    for (unsigned arrays = reader.U8(); arrays > 0; --arrays) {
        reader.Skip(2); // array_completeness, reserved
        size_t const index = reader.Bits(6) - VPS;
        for (unsigned units = reader.U16(); units > 0 && reader.Ok(); --units) {
            ByteView const unit = reader.Bytes(reader.U16());
            if (index < byType.size() && reader.Ok()) {
                byType[index].U32(unit.size());
                byType[index].Bytes(unit);
            }
        }
    }
    byType[0].Bytes(byType[1].View());
    byType[0].Bytes(byType[2].View());
    return byType[0].ToSlice();
}

// ISO/IEC 14496-12, 8.8.7
std::optional<uint32_t> ReadDefaultDuration(FieldReader reader)
{
    uint32_t const flags = ReadFullBoxHeader(reader).flags;
    reader.Skip(32); // track_ID
    if (flags & 0x01)
        reader.Skip(64); // base_data_offset
    if (flags & 0x02)
        reader.Skip(32); // sample_description_index
    uint32_t const duration = reader.U32();
    return (flags & 0x08) && reader.Ok() ? std::optional(duration) : std::nullopt;
}

// ISO/IEC 14496-12, 8.8.8. A run without fields for its samples, such as that of a hint track, is passed over.
bool ReadTrackRun(FieldReader reader, std::vector<BmffParser::TrunSample_t>& samples)
{
    enum : uint32_t {
        DATA_OFFSET = 0x001,
        FIRST_SAMPLE_FLAGS = 0x004,
        DURATION = 0x100,
        SIZE = 0x200,
        FLAGS = 0x400,
        COMPOSITION_OFFSET = 0x800
    };

    auto const [version, flags] = ReadFullBoxHeader(reader);
    size_t const count = reader.U32();
    size_t const sampleSize = 4 * std::popcount(flags & (DURATION | SIZE | FLAGS | COMPOSITION_OFFSET));
    if (sampleSize == 0 || !reader.Ok())
        return false;
    reader.SkipBytes(4 * std::popcount(flags & (DATA_OFFSET | FIRST_SAMPLE_FLAGS)));

    samples.assign(std::min(count, reader.BytesLeft() / sampleSize), {.version = version});
    for (auto& sample : samples) {
        sample.duration = flags & DURATION ? reader.U32() : 0;
        sample.size = flags & SIZE ? reader.U32() : 0;
        sample.flags = flags & FLAGS ? reader.U32() : 0;
        uint32_t const offset = flags & COMPOSITION_OFFSET ? reader.U32() : 0;
        if (version == 0)
            sample.compositionOffset = offset;
        else
            sample.signedCompositionOffset = static_cast<int32_t>(offset);
    }
    return true;
}

} // namespace

struct BmffParser::Box_t {
    Box_t(ByteView data, size_t position) : start(position)
    {
        FieldReader header(data.subspan(position));
        size = header.U32();
        type = header.U32();
        if (size == 1)
            size = header.U64();
        headerSize = header.BytePosition();
        if (header.Ok() && size >= headerSize)
            body = header.Sub(std::min<uint64_t>(size - headerSize, header.BytesLeft()));
        else
            body.Fail();
    }

    /// Cuts a slice that starts with this box to the box. False when it is too small for a full box, or incomplete.
    bool Enclose(ByteSlice& slice) const
    {
        if (size < MIN_FULL_BOX_SIZE || size > slice.size())
            return false;
        slice.Shrink(size);
        return true;
    }

    size_t start;
    uint64_t size;
    uint32_t type;
    size_t headerSize;
    /// As much as the input holds.
    FieldReader body;
};

bool BmffParser::IsBrandLegal(std::set<unsigned int> const& brands)
{
    return std::ranges::any_of(LEGAL_BRANDS, [&](uint32_t brand) { return brands.contains(brand); });
}

bool BmffParser::ParseFtypBox(ByteSlice const& data)
{
    constexpr size_t MAX_BRANDS = 256;

    if (!IsSearchable(data, __func__))
        return false;
    bool isLegal = false;
    ForEachOccurrence(data, "ftyp", [&](size_t start) {
        Box_t box(data, start);
        if (box.size > data.size())
            return;
        box.body.Skip(64); // major_brand, minor_version
        m_Brands.clear();
        for (size_t count = std::min(box.body.BytesLeft() / 4, MAX_BRANDS); count > 0; --count)
            m_Brands.insert(box.body.U32());
        isLegal |= IsBrandLegal(m_Brands);
    });
    return isLegal;
}

// ISO/IEC 14496-12, 8.16.3
bool BmffParser::ParseSidxBox(ByteSlice const& data)
{
    if (!IsSearchable(data, __func__))
        return false;
    bool found = false;
    ForEachOccurrence(BeforeMediaData(data), "sidx", [&](size_t start) {
        found = true;
        FieldReader reader = Box_t(data, start).body;
        uint8_t const version = ReadFullBoxHeader(reader).version;
        reader.Skip(32); // reference_ID
        KeepIfRead(m_SidxTimescale, reader.U32(), reader);
        KeepIfRead(m_EarliestPresentationTime, reader.Bits(version == 0 ? 32 : 64), reader);
    });
    return found;
}

bool BmffParser::ParseMvexBox(ByteSlice const& data)
{
    if (!IsSearchable(data, __func__))
        return false;
    std::string_view const boxes = AsText(BeforeMediaData(data));
    return ContainsText(boxes, "mehd") || ContainsText(boxes, "trex");
}

bool BmffParser::ParseMoovBox(ByteSlice const& data)
{
    if (!IsSearchable(data, __func__))
        return false;
    m_HandlerType = 0;
    m_CodecType = CodecType_e::None;

    bool found = false;
    bool isTrexSeen = false;
    uint32_t timescaleBeforeTrack = m_TrackTimescale;
    ByteView const boxes = BeforeMediaData(data);
    ForEachPosition(boxes, [&](size_t start, uint32_t type) {
        switch (type) {
        case FourCc("moov"): found = true; break;
        case FourCc("mvhd"):
        case FourCc("mdhd"):
            timescaleBeforeTrack = m_TrackTimescale;
            ReadTimescale(Box_t(boxes, start).body, m_TrackTimescale);
            break;
        case FourCc("hdlr"): {
            FieldReader reader = Box_t(boxes, start).body;
            reader.Skip(64); // version, flags, pre_defined
            KeepIfRead(m_HandlerType, reader.U32(), reader);
            if (m_HandlerType == FourCc("hint")) // every MPU has one, with a clock of its own
                m_TrackTimescale = timescaleBeforeTrack;
            break;
        }
        case FourCc("trex"): {
            FieldReader reader = Box_t(boxes, start).body;
            reader.Skip(96); // version, flags, track_ID, default_sample_description_index
            if (!std::exchange(isTrexSeen, true))
                KeepIfRead(m_DefaultDuration, reader.U32(), reader);
            break;
        }
        case FourCc("hvcC"):
            if (Box_t const box(boxes, start); !box.body.AtEnd()) {
                m_ParameterSets = ReadParameterSets(box.body);
                m_CodecType = CodecType_e::Hevc;
            }
            break;
        case FourCc("ac-4"):
        case FourCc("mp4a"):
        case FourCc("enca"): ReadAudioEntry(Box_t(boxes, start)); break;
        case FourCc("saiz"):
        case FourCc("senc"):
        case FourCc("pssh"): found = ParseProtectionBox(Box_t(boxes, start), data); break;
        default: break;
        }
    });
    return found;
}

// ISO/IEC 14496-12, 12.2.3. Encrypted audio has its parameters in an enca entry, and names its codec in a frma box.
void BmffParser::ReadAudioEntry(Box_t const& box)
{
    bool const isOriginalFormat = box.size == FourCc("frma");
    if (box.size <= box.headerSize)
        return;
    if (box.type != FourCc("enca"))
        m_CodecType = box.type == FourCc("ac-4") ? CodecType_e::Ac4 : CodecType_e::Aac;
    if (isOriginalFormat)
        return;

    FieldReader reader = box.body;
    reader.SkipBytes(16); // data_reference_index among reserved bytes
    KeepIfRead(m_ChannelCount, reader.U16(), reader);
    reader.SkipBytes(6); // samplesize, pre_defined, reserved
    KeepIfRead(m_SampleRate, reader.U16(), reader);
}

bool BmffParser::ParseMoofBox(ByteSlice const& data)
{
    if (!IsSearchable(data, __func__))
        return false;

    bool found = false;
    std::optional<Box_t> traf;
    std::optional<size_t> trafOfRun;
    // A further track fragment, such as that of a hint track, says nothing about the times of the run that was taken.
    auto const describesRun = [&] { return !trafOfRun || trafOfRun == traf->start; };

    ByteView const boxes = BeforeMediaData(data);
    ForEachPosition(boxes, [&](size_t start, uint32_t type) {
        switch (type) {
        case FourCc("moof"):
            found = true;
            trafOfRun.reset();
            break;
        case FourCc("traf"): traf.emplace(boxes, start); break;
        case FourCc("tfhd"):
            if (describesRun())
                m_DefaultDuration = ReadDefaultDuration(Box_t(boxes, start).body).value_or(m_DefaultDuration);
            break;
        case FourCc("tfdt"):
            if (describesRun()) {
                FieldReader reader = Box_t(boxes, start).body;
                uint8_t const version = ReadFullBoxHeader(reader).version;
                KeepIfRead(m_DecodeTime, reader.Bits(version == 1 ? 64 : 32), reader);
            }
            break;
        case FourCc("trun"):
            if (traf && traf->size >= MIN_FULL_BOX_SIZE && start - traf->start <= traf->size &&
                ReadTrackRun(Box_t(boxes, start).body, m_TrunSamples)) {
                found = true;
                trafOfRun = traf->start;
            }
            break;
        case FourCc("saiz"):
        case FourCc("senc"):
        case FourCc("pssh"): found = ParseProtectionBox(Box_t(boxes, start), data); break;
        default: break;
        }
    });
    return found;
}

/// Always true: these boxes count as found whatever they hold.
bool BmffParser::ParseProtectionBox(Box_t const& box, ByteSlice const& data)
{
    ByteSlice slice = data.Sub(box.start);
    if (box.type == FourCc("saiz"))
        ParseSaizBox(slice);
    else if (box.type == FourCc("senc"))
        ParseSencBox(slice);
    else
        ParsePsshBox(slice);
    return true;
}

void BmffParser::ReadEncryptionDefaults(uint8_t ivSize, ByteView keyId)
{
    if (keyId.empty())
        return;
    m_IvSize = ivSize;
    m_KeyId.assign(keyId.begin(), keyId.end());
}

// ISO/IEC 23001-7, 8.2
bool BmffParser::ParseTencBox(ByteSlice const& data)
{
    if (!IsSearchable(data, __func__))
        return false;
    bool found = false;
    ForEachOccurrence(BeforeMediaData(data), "tenc", [&](size_t start) {
        found = true;
        FieldReader reader = Box_t(data, start).body;
        reader.SkipBytes(7); // version, flags, pattern, default_isProtected
        uint8_t const ivSize = reader.U8();
        if (!m_IsSeigSeen)
            ReadEncryptionDefaults(ivSize, reader.Bytes(KEY_ID_SIZE));
    });
    return found;
}

// ISO/IEC 14496-12, 8.9.3, and ISO/IEC 23001-7, 6
bool BmffParser::ParseSeigBox(ByteSlice const& data)
{
    if (!IsSearchable(data, __func__))
        return false;
    bool found = false;
    ForEachOccurrence(BeforeMediaData(data), "sgpd", [&](size_t start) {
        FieldReader reader = Box_t(data, start).body;
        uint8_t const version = ReadFullBoxHeader(reader).version;
        if (reader.U32() != FourCc("seig"))
            return;
        bool const hasEntryLength = version >= 1 && reader.U32() == 0; // default_length
        if (version >= 2)
            reader.Skip(32); // default_group_description_index
        reader.Skip(32);     // entry_count
        if (hasEntryLength)
            reader.Skip(32);
        reader.SkipBytes(3); // reserved, pattern, isProtected
        uint8_t const ivSize = reader.U8();
        ReadEncryptionDefaults(ivSize, reader.Bytes(KEY_ID_SIZE));
        found |= reader.Ok();
    });
    m_IsSeigSeen |= found;
    return found;
}

void BmffParser::ParsePsshBox(ByteSlice& box)
{
    if (Box_t(box, 0).Enclose(box))
        m_Pssh = AsText(box);
}

// ISO/IEC 14496-12, 8.7.8
void BmffParser::ParseSaizBox(ByteSlice& box)
{
    Box_t saiz(box, 0);
    if (!saiz.Enclose(box))
        return;
    FieldReader& reader = saiz.body;
    if (ReadFullBoxHeader(reader).flags & 0x01)
        reader.Skip(64); // aux_info_type and its parameter
    reader.Skip(8);      // default_sample_info_size
    size_t const count = reader.U32();
    m_SaizSamples.resize(std::min(count, reader.BytesLeft()));
    for (SaizSample_t& sample : m_SaizSamples)
        sample.infoSize = reader.U8();
}

// ISO/IEC 23001-7, 7.2
void BmffParser::ParseSencBox(ByteSlice& box)
{
    constexpr size_t SUBSAMPLE_SIZE = 6;
    constexpr size_t MAX_SAMPLES = 1 << 16;

    Box_t senc(box, 0);
    if (!senc.Enclose(box))
        return;
    FieldReader& reader = senc.body;
    bool const hasSubsamples = ReadFullBoxHeader(reader).flags & 0x02;
    size_t const count = reader.U32();
    size_t const ivSize = m_IvSize == 8 || m_IvSize == IV_SIZE ? m_IvSize : 0;
    if (count > MAX_SAMPLES || count * (hasSubsamples ? m_IvSize + 8 : m_IvSize) > senc.size)
        return;

    // Samples with neither an IV nor subsamples say nothing, and their count has nothing to be checked against.
    std::vector<SencSample_t> samples(ivSize > 0 || hasSubsamples ? count : std::min<size_t>(count, senc.size));
    for (SencSample_t& sample : samples) {
        if (ByteView const iv = reader.Bytes(ivSize); !iv.empty()) {
            sample.iv.assign(IV_SIZE, 0);
            std::ranges::copy(iv, sample.iv.begin());
        }
        sample.subsampleCount = hasSubsamples ? reader.U16() : 0;
        if (sample.subsampleCount * SUBSAMPLE_SIZE > reader.BytesLeft())
            return;
        sample.subsamples.resize(sample.subsampleCount);
        for (SencSubsample_t& subsample : sample.subsamples)
            subsample = {reader.U16(), reader.U32()};
    }
    if (reader.Ok())
        m_SencSamples = std::move(samples);
}

bool BmffParser::FindMdatBox(ByteSlice const& data) const
{
    return IsSearchable(data, __func__) && ContainsText(AsText(data), "mdat");
}

ByteSlice BmffParser::ExtractMdatBox(ByteSlice const& data)
{
    ResetTimescale();
    size_t const typePosition = IsSearchable(data, __func__) ? FindText(AsText(data), "mdat") : NOT_FOUND;
    if (typePosition == NOT_FOUND)
        return {};
    if (typePosition < SIZE_FIELD) {
        Qen::MyPrintf("%s()%d: Size of mdat box is incorrect.", __func__, __LINE__);
        return data.Sub(typePosition + TYPE_FIELD);
    }

    Box_t const box(data, typePosition - SIZE_FIELD);
    bool const runsToTheEnd = LoadBe32(&data[box.start]) == 0;
    uint64_t const payloadSize = runsToTheEnd ? UINT32_MAX : box.size - std::min<uint64_t>(box.size, box.headerSize);
    m_MdatSize = static_cast<uint32_t>(std::min<uint64_t>(payloadSize, UINT32_MAX));
    ByteSlice payload = data.Sub(box.start + box.headerSize, m_MdatSize);
    m_MdatData = payload.data();
    return payload;
}

bool BmffParser::MayBeTimedText() const
{
    return m_HandlerType != FourCc("soun") && m_HandlerType != FourCc("vide") && m_HandlerType != FourCc("hint");
}

bool BmffParser::FindSmpteTt(ByteSlice const& data) const
{
    return MayBeTimedText() && !data.empty() && ContainsText(AsText(data).substr(0, data.size() - 1), "<tt");
}

} // namespace Vyr
