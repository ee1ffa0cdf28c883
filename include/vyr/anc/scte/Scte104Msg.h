#pragma once

#include <vyr/Export.h>
#include <vyr/anc/scte/SpliceCommands.h>
#include <vyr/anc/scte/SpliceDescriptor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Vyr {

/// What one SCTE 35 section says, as an SCTE 104 multiple_operation_message: one command, then its descriptors.
///
/// Fill it once, and serialize it for as many insertion times as needed. It holds on to the bytes that it was filled
/// from. Times are in 90 kHz ticks. Not thread-safe.
class VYR_API Scte104Msg {
public:
    using Descriptors = std::vector<std::shared_ptr<SpliceDescriptor const>>;

    static constexpr uint32_t NO_COMMAND = 255;
    /// The command and its descriptors together.
    static constexpr size_t MAX_OPERATIONS = 20;

    /// Each sets the command; a later one replaces it.
    void AddSpliceNull();
    void AddSpliceInsert(std::shared_ptr<SpliceInsert const> const& insert, uint64_t ptsAdjustment,
                         uint32_t dpiPidIndex);
    void AddTimeSignal(std::shared_ptr<TimeSignal const> const& signal, int64_t ptsAdjustment);
    void AddSpliceSchedule(std::shared_ptr<SpliceSchedule const> const& schedule);
    void AddBandwidthRes(std::shared_ptr<BandwidthReservation const> const& reservation);

    void SaveMomHeaderInfo(uint8_t messageNumber, uint8_t scte35ProtocolVersion, uint16_t dpiPidIndex);
    /// Those without private bytes are left out, as are those beyond MAX_OPERATIONS.
    void SaveDescriptors(Descriptors const& descriptors);
    /// In frames per 1000 seconds; 0 when it is not known.
    void SaveInputFrameRate(uint32_t frameRate) { m_InputFrameRate = frameRate; }

    /// Kept for the host; the message does not depend on them.
    void SetScte35PtsTime(int64_t ptsTime) { m_Scte35PtsTime = ptsTime; }
    void SetScte35PtsAdjust(int64_t ptsAdjustment) { m_Scte35PtsAdjust = ptsAdjustment; }
    int64_t GetScte35PtsTime() const { return m_Scte35PtsTime; }
    int64_t GetScte35PtsAdjust() const { return m_Scte35PtsAdjust; }

    /// A SpliceCommandType_e, or NO_COMMAND.
    uint32_t GetSliceCommandType() const { return m_CommandType; }

    /// The pre-roll becomes the whole frames from this time to the splice: 0 without a splice time, or when that has
    /// passed or lies 65.536 s or more ahead.
    void SetPreRollTime(int64_t insertionTime);
    /// The sum, modulo 2^33.
    static int64_t AdjustPtsTime(int64_t ptsTime, int64_t ptsAdjustment);

    std::vector<unsigned char> GetSerialMomData() const;
    /// Replaces the contents of `out` with the whole message.
    void SerializeMomMsg(std::vector<unsigned char>& out) const;

    /// Each appends its operations to `out`.
    void AddSpliceNullToMomMsg(std::vector<unsigned char>& out) const;
    void AddSpliceInsertToMomMsg(std::vector<unsigned char>& out) const;
    void AddTimeSignalToMomMsg(std::vector<unsigned char>& out) const;
    void AddWrappedScte35ToMomMsg(std::vector<unsigned char>& out) const;
    void AddDescriptorsToMomMsg(std::vector<unsigned char>& out) const;
    /// A descriptor that has no operation of its own, or is too short for its fields, goes out as it is.
    void AddDescriptor(SpliceDescriptor const& descriptor, std::vector<unsigned char>& out) const;

private:
    enum class InsertType_e : uint8_t { None, StartNormal, StartImmediate, EndNormal, EndImmediate, Cancel };

    struct SpliceRequest_t {
        InsertType_e insertType = InsertType_e::None;
        uint32_t eventId = 0;
        uint16_t uniqueProgramId = 0;
        uint16_t breakDuration = 0; ///< in tenths of a second
        uint8_t availNum = 0;
        uint8_t availsExpected = 0;
        bool autoReturn = false;
    };

    static InsertType_e GetInsertType(SpliceInsert const& insert);
    void SetCommand(SpliceCommandType_e type);

    uint8_t m_MessageNumber = 0;
    uint16_t m_DpiPidIndex = 0;
    uint8_t m_Scte35ProtocolVersion = 0;
    uint32_t m_CommandType = NO_COMMAND;
    SpliceRequest_t m_Request;
    ByteSlice m_WrappedCommand;
    std::optional<int64_t> m_SpliceTime;
    uint16_t m_PreRollMs = 0;
    Descriptors m_Descriptors;
    uint32_t m_InputFrameRate = 0;
    int64_t m_Scte35PtsTime = 0;
    int64_t m_Scte35PtsAdjust = 0;
};

} // namespace Vyr
