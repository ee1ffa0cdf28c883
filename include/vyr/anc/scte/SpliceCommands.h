#pragma once

#include <qen/SharedPtr.h>
#include <vyr/Export.h>
#include <vyr/anc/scte/SpliceView.h>

#include <cstdint>

// The commands of SCTE 35, each over the bytes that SpliceInfoSection::GetCommandBuffer gives. GetCommandBuffer of a
// command is as long as its fields say.

namespace Vyr {

/// The values of splice_command_type.
enum SpliceCommandType_e : uint8_t {
    SPLICE_NULL = 0x00,
    SPLICE_SCHEDULE = 0x04,
    SPLICE_INSERT = 0x05,
    TIME_SIGNAL = 0x06,
    BANDWIDTH_RESERVATION = 0x07,
};

/// The layout of splice_time().
struct VYR_API SpliceTime_t {
    ByteView bytes;
    void Format(std::ostream& stream, bool printName, size_t indent) const;
};

/// The layout of break_duration().
struct VYR_API BreakDuration_t {
    ByteView bytes;
    void Format(std::ostream& stream, bool printName, size_t indent) const;
};

class VYR_API SpliceNull : public SpliceView {
public:
    struct VYR_API SpliceNull_t {
        ByteView bytes;
        void Format(std::ostream& stream, bool printName, size_t indent) const;
    };

    using SpliceView::SpliceView;

    ByteSlice GetCommandBuffer() const { return GetData().Sub(0, 0); }
    void Format(std::ostream& stream) const override;
};

class VYR_API BandwidthReservation : public SpliceView {
public:
    struct VYR_API BandwidthReservation_t {
        ByteView bytes;
        void Format(std::ostream& stream, bool printName, size_t indent) const;
    };

    using SpliceView::SpliceView;

    ByteSlice GetCommandBuffer() const { return GetData().Sub(0, 0); }
    void Format(std::ostream& stream) const override;
};

class VYR_API TimeSignal : public SpliceView {
public:
    struct VYR_API TimeSignal_t {
        ByteView bytes;
        void Format(std::ostream& stream, bool printName, size_t indent) const;
    };

    using SpliceView::SpliceView;

    /// Tells a pts_time of 0 from none.
    bool HasPtsTime() const;
    uint64_t GetPtsTime() const;
    ByteSlice GetCommandBuffer() const;
    void Format(std::ostream& stream) const override;
};

struct SpliceEventFields_t;

/// What a splice_insert and an event of a splice_schedule have in common. The times of single components are stepped
/// over.
class VYR_API SpliceEvent : public SpliceView {
public:
    using SpliceView::SpliceView;

    uint32_t GetEventId() const;
    /// The top 4 bits of the event id.
    uint8_t GetEventSource() const;
    /// The low 28 bits of the event id.
    uint32_t GetEventNumber() const;
    bool GetCancelIndicator() const;
    /// out_of_network_indicator
    bool GetNetworkEvent() const;
    bool GetProgramSpliceFlag() const;
    bool GetDurationFlag() const;
    bool GetAutoReturnFlag() const;
    uint64_t GetBreakDuration() const;
    uint16_t GetUniqueProgramId() const;
    uint8_t GetAvailNum() const;
    uint8_t GetAvailsExpected() const;

private:
    virtual SpliceEventFields_t Read() const = 0;
};

class VYR_API SpliceInsert : public SpliceEvent {
public:
    struct VYR_API SpliceInsert_t {
        ByteView bytes;
        void Format(std::ostream& stream, bool printName, size_t indent) const;
    };

    using SpliceEvent::SpliceEvent;

    bool GetSpliceImmediateFlag() const;
    /// Tells a pts_time of 0 from none. Only a program splice that is not immediate has one.
    bool HasPtsTime() const;
    uint64_t GetPtsTime() const;
    ByteSlice GetCommandBuffer() const;
    void Format(std::ostream& stream) const override;

private:
    SpliceEventFields_t Read() const override;
};

class VYR_API SpliceSchedule : public SpliceView {
public:
    struct VYR_API SpliceSchedule_t {
        ByteView bytes;
        void Format(std::ostream& stream, bool printName, size_t indent) const;
    };

    class VYR_API Event : public SpliceEvent {
    public:
        struct VYR_API SpliceScheduleEvent_t {
            ByteView bytes;
            void Format(std::ostream& stream, bool printName, size_t indent) const;
        };

        using SpliceEvent::SpliceEvent;

        uint32_t GetUtcSpliceTime() const;
        ByteSlice GetBuffer() const;
        void Format(std::ostream& stream) const override;

    private:
        SpliceEventFields_t Read() const override;
    };

    using SpliceView::SpliceView;

    uint8_t GetEventCount() const;
    /// Empty for an index beyond the count, and for an event that is cut off.
    Qen::CSharedPtr<Event> GetEvent(uint8_t index) const;
    ByteSlice GetCommandBuffer() const;
    void Format(std::ostream& stream) const override;
};

} // namespace Vyr
