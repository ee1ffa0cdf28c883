/*
 * Turns the MMTP packets of services into media data for m_Bmff and a program map for listeners.
 * HandleService reads the packet header and passes the payload to HandleSignalling, whose MP
 * tables give streams and MPU times, or to HandleMpu, which forwards the pieces of an asset's
 * current MPU. Times and media arrive independently: BeginMpu looks up a time already stored, and
 * TimeCurrentMpu supplies one that comes later. SetPidIpMap has to name a service before its
 * packets are taken, since packets for an unknown key are only logged.
 */
#include <vyr/atsc3/mmtp/MmtpContainer.h>

#include "atsc3/mmtp/Digest.h"
#include "atsc3/signalling/SignallingText.h"

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldReader.h>

#include <optional>

namespace Vyr {
namespace {

constexpr unsigned int SIGNALLING_PACKET_ID = 0;
constexpr uint16_t FIRST_MPT_MESSAGE = 0x0011;
constexpr uint16_t LAST_MPT_MESSAGE = 0x0020;
constexpr uint16_t MPU_TIMESTAMP_DESCRIPTOR = 0x0001;
// Bounds the stream keys in m_MpuTimes, not the single times; a key holds up to MAX_TIMED_MPUS of
// those.
constexpr size_t MAX_MPU_TIMES = 4096;
/// The MPUs of one stream whose times are kept: more than one MPU timestamp descriptor can hold.
constexpr size_t MAX_TIMED_MPUS = 32;

enum class PayloadType_e : uint8_t { Mpu = 0, Signalling = 2, Implicit = 4 };
// MediaFragmentUnit has to stay last, as ReadMpuPiece refuses whatever number is greater.
enum class FragmentType_e : uint8_t { MpuMetadata, MovieFragmentMetadata, MediaFragmentUnit };

struct MmtpHeader_t {
    PayloadType_e type;
    bool hasExtension;
    unsigned int packetId;
    size_t size;
};

// ISO/IEC 23008-1, 9.2.2
std::optional<MmtpHeader_t> ReadMmtpHeader(ByteView packet)
{
    FieldReader reader(packet);
    MmtpHeader_t header{};
    unsigned const version = reader.Bits<unsigned>(2);
    bool const hasPacketCounter = reader.Flag();
    // Both layouts fill 16 bits before the packet id: 2+1+3+1+3+6 for version 0 and 2+1+2+1+6+4
    // for version 1.
    reader.Skip(version == 0 ? 3 : 2); // FEC_type, reserved
    header.hasExtension = reader.Flag();
    reader.Skip(version == 0 ? 3 : 6); // further flags
    header.type = reader.Bits<PayloadType_e>(version == 0 ? 6 : 4);
    header.packetId = reader.U16();
    reader.Skip(64); // timestamp, packet_sequence_number
    if (hasPacketCounter)
        reader.Skip(32);
    if (version == 1)
        reader.Skip(16); // quality of service
    // For example 12 bytes for version 0 without a packet counter, and 12 + 4 + 2 = 18 for version
    // 1 with one.
    header.size = reader.BytePosition();
    return reader.Ok() && version <= 1 ? std::optional(header) : std::nullopt;
}

// ISO/IEC 23008-1, 8.3: the size of the MMTHSample() of a timed track, once so much of it is there that it tells
size_t HintSampleSize(ByteView header)
{
    constexpr size_t LENGTH_AT = 23; // of the multiLayerInfo box
    constexpr size_t LARGE_SIZE = 1;
    // A result of 0 asks for more bytes. It cannot be mistaken for a size, since the smallest size
    // returned is 34.
    if (header.size() < LENGTH_AT + 4)
        return 0;
    // A box length of 1 says that a 64-bit size follows the box type, which moves the flags 8
    // bytes on.
    size_t const flagsAt = LoadBe32(&header[LENGTH_AT]) == LARGE_SIZE ? 39 : 31;
    if (header.size() <= flagsAt)
        return 0;
    bool const isMultilayer = header[flagsAt] & 0x80;
    // This gives 34 or 36 bytes, or 42 or 44 when the box has the 64-bit size.
    return flagsAt + 1 + (isMultilayer ? 4 : 2);
}

bool BeginsWithFtyp(ByteView data)
{
    constexpr std::array<unsigned char, 4> FTYP = {'f', 't', 'y', 'p'};
    // The box type stands behind a four-byte length, so fewer than 8 bytes cannot be judged and
    // count as no.
    return data.size() >= 8 && std::equal(FTYP.begin(), FTYP.end(), data.begin() + 4);
}

/// Reads an asset of an MP table up to its descriptors. Nothing when its form is not known, and with it its length.
std::optional<Program::Stream_t> ReadAsset(FieldReader& reader)
{
    constexpr uint8_t BY_ASSET_ID = 0;
    constexpr uint8_t IN_THIS_FLOW = 0;

    if (reader.U8() != BY_ASSET_ID) // identifier_type
        return std::nullopt;
    reader.Skip(32);                // asset_id_scheme
    reader.SkipBytes(reader.U32()); // asset_id
    std::string_view const assetType = AsText(reader.Bytes(4));
    if (reader.U8() & 0x01) {   // asset_clock_relation_flag
        reader.Skip(8);         // asset_clock_relation_id
        if (reader.U8() & 0x01) // asset_timescale_flag
            reader.Skip(32);
    }
    // Other location types have other lengths, so the reader could not find the descriptors behind
    // them. Here only a two-byte packet id follows.
    if (reader.U8() != 1 || reader.U8() != IN_THIS_FLOW) // location_count, location_type
        return std::nullopt;
    Program::Stream_t const stream{reader.U16(), FindStreamType(assetType)};
    return reader.Ok() ? std::optional(stream) : std::nullopt;
}

std::string MakeStreamKey(std::string const& serviceId, unsigned int packetId)
{
    // The slash keeps keys apart: service 1 with packet id 23 gives 1/23, service 12 with packet
    // id 3 gives 12/3.
    return serviceId + '/' + std::to_string(packetId);
}

} // namespace

// The pacer and m_Bmff call back through this pointer, so the container has to stay at one address
// while they can call.
MmtpContainer::MmtpContainer() : m_Pacer({this, &MmtpContainer::SendPackets}, "VYR-OoodPacer")
{
    m_Bmff.SubscribeOoodMode({this, &MmtpContainer::ReceiveOoodMode});
    m_Bmff.Subscribe({this, &MmtpContainer::ReceiveAccessUnit});
}

MmtpContainer::~MmtpContainer()
{
    ResetOoodMode();
}

void MmtpContainer::SetPidIpMap(Atsc3ServiceTable const& services)
{
    // The same table handed in again must change nothing: going on would reset the repeat count
    // and could call the listeners again.
    if (services == m_Services)
        return;
    // The programs of the services that stay are kept.
    std::set<unsigned int> numbers;
    for (auto const& [key, serviceId] : services)
        numbers.insert(ReadNumber(serviceId));
    std::erase_if(m_Programs, [&](auto const& program) { return !numbers.contains(program.first); });
    // A state also goes when its key now leads to another service id, because its assets and their
    // MPU records belong to the former service.
    std::erase_if(m_ServiceStates, [&](auto const& state) {
        auto const kept = services.find(state.first);
        return kept == services.end() || kept->second != state.second.serviceId;
    });
    // try_emplace leaves the states that were kept as they are; only new keys get a fresh one.
    for (auto const& [key, serviceId] : services)
        m_ServiceStates.try_emplace(key, Service_t{serviceId});
    EndPacingOfOthers(numbers);
    m_Services = services;
    m_RepeatCount = 0;
    // Comparing sizes is enough, as programs of services no longer in the table were erased above.
    // If some are still to come, InsertProgramMap publishes later.
    m_IsPublished = !m_Services.empty() && m_Programs.size() == m_Services.size();
    if (m_IsPublished)
        m_ProgramMapListeners(m_Programs);
}

MmtpContainer::Service_t* MmtpContainer::FindService(std::string const& key)
{
    auto const service = m_ServiceStates.find(key);
    return service != m_ServiceStates.end() ? &service->second : nullptr;
}

void MmtpContainer::HandleService(std::string const& key, std::string const& shortServiceName,
                                  UdpDatagram const& datagram)
{
    if (Service_t* const service = FindService(key))
        HandleService(*service, shortServiceName, datagram);
    else
        m_DestinationLog.Print("unexpected destination IP exists here.");
}

void MmtpContainer::HandleService(Service_t& service, std::string const& shortServiceName, UdpDatagram const& datagram)
{
    ByteSlice payload = datagram.GetPayload();
    auto const header = ReadMmtpHeader(payload);
    if (!header)
        return;
    payload.Skip(header->size);

    // The order counts: an MPU on the signalling packet id is logged and dropped before the
    // general MPU branch could take it. A packet with a header extension matches neither handler,
    // since header->size does not include the extension.
    if (header->type == PayloadType_e::Implicit)
        m_ImplicitTypeLog.Print("MMT payload type must be explicit.");
    else if (header->type == PayloadType_e::Mpu && header->packetId == SIGNALLING_PACKET_ID)
        m_SignallingMpuLog.Print("MPU should not exist here.");
    else if (header->type == PayloadType_e::Mpu && !header->hasExtension)
        HandleMpu(service, header->packetId, payload);
    else if (header->type == PayloadType_e::Signalling && !header->hasExtension)
        HandleSignalling(service, shortServiceName, header->packetId, payload);
}

// ISO/IEC 23008-1, 9.3.4 and 10.3.4
void MmtpContainer::HandleSignalling(Service_t& service, std::string const& shortServiceName, unsigned int packetId,
                                     ByteSlice const& payload)
{
    std::string const& serviceId = service.serviceId;
    FieldReader reader(payload);
    reader.Skip(7); // f_i, reserved, H
    bool const isAggregated = reader.Flag();
    reader.Skip(8); // frag_counter
    uint16_t const messageId = reader.U16();
    reader.Skip(8); // version
    size_t const length = reader.U16();
    if (!reader.Ok() || messageId < FIRST_MPT_MESSAGE || messageId > LAST_MPT_MESSAGE)
        return;

    ByteSlice const table = payload.Sub(reader.BytePosition(), length);
    if (packetId == SIGNALLING_PACKET_ID) {
        // Until the map is published, repeated tables are parsed too, because InsertProgramMap
        // counts them to decide when to stop waiting. Afterwards only a program not yet in the map
        // is of interest.
        if (!m_IsPublished || !m_Programs.contains(ReadNumber(serviceId)))
            InsertProgramMap(serviceId, shortServiceName, ParseMpTable(table, {}));
    } else if (!isAggregated) {
        std::string const key = MakeStreamKey(serviceId, packetId);
        // Stores the times under the key first; TimeCurrentMpu then finds them there.
        ParseMpTable(table, key);
        TimeCurrentMpu(service, packetId, key);
    }
}

void MmtpContainer::TimeCurrentMpu(Service_t& service, unsigned int packetId, std::string const& key)
{
    Asset_t& asset = AssetOf(service, packetId);
    // A time once given to the current MPU stays. Only 0, which stands for going on from the MPU
    // before, and TIME_TO_COME are replaced.
    if (!asset.current || (asset.currentTime != BmffContainer::TIME_TO_COME && asset.currentTime != 0))
        return;
    // staleTime belongs to an earlier MPU with the same number. While the table still tells that
    // time, it speaks of the earlier one and not of this.
    if (uint64_t const time = FindMpuTime(key, *asset.current); time != 0 && time != asset.staleTime) {
        asset.currentTime = time;
        asset.lastTimed = asset.current;
        // Find succeeds here: current is the number that BeginMpu remembered last, and its record
        // is overwritten only when further MPUs begin.
        asset.Find(*asset.current)->time = time;
        m_Bmff.SetSegmentTime(service.serviceId, packetId, time);
    }
}

MmtpContainer::Asset_t& MmtpContainer::AssetOf(Service_t& service, unsigned int packetId)
{
    auto const found = std::ranges::find(service.assets, packetId, &std::pair<unsigned int, Asset_t>::first);
    if (found != service.assets.end())
        return found->second;
    // A later call with a new packet id may clear the list, so the returned reference must not be
    // kept beyond the handling of one packet.
    if (service.assets.size() >= MAX_ASSETS) // those that matter come again
        service.assets.clear();
    return service.assets.emplace_back(packetId, Asset_t{}).second;
}

// One MPU payload taken apart. The whole payload is kept beside the data because TakesPiece
// digests it, header included, and holds it to be read again by ReadMpuPiece.
struct MmtpContainer::MpuPiece_t {
    FragmentType_e type;
    bool isTimed;
    unsigned fragmentation;
    uint8_t fragmentCounter;
    uint32_t sequenceNumber;
    /// Of a timed media fragment unit, from 0, and the offset in it; of one that is not timed, its item.
    uint32_t sample = 0;
    uint32_t offset = 0;
    uint32_t itemId = 0;
    /// The metadata, or the media data behind the data unit header, and the whole payload.
    ByteSlice data;
    ByteSlice payload;

