#pragma once

#include "Pcap.h"

#include <qen/Thread.h>
#include <vyr/net/frame/NetFile.h>

#include <atomic>

namespace Vyr {

/// One pass over the records of a pcap or pcapng file.
class PcapCursor {
public:
    /// False unless it is a capture of Ethernet frames.
    bool Open(std::string const& path);
    /// Moves on to the next record; false when there is none.
    bool Next();

    /// Of the current record, which lasts until Next.
    ByteView GetBytes() const { return {m_Bytes, m_Header->caplen}; }
    uint64_t GetTimestamp() const { return GetCaptureTime(*m_Header); }
    /// Since the first record. One that is out of order has the time of its predecessor.
    uint64_t GetTime() const { return m_LatestTimestamp - m_FirstTimestamp; }
    unsigned int GetPercentRead() const;

private:
    PcapHandle m_Handle;
    uint64_t m_FileSize = 0;
    pcap_pkthdr* m_Header = nullptr;
    unsigned char const* m_Bytes = nullptr;
    uint64_t m_FirstTimestamp = 0;
    uint64_t m_LatestTimestamp = 0;
};

class PcapFile final : public NetFile {
public:
    bool Open(std::string const& path, bool parse, uint64_t startTime) override;
    unsigned int GetParseProgress() const override { return m_ParseProgress; }
    void StopParsing() override { m_Parser.PauseAndWait(); }
    uint64_t GetDuration() const override { return m_Duration; }
    uint64_t GetFrameTime() const override { return m_Reading.GetTime(); }
    void Seek(uint64_t time) override;
    bool ReadFrame(EthFrame& frame) override;

private:
    bool ParseSomeFrames();

    std::string m_Path;
    PcapCursor m_Reading;
    uint64_t m_SkipUntil = 0;

    PcapCursor m_Parsing;
    std::atomic<unsigned int> m_ParseProgress = 0;
    std::atomic<uint64_t> m_Duration = 0;
    Qen::CThread m_Parser{{this, &PcapFile::ParseSomeFrames}, "VYR-PcapParse"};
};

} // namespace Vyr
