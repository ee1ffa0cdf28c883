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

constexpr size_t KEY_ID_SIZE = 16;
constexpr size_t IV_SIZE = 16;
/// A full box with one field of 32 bits.
constexpr size_t MIN_FULL_BOX_SIZE = 16;
/// Deeper than any box that is read here: moov, trak, mdia, minf, stbl, stsd, encv, sinf, schi, tenc.
constexpr unsigned MAX_DEPTH = 16;

constexpr uint32_t LEGAL_BRANDS[] = {
    FourCc("avc1"), FourCc("dash"), FourCc("dsms"), FourCc("dums"), FourCc("emsg"), FourCc("iso2"), FourCc("iso3"),
    FourCc("iso4"), FourCc("iso5"), FourCc("iso6"), FourCc("iso7"), FourCc("iso8"), FourCc("iso9"), FourCc("isom"),
    FourCc("lmsg"), FourCc("miss"), FourCc("mp41"), FourCc("mp42"), FourCc("mp4a"), FourCc("mp71"), FourCc("msdh"),
    FourCc("msix"), FourCc("risx"), FourCc("sims"), FourCc("sisx"), FourCc("ssss")};

bool IsLongEnough(ByteSlice const& data, char const* operation)
{
    if (data.size() < 4)
        Qen::MyPrintf("%s()%d: size invalid: %zu", operation, __LINE__, data.size());
    return data.size() >= 4;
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

// ISO/IEC 14496-12, 4.2
struct BmffParser::Box_t {
    /// Reads the header of the box at `position` of `data`, in a parent that ends at `parentEnd`.
    Box_t(ByteView data, uint64_t position, uint64_t parentEnd = UINT64_MAX, uint32_t parentType = 0)
        : start(position), parent(parentType)
    {
        FieldReader header(data.subspan(std::min<uint64_t>(position, data.size())));
        uint32_t const compactSize = header.U32();
        type = header.U32();
        size = compactSize == 1 ? header.U64() : compactSize;
        if (type == FourCc("uuid"))
            header.SkipBytes(16); // usertype
        headerSize = header.BytePosition();
        runsToTheEnd = compactSize == 0;
        if (runsToTheEnd && header.Ok())
            size = parentEnd - std::min(parentEnd, position);
        isRead = header.Ok() && size >= headerSize && size <= parentEnd - std::min(parentEnd, position);
        isWhole = isRead && size <= data.size() - position;
        if (isRead)
            body = header.Sub(std::min<uint64_t>(size - headerSize, header.BytesLeft()));
        else
            body.Fail();
    }

    uint64_t End() const { return start + size; }

    /// Cuts a slice that starts with this box to the box. False when it is too small for a full box, or incomplete.
    bool Enclose(ByteSlice& slice) const
    {
        if (!isRead || size < MIN_FULL_BOX_SIZE || size > slice.size())
            return false;
        slice.Shrink(size);
        return true;
    }

    uint64_t start;
    uint32_t parent;
    uint64_t size = 0;
    uint32_t type = 0;
    size_t headerSize = 0;
    /// A size of 0: the box runs to the end of its parent, or of the file.
    bool runsToTheEnd = false;
    /// Its header is whole and it fits its parent.
    bool isRead = false;
    /// The input holds all of it.
    bool isWhole = false;
    /// As much as the input holds.
    FieldReader body{ByteView()};
};

/// One walk of the input's boxes, for one operation.
struct BmffParser::Walk_t {
    /// The operations, as a set of which the boxes that each reads are told.
    enum Operation_e : uint8_t {
        BRANDS = 0x01,
        SEGMENT_INDEX = 0x02,
        MOVIE_EXTENDS = 0x04,
        MOVIE = 0x08,
        FRAGMENT = 0x10,
        TRACK_ENCRYPTION = 0x20,
        SAMPLE_GROUPS = 0x40,
        /// Those that read what describes the media data, which ends at it.
        SEGMENT = 0x7E,
    };
    using Reader_t = void (Walk_t::*)(Box_t const& box);
    static constexpr size_t NO_CHILDREN = SIZE_MAX;
    /// The fields of a full box, before the children of a sample description box (ISO/IEC 14496-12, 8.5.2).
    static constexpr size_t FULL_BOX_AND_COUNT = 8;
    /// The fields of a sample entry (ISO/IEC 14496-12, 8.5.2 and 12.1.3) before its boxes.
    static constexpr size_t VISUAL_ENTRY_FIELDS = 78;
    static constexpr size_t AUDIO_ENTRY_FIELDS = 28;

    struct BoxKind_t {
        uint32_t type;
        /// The operations that read the box.
        uint8_t readBy = 0;
        Walk_t::Reader_t read = nullptr;
        /// Where its children begin in its body, for a box that holds others.
        size_t childrenAt = NO_CHILDREN;
    };

    /// The kind of box, if it is read or looked into.
    static BoxKind_t const* KindOf(uint32_t type);

    Walk_t(BmffParser& parser, ByteSlice const& input, Operation_e operation)
        : parser(parser), input(input), operation(operation), timescaleBeforeTrack(parser.m_TrackTimescale)
    {}

    /// Whether the operation found what it reads.
    bool Run()
    {
        Walk(0, UINT64_MAX, 0, 0);
        return found;
    }

    /// The first mdat box of the file from `position` on, a box's start, if the input holds its header. `position`
    /// moves on to it, or to the first box that the input does not hold whole.
    static std::optional<Box_t> FindMediaData(ByteView data, size_t& position)
    {
        for (;;) {
            Box_t const box(data, position);
            if (box.isRead && box.type == FourCc("mdat"))
                return box;
            if (!box.isWhole)
                return std::nullopt;
            position = box.End();
        }
    }

    void Walk(uint64_t begin, uint64_t end, uint32_t parent, unsigned depth);

    void Find(Box_t const&) { found = true; }
    void EndOfBoxes(Box_t const& box) { isDone = box.parent == 0; }
    void Brands(Box_t const& box);
    void SegmentIndex(Box_t const& box);
    void Timescale(Box_t const& box);
    void Handler(Box_t const& box);
    void TrackExtends(Box_t const& box);
    void HevcConfiguration(Box_t const& box);
    void AudioEntry(Box_t const& box);
    void OriginalFormat(Box_t const& box);
    /// These boxes count as found whatever they hold.
    template <void (BmffParser::*parse)(ByteSlice&)>
    void Protection(Box_t const& box)
    {
        found = true;
        ByteSlice slice = input.Sub(box.start);
        (parser.*parse)(slice);
    }
    void MovieFragment(Box_t const& box);
    void TrackFragment(Box_t const& box) { traf = box.start; }
    void TrackFragmentHeader(Box_t const& box);
    void DecodeTime(Box_t const& box);
    void TrackRun(Box_t const& box);
    void TrackEncryption(Box_t const& box);
    void SampleGroupDescription(Box_t const& box);
    void ReadEncryptionDefaults(uint8_t ivSize, ByteView keyId);

    /// A further track fragment, such as that of a hint track, says nothing about the times of the run that was taken.
    bool DescribesRun() const { return !trafOfRun || trafOfRun == traf; }

    BmffParser& parser;
    ByteSlice const& input;
    Operation_e const operation;
    bool found = false;
    /// The media data has been met, and what describes it has all been read.
    bool isDone = false;

    uint32_t timescaleBeforeTrack;
    bool isTrexSeen = false;
    std::optional<uint64_t> traf;
    std::optional<uint64_t> trafOfRun;
};

BmffParser::Walk_t::BoxKind_t const* BmffParser::Walk_t::KindOf(uint32_t type)
{
    /// The boxes that are read, wherever they are met, and those that are looked into (ISO/IEC 14496-12 and 23001-7).
    static constexpr BoxKind_t BOX_KINDS[] = {
        {FourCc("ftyp"), BRANDS, &Walk_t::Brands},
        {FourCc("sidx"), SEGMENT_INDEX, &Walk_t::SegmentIndex},
        {FourCc("mdat"), SEGMENT, &Walk_t::EndOfBoxes},
        {FourCc("moov"), MOVIE, &Walk_t::Find, 0},
        {FourCc("mvhd"), MOVIE, &Walk_t::Timescale},
        {FourCc("trak"), 0, nullptr, 0},
        {FourCc("mdia"), 0, nullptr, 0},
        {FourCc("mdhd"), MOVIE, &Walk_t::Timescale},
        {FourCc("hdlr"), MOVIE, &Walk_t::Handler},
        {FourCc("minf"), 0, nullptr, 0},
        {FourCc("stbl"), 0, nullptr, 0},
        {FourCc("stsd"), 0, nullptr, FULL_BOX_AND_COUNT},
        {FourCc("hvc1"), 0, nullptr, VISUAL_ENTRY_FIELDS},
        {FourCc("hev1"), 0, nullptr, VISUAL_ENTRY_FIELDS},
        {FourCc("encv"), 0, nullptr, VISUAL_ENTRY_FIELDS},
        {FourCc("hvcC"), MOVIE, &Walk_t::HevcConfiguration},
        {FourCc("mp4a"), MOVIE, &Walk_t::AudioEntry, AUDIO_ENTRY_FIELDS},
        {FourCc("ac-4"), MOVIE, &Walk_t::AudioEntry, AUDIO_ENTRY_FIELDS},
        {FourCc("enca"), MOVIE, &Walk_t::AudioEntry, AUDIO_ENTRY_FIELDS},
        {FourCc("sinf"), 0, nullptr, 0},
        {FourCc("frma"), MOVIE, &Walk_t::OriginalFormat},
        {FourCc("schi"), 0, nullptr, 0},
        {FourCc("tenc"), TRACK_ENCRYPTION, &Walk_t::TrackEncryption},
        {FourCc("mvex"), 0, nullptr, 0},
        {FourCc("mehd"), MOVIE_EXTENDS, &Walk_t::Find},
        {FourCc("trex"), MOVIE_EXTENDS | MOVIE, &Walk_t::TrackExtends},
        {FourCc("moof"), FRAGMENT, &Walk_t::MovieFragment, 0},
        {FourCc("traf"), FRAGMENT, &Walk_t::TrackFragment, 0},
        {FourCc("tfhd"), FRAGMENT, &Walk_t::TrackFragmentHeader},
        {FourCc("tfdt"), FRAGMENT, &Walk_t::DecodeTime},
        {FourCc("trun"), FRAGMENT, &Walk_t::TrackRun},
        {FourCc("sgpd"), SAMPLE_GROUPS, &Walk_t::SampleGroupDescription},
        {FourCc("saiz"), MOVIE | FRAGMENT, &Walk_t::Protection<&BmffParser::ParseSaizBox>},
        {FourCc("senc"), MOVIE | FRAGMENT, &Walk_t::Protection<&BmffParser::ParseSencBox>},
        {FourCc("pssh"), MOVIE | FRAGMENT, &Walk_t::Protection<&BmffParser::ParsePsshBox>},
    };

    auto const kind = std::ranges::find(BOX_KINDS, type, &BoxKind_t::type);
    return kind != std::end(BOX_KINDS) ? kind : nullptr;
}

/// A box that runs past its parent ends the parent, as does one whose header the input does not hold whole. The input
/// is a cut from a file, so its last box may be cut short: it is read as far as the input goes.
void BmffParser::Walk_t::Walk(uint64_t begin, uint64_t end, uint32_t parent, unsigned depth)
{
    for (uint64_t at = begin; !isDone && at < std::min<uint64_t>(end, input.size());) {
        Box_t const box(input, at, end, parent);
        if (!box.isRead)
            return;
        if (BoxKind_t const* const kind = KindOf(box.type)) {
            if (kind->readBy & operation)
                (this->*kind->read)(box);
            if (kind->childrenAt != NO_CHILDREN && depth < MAX_DEPTH)
                Walk(at + box.headerSize + kind->childrenAt, box.End(), box.type, depth + 1);
        }
        at = box.End();
    }
}

void BmffParser::Walk_t::Brands(Box_t const& box)
{
    constexpr size_t MAX_BRANDS = 256;

    if (!box.isWhole)
        return;
    FieldReader reader = box.body;
    reader.Skip(64); // major_brand, minor_version
    parser.m_Brands.clear();
    for (size_t count = std::min(reader.BytesLeft() / 4, MAX_BRANDS); count > 0; --count)
        parser.m_Brands.insert(reader.U32());
    found |= IsBrandLegal(parser.m_Brands);
}

// ISO/IEC 14496-12, 8.16.3
void BmffParser::Walk_t::SegmentIndex(Box_t const& box)
{
    found = true;
    FieldReader reader = box.body;
    uint8_t const version = ReadFullBoxHeader(reader).version;
    reader.Skip(32); // reference_ID
    KeepIfRead(parser.m_SidxTimescale, reader.U32(), reader);
    KeepIfRead(parser.m_EarliestPresentationTime, reader.Bits(version == 0 ? 32 : 64), reader);
}

void BmffParser::Walk_t::Timescale(Box_t const& box)
{
    timescaleBeforeTrack = parser.m_TrackTimescale;
    ReadTimescale(box.body, parser.m_TrackTimescale);
}

// ISO/IEC 14496-12, 8.4.3
void BmffParser::Walk_t::Handler(Box_t const& box)
{
    FieldReader reader = box.body;
    reader.Skip(64); // version, flags, pre_defined
    KeepIfRead(parser.m_HandlerType, reader.U32(), reader);
    if (parser.m_HandlerType == FourCc("hint")) // every MPU has one, with a clock of its own
        parser.m_TrackTimescale = timescaleBeforeTrack;
}

// ISO/IEC 14496-12, 8.8.3
void BmffParser::Walk_t::TrackExtends(Box_t const& box)
{
    found |= operation == MOVIE_EXTENDS;
    if (operation != MOVIE || std::exchange(isTrexSeen, true))
        return;
    FieldReader reader = box.body;
    reader.Skip(96); // version, flags, track_ID, default_sample_description_index
    KeepIfRead(parser.m_DefaultDuration, reader.U32(), reader);
}

void BmffParser::Walk_t::HevcConfiguration(Box_t const& box)
{
    if (box.body.AtEnd())
        return;
    parser.m_ParameterSets = ReadParameterSets(box.body);
    parser.m_CodecType = CodecType_e::Hevc;
}

// ISO/IEC 14496-12, 12.2.3. Encrypted audio has its parameters in an enca entry, and names its codec in a frma box.
void BmffParser::Walk_t::AudioEntry(Box_t const& box)
{
    if (box.body.AtEnd())
        return;
    if (box.type != FourCc("enca"))
        parser.m_CodecType = box.type == FourCc("ac-4") ? CodecType_e::Ac4 : CodecType_e::Aac;

    FieldReader reader = box.body;
    reader.SkipBytes(16); // data_reference_index among reserved bytes
    KeepIfRead(parser.m_ChannelCount, reader.U16(), reader);
    reader.SkipBytes(6); // samplesize, pre_defined, reserved
    KeepIfRead(parser.m_SampleRate, reader.U16(), reader);
}

// ISO/IEC 14496-12, 8.12.2
void BmffParser::Walk_t::OriginalFormat(Box_t const& box)
{
    FieldReader reader = box.body;
    uint32_t const format = reader.U32();
    if (reader.Ok() && (format == FourCc("ac-4") || format == FourCc("mp4a")))
        parser.m_CodecType = format == FourCc("ac-4") ? CodecType_e::Ac4 : CodecType_e::Aac;
}

void BmffParser::Walk_t::MovieFragment(Box_t const&)
{
    found = true;
    trafOfRun.reset();
}

void BmffParser::Walk_t::TrackFragmentHeader(Box_t const& box)
{
    if (DescribesRun())
        parser.m_DefaultDuration = ReadDefaultDuration(box.body).value_or(parser.m_DefaultDuration);
}

// ISO/IEC 14496-12, 8.8.12
void BmffParser::Walk_t::DecodeTime(Box_t const& box)
{
    if (!DescribesRun())
        return;
    FieldReader reader = box.body;
    uint8_t const version = ReadFullBoxHeader(reader).version;
    KeepIfRead(parser.m_DecodeTime, reader.Bits(version == 1 ? 64 : 32), reader);
}

void BmffParser::Walk_t::TrackRun(Box_t const& box)
{
    if (box.parent == FourCc("traf") && ReadTrackRun(box.body, parser.m_TrunSamples)) {
        found = true;
        trafOfRun = traf;
    }
}

// ISO/IEC 23001-7, 8.2
void BmffParser::Walk_t::TrackEncryption(Box_t const& box)
{
    found = true;
    FieldReader reader = box.body;
    reader.SkipBytes(7); // version, flags, pattern, default_isProtected
    uint8_t const ivSize = reader.U8();
    if (!parser.m_IsSeigSeen)
        ReadEncryptionDefaults(ivSize, reader.Bytes(KEY_ID_SIZE));
}

// ISO/IEC 14496-12, 8.9.3, and ISO/IEC 23001-7, 6
void BmffParser::Walk_t::SampleGroupDescription(Box_t const& box)
{
    FieldReader reader = box.body;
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
}

void BmffParser::Walk_t::ReadEncryptionDefaults(uint8_t ivSize, ByteView keyId)
{
    if (keyId.empty())
        return;
    parser.m_IvSize = ivSize;
    parser.m_KeyId.assign(keyId.begin(), keyId.end());
}

bool BmffParser::IsBrandLegal(std::set<unsigned int> const& brands)
{
    return std::ranges::any_of(LEGAL_BRANDS, [&](uint32_t brand) { return brands.contains(brand); });
}

bool BmffParser::ParseFtypBox(ByteSlice const& data)
{
    return IsLongEnough(data, __func__) && Walk_t(*this, data, Walk_t::BRANDS).Run();
}

bool BmffParser::ParseSidxBox(ByteSlice const& data)
{
    return IsLongEnough(data, __func__) && Walk_t(*this, data, Walk_t::SEGMENT_INDEX).Run();
}

bool BmffParser::ParseMvexBox(ByteSlice const& data)
{
    return IsLongEnough(data, __func__) && Walk_t(*this, data, Walk_t::MOVIE_EXTENDS).Run();
}

bool BmffParser::ParseMoovBox(ByteSlice const& data)
{
    if (!IsLongEnough(data, __func__))
        return false;
    m_HandlerType = 0;
    m_CodecType = CodecType_e::None;
    return Walk_t(*this, data, Walk_t::MOVIE).Run();
}

bool BmffParser::ParseMoofBox(ByteSlice const& data)
{
    return IsLongEnough(data, __func__) && Walk_t(*this, data, Walk_t::FRAGMENT).Run();
}

bool BmffParser::ParseTencBox(ByteSlice const& data)
{
    return IsLongEnough(data, __func__) && Walk_t(*this, data, Walk_t::TRACK_ENCRYPTION).Run();
}

bool BmffParser::ParseSeigBox(ByteSlice const& data)
{
    bool const found = IsLongEnough(data, __func__) && Walk_t(*this, data, Walk_t::SAMPLE_GROUPS).Run();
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
    size_t position = 0;
    return IsLongEnough(data, __func__) && FindMdatBox(data, position);
}

bool BmffParser::FindMdatBox(ByteSlice const& data, size_t& position) const
{
    return Walk_t::FindMediaData(data, position).has_value();
}

ByteSlice BmffParser::ExtractMdatBox(ByteSlice const& data)
{
    ResetTimescale();
    size_t position = 0;
    std::optional<Box_t> const box =
        IsLongEnough(data, __func__) ? Walk_t::FindMediaData(data, position) : std::nullopt;
    if (!box)
        return {};
    uint64_t const payloadSize = box->runsToTheEnd ? UINT32_MAX : box->size - box->headerSize;
    m_MdatSize = static_cast<uint32_t>(std::min<uint64_t>(payloadSize, UINT32_MAX));
    ByteSlice payload = data.Sub(box->start + box->headerSize, m_MdatSize);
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
