/*
 * Reads Ethernet frames from a capture file with two independent cursors over the same path. One
 * serves ReadFrame and Seek; the other runs through the file on a parser thread to find its
 * duration, which it publishes with the progress through atomics. Open stops the parser before it
 * touches that thread's cursor.
 */
#include "PcapFile.h"

#include <qen/Log.h>

#include <sys/stat.h>

namespace Vyr {

bool PcapCursor::Open(std::string const& path)
{
    *this = {};
    struct stat status{};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    m_FileSize = static_cast<uint64_t>(status.st_size);

    char error[PCAP_ERRBUF_SIZE];
    m_Handle.reset(pcap_open_offline(path == "-" ? "./-" : path.c_str(), error)); // "-" would be standard input
    if (m_Handle && pcap_datalink(m_Handle.get()) != DLT_EN10MB)
        m_Handle.reset();
    return m_Handle != nullptr;
}

bool PcapCursor::Next()
{
    // The header pointer is null only before the first read, since Open resets the whole cursor.
    bool const isFirst = m_Header == nullptr;
    if (!m_Handle || pcap_next_ex(m_Handle.get(), &m_Header, &m_Bytes) != 1) {
        m_Handle.reset(); // what follows a damaged record is not to be trusted
        return false;
    }
    if (isFirst)
        m_FirstTimestamp = GetTimestamp();
    // Time never runs backwards: stamps of 10, 12 and 11 s give times of 0, 2 and 2 s.
    m_LatestTimestamp = std::max(m_LatestTimestamp, GetTimestamp());
    return true;
}

unsigned int PcapCursor::GetPercentRead() const
{
    if (!m_Handle)
        return 100;
    auto const offset = static_cast<uint64_t>(ftello(pcap_file(m_Handle.get())));
    // The added 1 avoids a division by zero, and the cap keeps 100 for a finished pass. Offset 500
    // in a file of 999 bytes gives 50.
    return static_cast<unsigned int>(std::min<uint64_t>(99, offset * 100 / (m_FileSize + 1)));
}

bool PcapFile::Open(std::string const& path, bool parse, uint64_t startTime)
{
    StopParsing();
    m_ParseProgress = 0;
    m_Duration = 0;
    m_Path = path;
    m_SkipUntil = startTime;
    if (!m_Reading.Open(path))
        return false;
    if (parse && m_Parsing.Open(path))
        m_Parser.Run();
    return true;
}

void PcapFile::Seek(uint64_t time)
{
    // A cursor only moves forward, so an earlier time means starting over. An equal time does too,
    // because the current record has already been consumed.
    if (time <= m_Reading.GetTime())
        m_Reading.Open(m_Path);
    m_SkipUntil = time;
}

bool PcapFile::ReadFrame(EthFrame& frame)
{
    ByteSlice& buffer = frame.GetData();
    while (m_Reading.Next()) {
        if (m_Reading.GetTime() < m_SkipUntil)
            continue;
        ByteView const bytes = m_Reading.GetBytes();
        // The caller's buffer sets the limit; a larger frame is skipped, not cut.
        if (bytes.size() > buffer.size()) {
            Qen::MyPrintf("PcapFile: Skipped a frame of %zu bytes", bytes.size());
            continue;
        }
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        buffer.Shrink(bytes.size());
        frame.SetTimestamp(m_Reading.GetTimestamp());
        return true;
    }
    return false;
}

bool PcapFile::ParseSomeFrames()
{
    constexpr int FRAMES_PER_STEP = 1024;
    bool hasMore = true;
    for (int count = 0; hasMore && count < FRAMES_PER_STEP; ++count)
        hasMore = m_Parsing.Next();
    m_Duration = m_Parsing.GetTime();
    // Once Next has failed the handle is gone, so this becomes 100.
    m_ParseProgress = m_Parsing.GetPercentRead();
    return hasMore;
}

} // namespace Vyr
