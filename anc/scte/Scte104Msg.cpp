/*
 * Holds one SCTE 35 command with its descriptors and writes them as an SCTE 104
 * multiple_operation_message. An Add method sets the command and resets the timing, the Save
 * methods supply header values, descriptors and frame rate, and SetPreRollTime turns the splice
 * time into milliseconds from the insertion time. GetSerialMomData then writes header, command and
 * descriptors in that order, and may be called again after each new insertion time. The frame rate
 * must be saved before SetPreRollTime, which rounds with it.
 */
#include <vyr/anc/scte/Scte104Msg.h>

#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>
#include <vyr/foundation/time/Pcr.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint64_t TICKS_PER_SECOND = 90'000;
constexpr uint64_t TICKS_PER_TENTH = TICKS_PER_SECOND / 10;
constexpr uint64_t TICKS_PER_MS = TICKS_PER_SECOND / 1000;
/// Frame rates count the frames in this time.
constexpr uint64_t TICKS_PER_1000_SECONDS = TICKS_PER_SECOND * 1000;

// SCTE 104, opID
enum class OpId_e : uint16_t {
    InjectSectionData = 0x0100,
    SpliceRequest = 0x0101,
    SpliceNull = 0x0102,
    TimeSignal = 0x0104,
    InsertDescriptor = 0x0108,
    InsertDtmfDescriptor = 0x0109,
    InsertAvailDescriptor = 0x010A,
    InsertSegmentationDescriptor = 0x010B,
};

constexpr uint16_t MULTIPLE_OPERATION_MESSAGE = 0xFFFF;
constexpr size_t MESSAGE_SIZE_OFFSET = 2;

// SCTE 35, splice_descriptor()
constexpr std::string_view CUEI = "CUEI";
constexpr uint8_t AVAIL_DESCRIPTOR = 0x00;
constexpr uint8_t DTMF_DESCRIPTOR = 0x01;
constexpr uint8_t SEGMENTATION_DESCRIPTOR = 0x02;

// One operation on the wire: id, length of the data, data. The data is gathered in a writer of its
// own so that its length is known when the length field is written.
struct Operation_t {
    explicit Operation_t(OpId_e opId) : id(opId) {}

    void AppendTo(std::vector<unsigned char>& out) const
    {
        FieldWriter operation;
        operation.Bits(id, 16);
        operation.U16(data.GetSize());
        operation.Bytes(data.View());
        out.insert(out.end(), operation.View().begin(), operation.View().end());
    }

    OpId_e id;
    FieldWriter data;
};

// An empty result, here and in the other Translate functions, makes AddDescriptor wrap the
// descriptor instead.
std::optional<Operation_t> TranslateAvail(ByteView privateBytes)
{
    if (privateBytes.size() < sizeof(uint32_t)) // provider_avail_id
        return std::nullopt;
    Operation_t operation(OpId_e::InsertAvailDescriptor);
    operation.data.U8(1); // num_provider_avails
    operation.data.Bytes(privateBytes);
    return operation;
}

std::optional<Operation_t> TranslateDtmf(ByteView privateBytes)
{
    FieldReader reader(privateBytes);
    uint8_t const preroll = reader.U8();
    auto const dtmfCount = reader.Bits<size_t>(3);
    reader.Skip(5); // reserved
    // A count of 5 with only 4 bytes left is refused, so the operation does not announce more
    // characters than it carries.
    if (!reader.Ok() || reader.BytesLeft() < dtmfCount)
        return std::nullopt;

    Operation_t operation(OpId_e::InsertDtmfDescriptor);
    operation.data.U8(preroll);
    operation.data.U8(dtmfCount);
    operation.data.Bytes(reader.Rest());
    return operation;
}

// The defaults are what a cancelled event reports, as nothing is read after its flag. The upid is
// a view into the descriptor's bytes, so the struct must not outlive them.
struct Segmentation_t {
    uint32_t eventId = 0;
    bool cancelled = false;
    bool deliveryNotRestricted = false;
    bool webDeliveryAllowed = false;
    bool noRegionalBlackout = false;
    bool archiveAllowed = false;
    uint8_t deviceRestrictions = 0;
    uint64_t duration = 0;
    uint8_t upidType = 0;
    ByteView upid;
    uint8_t typeId = 0;
    uint8_t segmentNum = 0;
    uint8_t segmentsExpected = 0;
};