    bool IsMetadata() const { return type != FragmentType_e::MediaFragmentUnit; }
    // Only the start of the metadata begins an MPU. A middle or last fragment (2 or 3) does not,
    // nor does metadata that starts with another box.
    bool BeginsMpu() const
    {
        constexpr unsigned FIRST_FRAGMENT = 1; // or 0, the whole
        return type == FragmentType_e::MpuMetadata && fragmentation <= FIRST_FRAGMENT && BeginsWithFtyp(data);
    }

    // Landmarks are the pieces whose content tells two MPUs with the same number apart. The value
    // also serves as index into Mpu_t::landmarks, which TakesPiece does not touch for None.
    Landmark_e GetLandmark() const
    {
        if (BeginsMpu())
            return Landmark_e::MpuMetadata;
        if (type == FragmentType_e::MovieFragmentMetadata && fragmentation <= 1)
            return Landmark_e::MovieFragment;
        if (type == FragmentType_e::MediaFragmentUnit && isTimed && sample == 0 && offset == 0)
            return Landmark_e::FirstSample;
        return Landmark_e::None;
    }
};

// ISO/IEC 23008-1, 9.3.2: the MPU payload header, and the data unit header of a media fragment unit
std::optional<MmtpContainer::MpuPiece_t> MmtpContainer::ReadMpuPiece(ByteSlice const& payload)
{
    // The length counts what follows it, which includes one byte of flags, one of fragment counter
    // and four of sequence number. A length of 106 thus leaves 100 bytes of metadata.
    constexpr size_t HEADER_AFTER_LENGTH = 6;

    FieldReader reader(payload);
    size_t const length = reader.U16();
    MmtpContainer::MpuPiece_t piece{};
    piece.payload = payload;
    piece.type = reader.Bits<FragmentType_e>(4);
    piece.isTimed = reader.Flag();
    piece.fragmentation = reader.Bits<unsigned>(2);
    bool const isAggregated = reader.Flag();
    piece.fragmentCounter = reader.U8();
    piece.sequenceNumber = reader.U32();
    if (!reader.Ok() || isAggregated || piece.type > FragmentType_e::MediaFragmentUnit)
        return std::nullopt;

    if (piece.IsMetadata()) {
        // The first test keeps the subtraction from wrapping round to a huge size.
        if (length < HEADER_AFTER_LENGTH || length - HEADER_AFTER_LENGTH > reader.BytesLeft())
            return std::nullopt;
        piece.data = payload.Sub(reader.BytePosition(), length - HEADER_AFTER_LENGTH);
        return piece;
    }
    if (piece.isTimed) {
        reader.Skip(32); // movie_fragment_sequence_number
        // Samples are numbered from 1 in the header. A 0 there wraps to the greatest number and so
        // is not taken for the first sample.
        piece.sample = reader.U32() - 1;
        piece.offset = reader.U32();
        reader.Skip(16); // priority, dependency_counter
    } else {
        piece.itemId = reader.U32();
    }
    // Media data runs to the end of the payload; the length field is not consulted for it.
    piece.data = payload.Sub(reader.BytePosition());
    return reader.Ok() ? std::optional(piece) : std::nullopt;
}

MmtpContainer::Mpu_t* MmtpContainer::Asset_t::Find(uint32_t sequenceNumber)
{
    // A reused number may stand in the ring twice; begun grows with each MPU, so the greater one
    // is the later. Slots from recentCount on are unused and must not match.
    Mpu_t* latest = nullptr;
    for (size_t i = 0; i < recentCount; ++i)
        if (recent[i].sequenceNumber == sequenceNumber && (!latest || recent[i].begun > latest->begun))
            latest = &recent[i];
    return latest;
}

bool MmtpContainer::Asset_t::HasCarried(uint32_t sequenceNumber, Landmark_e landmark, uint64_t digest) const
{
    auto const slot = static_cast<size_t>(landmark);
    // Looks at the older records with this number too, so that a late copy from the MPU before is
    // not taken for the start of a new one.
    return std::any_of(recent.begin(), recent.begin() + static_cast<ptrdiff_t>(recentCount), [&](Mpu_t const& mpu) {
        return mpu.sequenceNumber == sequenceNumber && mpu.landmarks[slot] == digest;
    });
}

/// An MPU that reuses a number keeps the record of the one before, so that copies of both are known.
MmtpContainer::Mpu_t& MmtpContainer::Asset_t::Remember(uint32_t sequenceNumber)
{
    // The ring overwrites its oldest record. A pointer that Find returned earlier may therefore
    // mean another MPU after this call.
    Mpu_t& mpu = recent[nextSlot];
    nextSlot = (nextSlot + 1) % recent.size();
    recentCount = std::min(recentCount + 1, recent.size());
    return mpu = {.sequenceNumber = sequenceNumber, .begun = ++begunCount};
}

bool MmtpContainer::Asset_t::TakeMetadata(MpuPiece_t const& piece)
{
    // The digest covers the fragment counter and sequence number as well, so two fragments with
    // equal data but different counters both count as new.
    uint64_t const digest = Digest(piece.payload.Sub(2)); // all but the length
    if (std::ranges::find(metadataTaken, digest) != metadataTaken.end())
        return false;
    // Beyond the limit new pieces are still taken, but their copies are no longer recognised.
    if (metadataTaken.size() < MAX_METADATA_PIECES)
        metadataTaken.push_back(digest);
    return true;
}

MmtpContainer::HintHeader_t* MmtpContainer::Asset_t::HintOf(uint32_t sample, size_t offset)
{
    auto const found = std::ranges::find(hints, sample, &HintHeader_t::sample);
    if (found != hints.end())
        return &*found;
    // Without the start of a sample its hint header cannot be measured, so later pieces have no
    // known place and are refused.
    if (offset != 0)
        return nullptr;
    // The oldest entry is reused and wholly reset, collected bytes included.
    HintHeader_t& hint = hints[nextHint];
    nextHint = (nextHint + 1) % hints.size();
    return &(hint = {.sample = sample});
}

void MmtpContainer::HandleMpu(Service_t& service, unsigned int packetId, ByteSlice const& payload)
{
    auto const piece = ReadMpuPiece(payload);
    if (!piece)
        return;
    Asset_t& asset = AssetOf(service, packetId);
    // Must come before the handlers: it may begin a new MPU, and they read the time and the hints
    // that BeginMpu sets.
    if (!TakesPiece(asset, service.serviceId, packetId, *piece))
        return;
    if (piece->IsMetadata())
        HandleMetadata(asset, service.serviceId, packetId, *piece);
    else
        HandleMediaFragment(asset, service.serviceId, packetId, *piece);
}

// Pieces go to the MPU whose metadata began last. Those of the MPUs before it come late and are dropped alone, as are
// those of an MPU whose metadata was lost, and copies. A number that was seen before begins an MPU only when what its
// landmarks carry differs from what they carried then: a sender that restarts or loops its numbering.
bool MmtpContainer::TakesPiece(Asset_t& asset, std::string const& serviceId, unsigned int packetId,
                               MpuPiece_t const& piece)
{
    uint32_t const number = piece.sequenceNumber;
    Mpu_t* const known = asset.Find(number);
    if (!known) {
        if (piece.BeginsMpu()) {
            BeginMpu(asset, serviceId, packetId, number);
            // Goes only one level deeper, as BeginMpu has remembered the number and Find now
            // succeeds.
            return TakesPiece(asset, serviceId, packetId, piece);
        }
        // The exchange limits the log to one line for consecutive pieces of the same lost MPU.
        if (std::exchange(asset.lastLost, number) != number)
            asset.lostMetadataLog->Print("Program %s packet id %u: Drop MPU %u, whose metadata was lost.",
                                         serviceId.c_str(), packetId, number);
        return false;
    }

    Landmark_e const landmark = piece.GetLandmark();
    auto const slot = static_cast<size_t>(landmark);
    // A landmark of 0 has not been seen in this MPU yet, so there is nothing to differ from and
    // the piece simply fills it in below.
    bool const isNew = landmark != Landmark_e::None && known->landmarks[slot] != 0 &&
                       !asset.HasCarried(number, landmark, Digest(piece.data));
    // New metadata is enough to begin an MPU. Another landmark needs held metadata, without which
    // the new MPU would have no beginning. Say a sender loops MPU 7 with the same metadata but
    // another movie fragment: the metadata passes for a copy and is held, the movie fragment
    // differs, and so MPU 7 begins anew with the held metadata followed by the movie fragment.
    if (isNew && (landmark == Landmark_e::MpuMetadata || !known->held.empty())) {
        // What was held, if anything, began a new MPU with this number.
        std::vector<ByteSlice> const held =
            landmark == Landmark_e::MpuMetadata ? std::vector<ByteSlice>() : known->held;
        // The held pieces were copied out above because BeginMpu empties the held list of every
        // record and may overwrite known itself.
        BeginMpu(asset, serviceId, packetId, number);
        for (ByteSlice const& payload : held)
            if (auto const again = ReadMpuPiece(payload); again && TakesPiece(asset, serviceId, packetId, *again))
                HandleMetadata(asset, serviceId, packetId, *again);
        return TakesPiece(asset, serviceId, packetId, piece);
    }
    // TakeMetadata is asked last because it records the piece as taken, which must not happen for
    // pieces of an MPU that is not current.
    bool const isCopy = asset.current != number || (piece.IsMetadata() && !asset.TakeMetadata(piece));
    if (isCopy) {
        // The start of the metadata opens the held list afresh; later metadata joins only a list
        // that has been opened. The pieces are cloned since they are kept beyond this call.
        if (landmark == Landmark_e::MpuMetadata)
            known->held.assign(1, piece.payload.Clone());
        else if (!known->held.empty() && piece.IsMetadata() && known->held.size() < Asset_t::MAX_HELD_PIECES)
            known->held.push_back(piece.payload.Clone());
        return false;
    }
    // Only the first content is recorded, and it stays the measure for later pieces with this
    // number.
    if (landmark != Landmark_e::None && known->landmarks[slot] == 0)
        known->landmarks[slot] = Digest(piece.data);
    return true;
}

void MmtpContainer::HandleMetadata(Asset_t& asset, std::string const& serviceId, unsigned int packetId,
                                   MpuPiece_t const& piece)
{
    // An MPU that goes on from the one before has no time of its own.
    bool const hasTime = asset.currentTime != 0 && asset.currentTime != BmffContainer::TIME_TO_COME;
    // A time of 0 tells m_Bmff to go on from the segment before. Otherwise the data goes in as
    // TIME_TO_COME, even when the time is known, and the call below then supplies it.
    m_Bmff.HandleMediaData(serviceId, packetId, piece.data,
                           asset.currentTime == 0 ? BmffContainer::TIME_FOLLOWS : BmffContainer::TIME_TO_COME, {}, {},
                           false, false, {}, &asset.stream);
    if (piece.BeginsMpu() && hasTime)
        m_Bmff.SetSegmentTime(serviceId, packetId, asset.currentTime);
}

void MmtpContainer::HandleMediaFragment(Asset_t& asset, std::string const& serviceId, unsigned int packetId,
                                        MpuPiece_t const& piece)
{
    if (!piece.isTimed) {
        ByteSlice data = piece.data;
        if (piece.itemId == 0) { // behind a hint sample header
            size_t const hintSize = HintSampleSize(data);
            // The hint header must lie wholly within this piece, as nothing is collected across
            // pieces for media that is not timed.
            if (hintSize == 0 || hintSize > data.size())
                return;
            data = data.Sub(hintSize);
        }
        m_Bmff.HandleMediaData(serviceId, packetId, data, 0, {}, {}, false, true, {}, &asset.stream);
        return;
    }
    // The offset counts the hint sample header, which the first pieces of a sample hold.
    HintHeader_t* const hint = asset.HintOf(piece.sample, piece.offset);
    if (!hint)
        return;
    if (auto const media = AfterHintSample(*hint, piece.offset, piece.data)) {
        // The offset is the one in the sample itself, with the hint header already taken off.
        BmffContainer::MediaPlacement_t const placement{
            .kind = BmffContainer::MediaPlacement_t::Kind_e::InSample, .offset = media->first, .sample = piece.sample};
        m_Bmff.HandleMediaData(serviceId, packetId, media->second, 0, {}, {}, false, true, placement, &asset.stream);
    }
}

std::optional<std::pair<size_t, ByteSlice>> MmtpContainer::AfterHintSample(HintHeader_t& hint, size_t offset,
                                                                           ByteSlice const& data)
{
    // The header may be spread over several pieces, so its bytes are gathered until they tell its
    // size. With a size of 34, a piece of 1000 bytes at offset 0 gives 966 bytes of media at
    // offset 0, and the next piece, at offset 1000, gives media at offset 966.
    if (hint.size == 0) {
        // A gap before this piece would leave unset bytes in the header.
        if (offset > hint.collected)
            return std::nullopt;
        size_t const end = std::min(offset + data.size(), hint.bytes.size());
        // Copies only what lies beyond the bytes already collected, so a piece that overlaps them
        // is harmless.
        if (end > hint.collected)
            std::copy(data.begin() + (hint.collected - offset), data.begin() + (end - offset),
                      hint.bytes.begin() + hint.collected);
        hint.collected = std::max(hint.collected, end);
        hint.size = HintSampleSize(ByteView(hint.bytes).first(hint.collected));
        if (hint.size == 0)
            return std::nullopt;
    }
    // The piece ends within the header and holds no media. Past this point skipped is less than
    // the size of the data.
    if (offset + data.size() <= hint.size)
        return std::nullopt;
    size_t const skipped = hint.size > offset ? hint.size - offset : 0;
    return std::pair(offset + skipped - hint.size, data.Sub(skipped));
}

/// An MPU that no table has timed goes on from the one before, if that one's time is known; otherwise its samples wait
/// for a table.
void MmtpContainer::BeginMpu(Asset_t& asset, std::string const& serviceId, unsigned int packetId,
                             uint32_t sequenceNumber)
{
    // Has to come before Remember, whose new record has the same number and would be found
    // instead.
    Mpu_t const* const before = asset.Find(sequenceNumber);
    asset.staleTime = before ? before->time : 0;
    Mpu_t& mpu = asset.Remember(sequenceNumber);
    asset.current = sequenceNumber;
    asset.metadataTaken.clear();
    for (Mpu_t& mpu : asset.recent)
        mpu.held.clear();
    asset.hints = {};
    asset.currentTime = FindMpuTime(MakeStreamKey(serviceId, packetId), sequenceNumber);
    // Also true when neither time is known, which leaves 0 in place.
    if (asset.currentTime == asset.staleTime) // the table has not yet timed this MPU
        asset.currentTime = 0;
    mpu.time = asset.currentTime;
    // If MPU 7 was timed, an untimed MPU 8 keeps 0 and follows it; if MPU 7 was lost, MPU 8 waits
    // for a table. For number 0 the subtraction wraps to the greatest number, just as the
    // numbering does.
    if (asset.currentTime == 0 && asset.lastTimed != sequenceNumber - 1)
        asset.currentTime = BmffContainer::TIME_TO_COME;
    // An MPU that follows counts as timed too, so that 9 can follow 8 as 8 followed 7.
    if (asset.currentTime != BmffContainer::TIME_TO_COME)
        asset.lastTimed = sequenceNumber;
}

// ISO/IEC 23008-1, 10.3.9
std::vector<Program::Stream_t> MmtpContainer::ParseMpTable(ByteSlice const& table, std::string const& key)
{
    constexpr uint8_t FIRST_SUBSET = 0x11;
    constexpr uint8_t COMPLETE_TABLE = 0x20;

    FieldReader reader(table);
    uint8_t const tableId = reader.U8();
    reader.Skip(32); // version, length, MP_table_mode
    // In the other subsets the asset count comes directly after the fields skipped above.
    if (tableId == FIRST_SUBSET || tableId == COMPLETE_TABLE) {
        reader.SkipBytes(reader.U8());  // MMT_package_id
        reader.SkipBytes(reader.U16()); // MP_table_descriptors
    }

    std::vector<Program::Stream_t> streams;
    for (unsigned count = reader.U8(); count > 0; --count) {
        auto const stream = ReadAsset(reader);
        // The end of an unreadable asset is unknown, so the rest of the table is given up and the
        // streams read so far are returned.
        if (!stream)
            break;
        streams.push_back(*stream);
        // The descriptors are cut off as one block, so the next asset is found however much of
        // them ReadMpuTime reads.
        ReadMpuTime(reader.Sub(reader.U16()), key);
    }
    return streams;
}

// ISO/IEC 23008-1, 10.5.2: the presentation times of MPUs by their sequence numbers
void MmtpContainer::ReadMpuTime(FieldReader descriptors, std::string const& key)
{
    constexpr size_t ENTRY_SIZE = 12;

    uint16_t const tag = descriptors.U16();
    FieldReader entries = descriptors.Sub(descriptors.U8());
    if (!entries.Ok() || tag != MPU_TIMESTAMP_DESCRIPTOR)
        return;
    if (m_MpuTimes.size() >= MAX_MPU_TIMES && !m_MpuTimes.contains(key)) // those that matter come again
        m_MpuTimes.clear();
    auto& times = m_MpuTimes[key];
    // A remainder too short for an entry is ignored: 30 bytes give two entries.
    for (size_t count = entries.BytesLeft() / ENTRY_SIZE; count > 0; --count) {
        uint32_t const sequenceNumber = entries.U32();
        uint64_t const time = entries.U64(); // mpu_presentation_time, an NTP timestamp
        auto const known = std::ranges::find(times, sequenceNumber, &std::pair<uint32_t, uint64_t>::first);
        if (known != times.end()) {
            // A repeated table corrects the time in place, which keeps the list free of duplicates
            // and spares the older entries from being pushed out.
            known->second = time;
            continue;
        }
        if (times.size() >= MAX_TIMED_MPUS)
            times.pop_front();
        times.emplace_back(sequenceNumber, time);
    }
}

uint64_t MmtpContainer::FindMpuTime(std::string const& key, uint32_t sequenceNumber) const
{
    auto const times = m_MpuTimes.find(key);
    // 0 stands for no time, here and wherever the result is compared.
    if (times == m_MpuTimes.end())
        return 0;
    auto const time = std::ranges::find(times->second, sequenceNumber, &std::pair<uint32_t, uint64_t>::first);
    return time != times->second.end() ? time->second : 0;
}

void MmtpContainer::InsertProgramMap(std::string const& serviceId, std::string const& shortServiceName,
                                     std::vector<Program::Stream_t> const& streams)
{
    Program program{
        .m_ProgramNumber = ReadNumber(serviceId), .m_PmtReceived = PROGRAM_SOURCE, .m_ServiceName = shortServiceName};
    std::ranges::copy_if(streams, std::back_inserter(program.m_Streams),
                         [](auto const& stream) { return stream.m_Type != Program::StreamType_e::Unknown; });
    // try_emplace keeps a program that is already known. One without a usable stream is neither
    // added nor counted as a repeat, so a later table can still bring it in.
    bool const isAdded = !program.m_Streams.empty() && m_Programs.try_emplace(program.m_ProgramNumber, program).second;
    if (!program.m_Streams.empty() && !isAdded)
        ++m_RepeatCount;
    if (m_IsPublished && !isAdded) // a published map changes only by a service described late
        return;

    // Repeats show that the tables have come round again. With three services of which one yields
    // no usable stream, the sizes never match, and the other two are published after MAX_REPEATS
    // repeats.
    m_IsPublished = m_Programs.size() == m_Services.size() || m_RepeatCount >= MAX_REPEATS;
    if (m_IsPublished)
        m_ProgramMapListeners(m_Programs);
}

Program::StreamType_e MmtpContainer::TranslateCodec(std::string const& assetType)
{
    return FindStreamType(assetType);
}

void MmtpContainer::SubscribeProgramMap(MediaContainer::ProgramMapListener const& listener)
{
    m_ProgramMapListeners.Subscribe(listener);
    // The new listener gets the present map at once, even if it is empty or not yet published, and
    // need not wait for the next change.
    listener(m_Programs);
}

void MmtpContainer::UnsubscribeProgramMap(MediaContainer::ProgramMapListener const& listener)
{
    m_ProgramMapListeners.Unsubscribe(listener);
}

} // namespace Vyr
