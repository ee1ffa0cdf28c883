#pragma once

#include <vyr/tsproc/file/TsFile.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

namespace Example {

/// Multiplexes one program into a file of constant bitrate.
///
/// The multiplexer is made for live output: it runs in real time, and sends what it is given at once. So units wait
/// here, in the order of their decoding times, until a clock reaches them, and that holds the feeding thread back.
class Recorder : Qen::CUncopyable {
public:
    Recorder(std::string const& path, Vyr::Program const& program, uint64_t bitrate);

    /// Keeps the unit's bytes. One without a time is dropped. A unit earlier than the last of its stream begins a new
    /// time line, which waits until the last one is out.
    void PutAu(unsigned int pid, Vyr::AccessUnit const& unit);
    /// Returns when everything is in the file. Throws when there was nothing, or it could not be written.
    void Finish();

private:
    /// Runs in real time from where it was last set.
    class Clock final : public Vyr::Stc {
    public:
        void Set(Vyr::Pcr const& time);
        Vyr::Pcr GetCurrentTime() const override;
        void SetDelay(Vyr::Pcr const&) override {}

    private:
        std::atomic<Vyr::Pcr> m_Offset{Vyr::Pcr(0)};
    };

    /// Where a unit waits: by time line, then by decoding time.
    struct Place_t {
        uint64_t line;
        Vyr::Pcr time;

        bool operator<(Place_t const& other) const
        {
            return line != other.line ? line < other.line : time.IsEarlierThan(other.time);
        }
    };

    struct Stream_t {
        uint64_t line = 0;
        Vyr::Pcr last;
    };

    /// Sends what is due, with time lines that every stream has left going first.
    void SendLagging();
    void SendEarliest();
    void SendAll();
    /// Returns when the multiplexer has written out every unit it was given.
    void WaitUntilWritten();
    void WritePacket(Vyr::TsPacket const& packet, uint64_t time);

    std::string m_Path;
    Vyr::TsFile m_File;
    Vyr::Program const m_Program;
    std::multimap<Place_t, std::pair<unsigned int, Vyr::AccessUnit>> m_Waiting;
    std::map<unsigned int, Stream_t> m_Streams; ///< By PID.
    bool m_IsStarted = false;
    std::atomic<bool> m_HasFailed = false;
    std::atomic<unsigned> m_IdlePcrCount = 0; ///< Since the last packet of a unit.
    Clock m_Clock;
    Vyr::TsTransportGenerator m_Multiplexer; ///< Last, so that its thread ends first.
};

} // namespace Example