// SCTE 35, segmentation_descriptor(). SCTE 104 cannot express one that names components.
std::optional<Segmentation_t> ReadProgramSegmentation(ByteView privateBytes)
{
    FieldReader reader(privateBytes);
    Segmentation_t result;
    result.eventId = reader.U32();
    result.cancelled = reader.Flag();
    reader.Skip(7); // reserved
    if (!result.cancelled) {
        if (!reader.Flag()) // program_segmentation_flag
            return std::nullopt;
        bool const hasDuration = reader.Flag();
        result.deliveryNotRestricted = reader.Flag();
        result.webDeliveryAllowed = reader.Flag();
        result.noRegionalBlackout = reader.Flag();
        result.archiveAllowed = reader.Flag();
        result.deviceRestrictions = reader.Bits<uint8_t>(2);
        if (hasDuration)
            result.duration = reader.Bits(40);
        result.upidType = reader.U8();
        // The inner read takes the length byte, the outer one that many bytes.
        result.upid = reader.Bytes(reader.U8());
        result.typeId = reader.U8();
        result.segmentNum = reader.U8();
        result.segmentsExpected = reader.U8();
    }
    // One check covers all the reads above: a descriptor that is cut short gives no result at all.
    return reader.Ok() ? std::optional(result) : std::nullopt;
}

// SCTE 104, insert_segmentation_descriptor_request_data()
std::optional<Operation_t> TranslateSegmentation(ByteView privateBytes, uint32_t frameRate)
{
    auto const segmentation = ReadProgramSegmentation(privateBytes);
    if (!segmentation)
        return std::nullopt;
    // The duration is sent as whole seconds plus frames. With 2745000 ticks (30.5 s) and a rate of
    // 25000 that is 30 seconds and 45000 * 25000 / 90000000 = 12 frames; the half frame is cut
    // off.
    uint64_t const seconds = segmentation->duration / TICKS_PER_SECOND;
    uint64_t const frames = segmentation->duration % TICKS_PER_SECOND * frameRate / TICKS_PER_1000_SECONDS;

    Operation_t operation(OpId_e::InsertSegmentationDescriptor);
    FieldWriter& data = operation.data;
    data.U32(segmentation->eventId);
    data.U8(segmentation->cancelled);
    // A longer duration is capped at 65535 seconds, and the frame extension below is then 0 so
    // that it adds nothing to the cap.
    data.U16(std::min<uint64_t>(seconds, UINT16_MAX));
    data.U8(segmentation->upidType);
    data.U8(segmentation->upid.size());
    data.Bytes(segmentation->upid);
    data.U8(segmentation->typeId);
    data.U8(segmentation->segmentNum);
    data.U8(segmentation->segmentsExpected);
    data.U8(seconds > UINT16_MAX ? 0 : std::min<uint64_t>(frames, UINT8_MAX)); // duration_extension_frames
    data.U8(segmentation->deliveryNotRestricted);
    data.U8(segmentation->webDeliveryAllowed);
    data.U8(segmentation->noRegionalBlackout);
    data.U8(segmentation->archiveAllowed);
    data.U8(segmentation->deviceRestrictions);
    return operation;
}

std::optional<Operation_t> Translate(SpliceDescriptor const& descriptor, uint32_t frameRate)
{
    // The tags have these meanings only under this identifier; another owner may use the same
    // numbers for something else.
    if (AsText(descriptor.GetIdentifier()) != CUEI)
        return std::nullopt;
    ByteView const privateBytes(descriptor.GetDataPtr(), descriptor.GetDataLength());
    switch (descriptor.GetTag()) {
    case AVAIL_DESCRIPTOR: return TranslateAvail(privateBytes);
    case DTMF_DESCRIPTOR: return TranslateDtmf(privateBytes);
    case SEGMENTATION_DESCRIPTOR: return TranslateSegmentation(privateBytes, frameRate);
    default: return std::nullopt;
    }
}

// SCTE 104, insert_descriptor_request_data()
Operation_t Wrap(SpliceDescriptor const& descriptor)
{
    // Needs no knowledge of the tag, so a descriptor that Translate turns down can still be sent.
    Operation_t operation(OpId_e::InsertDescriptor);
    operation.data.U8(1); // descriptor_count
    operation.data.Bytes({descriptor.GetBfsPtr(), descriptor.GetBfsLength()});
    return operation;
}

} // namespace

// The Add methods call this before anything else, so that a splice time or pre-roll of an earlier
// command does not reach the new one.
void Scte104Msg::SetCommand(SpliceCommandType_e type)
{
    m_CommandType = type;
    m_SpliceTime.reset();
    m_PreRollMs = 0;
}

void Scte104Msg::AddSpliceNull()
{
    SetCommand(SPLICE_NULL);
}

Scte104Msg::InsertType_e Scte104Msg::GetInsertType(SpliceInsert const& insert)
{
    // Tested first, because a cancelled insert carries none of the flags read below.
    if (insert.GetCancelIndicator())
        return InsertType_e::Cancel;
    if (insert.GetNetworkEvent())
        return insert.GetSpliceImmediateFlag() ? InsertType_e::StartImmediate : InsertType_e::StartNormal;
    return insert.GetSpliceImmediateFlag() ? InsertType_e::EndImmediate : InsertType_e::EndNormal;
}

void Scte104Msg::AddSpliceInsert(std::shared_ptr<SpliceInsert const> const& insert, uint64_t ptsAdjustment,
                                 uint32_t dpiPidIndex)
{
    SetCommand(SPLICE_INSERT);
    m_DpiPidIndex = static_cast<uint16_t>(dpiPidIndex);
    // The break duration goes out in tenths of a second: 2700000 ticks, or 30 s, make 300. It is
    // capped at 65535 tenths, about 1.8 hours.
    uint64_t const tenths = insert->GetBreakDuration() / TICKS_PER_TENTH;
    m_Request = {
        .insertType = GetInsertType(*insert),
        .eventId = insert->GetEventId(),
        .uniqueProgramId = insert->GetUniqueProgramId(),
        .breakDuration = static_cast<uint16_t>(std::min<uint64_t>(tenths, UINT16_MAX)),
        .availNum = insert->GetAvailNum(),
        .availsExpected = insert->GetAvailsExpected(),
        .autoReturn = insert->GetAutoReturnFlag(),
    };
    if (insert->HasPtsTime())
        m_SpliceTime = AdjustPtsTime(static_cast<int64_t>(insert->GetPtsTime()), static_cast<int64_t>(ptsAdjustment));
}

void Scte104Msg::AddTimeSignal(std::shared_ptr<TimeSignal const> const& signal, int64_t ptsAdjustment)
{
    SetCommand(TIME_SIGNAL);
    if (signal->HasPtsTime())
        m_SpliceTime = AdjustPtsTime(static_cast<int64_t>(signal->GetPtsTime()), ptsAdjustment);
}

void Scte104Msg::AddSpliceSchedule(std::shared_ptr<SpliceSchedule const> const& schedule)
{
    SetCommand(SPLICE_SCHEDULE);
    // Schedule and bandwidth commands are kept as raw bytes, which AddWrappedScte35ToMomMsg sends
    // without interpreting them.
    m_WrappedCommand = schedule->GetCommandBuffer();
}

void Scte104Msg::AddBandwidthRes(std::shared_ptr<BandwidthReservation const> const& reservation)
{
    SetCommand(BANDWIDTH_RESERVATION);
    m_WrappedCommand = reservation->GetCommandBuffer();
}

void Scte104Msg::SaveMomHeaderInfo(uint8_t messageNumber, uint8_t scte35ProtocolVersion, uint16_t dpiPidIndex)
{
    m_MessageNumber = messageNumber;
    m_Scte35ProtocolVersion = scte35ProtocolVersion;
    m_DpiPidIndex = dpiPidIndex;
}

void Scte104Msg::SaveDescriptors(Descriptors const& descriptors)
{
    // Replaces any earlier list. Null and empty descriptors are left out, and one place under
    // MAX_OPERATIONS stays free for the command. num_ops relies on each stored descriptor giving
    // exactly one operation.
    m_Descriptors.clear();
    for (auto const& descriptor : descriptors) {
        if (descriptor && descriptor->GetDataLength() > 0 && m_Descriptors.size() < MAX_OPERATIONS - 1)
            m_Descriptors.push_back(descriptor);
    }
}

// Adds modulo the PTS range, with MAX_BASE as the bit mask: MAX_BASE - 591 plus 1000 wraps round
// to 408.
int64_t Scte104Msg::AdjustPtsTime(int64_t ptsTime, int64_t ptsAdjustment)
{
    return static_cast<int64_t>((static_cast<uint64_t>(ptsTime) + static_cast<uint64_t>(ptsAdjustment)) &
                                Pcr::MAX_BASE);
}

void Scte104Msg::SetPreRollTime(int64_t insertionTime)
{
    if (!m_SpliceTime)
        return;
    // The difference is taken modulo the PTS range, so a wrap between insertion and splice still
    // gives the right distance. For an insertion just after the splice it comes out close to
    // MAX_BASE, and the pre-roll ends up as 0 below.
    uint64_t ticks = (static_cast<uint64_t>(*m_SpliceTime) - static_cast<uint64_t>(insertionTime)) & Pcr::MAX_BASE;
    // Rounds down to whole frames. At a rate of 25000 a frame lasts 3600 ticks, so 360900 ticks
    // become 360000, which is 4000 ms. The upper limit on the rate keeps the divisor from being 0.
    if (m_InputFrameRate > 0 && m_InputFrameRate <= TICKS_PER_1000_SECONDS)
        ticks -= ticks % (TICKS_PER_1000_SECONDS / m_InputFrameRate);
    uint64_t const milliseconds = ticks / TICKS_PER_MS;
    // A pre-roll over 65535 ms does not fit its field and becomes 0, not the largest value.
    m_PreRollMs = milliseconds <= UINT16_MAX ? static_cast<uint16_t>(milliseconds) : 0;
}

std::vector<unsigned char> Scte104Msg::GetSerialMomData() const
{
    std::vector<unsigned char> message;
    SerializeMomMsg(message);
    return message;
}

// SCTE 104, multiple_operation_message()
void Scte104Msg::SerializeMomMsg(std::vector<unsigned char>& out) const
{
    FieldWriter header;
    header.U16(MULTIPLE_OPERATION_MESSAGE);
    header.U16(0); // messageSize, filled in below
    header.U8(0);  // protocol_version
    header.U8(0);  // AS_index
    header.U8(m_MessageNumber);
    header.U16(m_DpiPidIndex);
    header.U8(m_Scte35ProtocolVersion);
    header.U8(0);                                                            // time_type: no time stamp
    // Has to match the operations appended below: one for the command, if there is one, and one
    // for each descriptor.
    header.U8((m_CommandType == NO_COMMAND ? 0 : 1) + m_Descriptors.size()); // num_ops
    out.assign(header.View().begin(), header.View().end());

    switch (m_CommandType) {
    case SPLICE_NULL: AddSpliceNullToMomMsg(out); break;
    case SPLICE_INSERT: AddSpliceInsertToMomMsg(out); break;
    case TIME_SIGNAL: AddTimeSignalToMomMsg(out); break;
    case SPLICE_SCHEDULE:
    case BANDWIDTH_RESERVATION: AddWrappedScte35ToMomMsg(out); break;
    default: break;
    }
    AddDescriptorsToMomMsg(out);
    // Stored last, when the length is known. It counts the whole message, header included: a
    // splice null without descriptors has 12 + 4 = 16 bytes.
    StoreBe16(&out[MESSAGE_SIZE_OFFSET], out.size());
}

void Scte104Msg::AddSpliceNullToMomMsg(std::vector<unsigned char>& out) const
{
    Operation_t(OpId_e::SpliceNull).AppendTo(out);
}

// SCTE 104, splice_request_data(). A cancelled insert has no fields after its event id, so these are 0.
void Scte104Msg::AddSpliceInsertToMomMsg(std::vector<unsigned char>& out) const
{
    Operation_t operation(OpId_e::SpliceRequest);
    operation.data.Bits(m_Request.insertType, 8);
    operation.data.U32(m_Request.eventId);
    operation.data.U16(m_Request.uniqueProgramId);
    // The one field here that changes with the insertion time; the others were fixed by
    // AddSpliceInsert.
    operation.data.U16(m_PreRollMs);
    operation.data.U16(m_Request.breakDuration);
    operation.data.U8(m_Request.availNum);
    operation.data.U8(m_Request.availsExpected);
    operation.data.U8(m_Request.autoReturn);
    operation.AppendTo(out);
}

// SCTE 104, time_signal_request_data()
void Scte104Msg::AddTimeSignalToMomMsg(std::vector<unsigned char>& out) const
{
    Operation_t operation(OpId_e::TimeSignal);
    operation.data.U16(m_PreRollMs);
    operation.AppendTo(out);
}

// SCTE 104, inject_section_data_request()
void Scte104Msg::AddWrappedScte35ToMomMsg(std::vector<unsigned char>& out) const
{
    Operation_t operation(OpId_e::InjectSectionData);
    // No pre-roll is written, so the operation is the same for every insertion time.
    operation.data.U16(m_WrappedCommand.size());
    operation.data.U8(m_Scte35ProtocolVersion);
    operation.data.U8(m_CommandType);
    operation.data.Bytes(m_WrappedCommand);
    operation.AppendTo(out);
}

void Scte104Msg::AddDescriptorsToMomMsg(std::vector<unsigned char>& out) const
{
    for (auto const& descriptor : m_Descriptors)
        AddDescriptor(*descriptor, out);
}

void Scte104Msg::AddDescriptor(SpliceDescriptor const& descriptor, std::vector<unsigned char>& out) const
{
    // SaveDescriptors already keeps such descriptors out, so returning here without an operation
    // does not upset num_ops.
    if (descriptor.GetDataLength() == 0)
        return;
    if (auto const operation = Translate(descriptor, m_InputFrameRate))
        operation->AppendTo(out);
    else
        Wrap(descriptor).AppendTo(out);
}

} // namespace Vyr
