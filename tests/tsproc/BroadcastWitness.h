/*
 * Walks a transport stream packet by packet and gathers its faults by indicator. A packet passes
 * header, continuity and PCR checks; then the PAT names the PMT PIDs, and the PMTs name the
 * elementary PIDs with their PCR PIDs, so a PMT or PES packet is looked at only after the table
 * that lists its PID. A PES packet is judged when the next one on its PID starts. State and
 * positions run from the first byte of the stream, so an object serves for one call of Check.
 */
#pragma once

#include "support/Bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Vyr::Test {

/// A monitor of a constant-rate transport stream of a known bitrate, read from its bytes alone: the first and second
/// priorities of ETSI TR 101 290 (PID_error as a gap of 5 s in a PID that a PMT lists, and no CAT_error since nothing
/// is scrambled), and the
/// timing of ISO/IEC 13818-1: every PES packet in the decoder by its DTS (or PTS), and none there longer than a given
/// time ahead of it (2.4.2.6 allows a second). Stream time is position at the bitrate, on the line of the program's
/// latest PCR. It shares no code with what it checks.
class BroadcastWitness {
public:
    struct Fault_t {
        size_t count = 0;
        std::string first; ///< where it was first seen
    };

    // Ticks are of 27 MHz; at 15'040'000 bit/s a packet lasts 2700 of them. Kept as a double,
    // since other rates need not divide evenly.
    BroadcastWitness(uint64_t bitrate, uint64_t maxLeadTicks = 27'000'000)
        : m_TicksPerPacket(188.0 * 8 * 27e6 / double(bitrate)), m_MaxLead(maxLeadTicks)
    {}

    /// Reads a whole stream; the faults found, by indicator.
    std::map<std::string, Fault_t> const& Check(ByteView stream)
    {
        for (size_t position = 0; position * 188 + 188 <= stream.size(); ++position)
            Read(stream.data() + position * 188, position);
        // 400 bytes give packets 0 and 1, and the 24 left over are reported at position 2.
        if (stream.size() % 188 != 0)
            Add("1.1 TS_sync_loss", stream.size() / 188, "a packet cut short");
        return m_Faults; // what is still under way at the end is not judged
    }

    /// The PCR positions that carry a discontinuity_indicator, by PCR PID.
    std::map<unsigned, std::vector<size_t>> const& GetDiscontinuities() const { return m_Discontinuities; }

    // Gives, for example, "2.2 CRC_error x3 (first packet 17: PID 0); ", and an empty text when
    // there are no faults.
    static std::string Describe(std::map<std::string, Fault_t> const& faults)
    {
        std::string text;
        for (auto const& [kind, fault] : faults)
            text += kind + " x" + std::to_string(fault.count) + " (first " + fault.first + "); ";
        return text;
    }

private:
    static constexpr uint64_t PCR_RANGE = (uint64_t{1} << 33) * 300;
    static constexpr uint64_t PTS_RANGE = uint64_t{1} << 33;

    // What has been gathered on one PID since a section began. While it is not open, packets that
    // merely continue a section are ignored.
    struct Section_t {
        std::vector<uint8_t> bytes;
        bool isOpen = false;
    };
    struct Pes_t {
        size_t first = 0, last = 0;
        uint64_t decodeTime = 0; ///< 90 kHz
        bool hasTime = false;
    };
    struct Line_t {
        size_t position = 0;
        uint64_t pcr = 0;
    };

    void Add(std::string const& kind, size_t position, std::string const& detail = {})
    {
        Fault_t& fault = m_Faults[kind];
        if (fault.count++ == 0)
            fault.first = "packet " + std::to_string(position) + (detail.empty() ? "" : ": " + detail);
    }

    double Seconds(size_t packets) const { return double(packets) * m_TicksPerPacket / 27e6; }

    /// Of `a` - `b` on a circle of `range`, the shorter way round.
    static int64_t Signed(uint64_t a, uint64_t b, uint64_t range)
    {
        // With a = 10 and b = range - 5, d is 15. Swapped, d is range - 15, past the half, and
        // comes back as -15.
        uint64_t const d = (a + range - b % range) % range;
        return d < range / 2 ? int64_t(d) : int64_t(d) - int64_t(range);
    }

    void Read(uint8_t const* p, size_t position)
    {
        // Without the sync byte no other field can be relied on, so the state kept for the PIDs is
        // left alone.
        if (p[0] != 0x47)
            return Add("1.2 Sync_byte_error", position);
        if (p[1] & 0x80)
            Add("2.1 Transport_error", position);
        unsigned const pid = unsigned(p[1] & 0x1F) << 8 | p[2];
        bool const isStart = p[1] & 0x40;
        unsigned const scrambling = p[3] >> 6, control = p[3] >> 4 & 3, counter = p[3] & 15;
        size_t payload = 4;
        bool discontinuity = false;
        std::optional<uint64_t> pcr;
        if (control & 2) {
            size_t const length = p[4];
            payload += 1 + length;
            // A field of 183 bytes fills the packet exactly, 5 + 183 = 188; one of 184 is too
            // long.
            if (payload > 188)
                return Add("2.1 Transport_error", position, "adaptation field too long");
            if (length > 0) {
                discontinuity = p[5] & 0x80;
                // Flags and PCR take 7 bytes. The 33-bit base ends in the top bit of p[10]: a 4 in
                // p[9] with that bit set makes 9, and 9 * 300 is 2700 ticks.
                if ((p[5] & 0x10) && length >= 7)
                    pcr = (uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 | uint64_t(p[9]) << 1 |
                           p[10] >> 7) *
                              300 +
                          (uint64_t(p[10] & 1) << 8 | p[11]);
            }
        }
        bool const hasPayload = (control & 1) && payload < 188;
        // Null packets have no counter to check, but they have taken a position and so still count
        // as stream time.
        if (pid == 0x1FFF)
            return;
        CheckContinuity(pid, counter, hasPayload, discontinuity, position);
        // Found only when the PID comes again; one that ends for good is not reported.
        if (auto const last = m_LastSeen.find(pid);
            last != m_LastSeen.end() && m_PcrPidOf.contains(pid) && Seconds(position - last->second) > 5)
            Add("1.6 PID_error", position, "PID " + std::to_string(pid));
        m_LastSeen[pid] = position;
        if (pcr)
            CheckPcr(pid, *pcr, discontinuity, position);
        if (pid == 0 && scrambling != 0)
            Add("1.3 PAT_error", position, "scrambled");
        if (m_PmtPids.contains(pid) && scrambling != 0)
            Add("1.5 PMT_error", position, "scrambled");
        if (!hasPayload)
            return;
        if (pid == 0 || m_PmtPids.contains(pid))
            ReadSection(pid, p + payload, 188 - payload, isStart, position);
        else if (m_PcrPidOf.contains(pid))
            ReadPes(pid, p + payload, 188 - payload, isStart, position);
    }

    // Payload packets count up modulo 16, and those without payload keep the last counter. One
    // repetition is allowed: 14, 15, 15, 0 passes, while a third 15 is a fault. A
    // discontinuity_indicator excuses whatever counter comes with it.
    void CheckContinuity(unsigned pid, unsigned counter, bool hasPayload, bool discontinuity, size_t position)
    {
        auto const last = m_Counters.find(pid);
        if (last != m_Counters.end() && !discontinuity) {
            auto& [lastCounter, repeats] = last->second;
            bool const isRepeat = counter == lastCounter;
            if (hasPayload && isRepeat && ++repeats > 1)
                Add("1.4 Continuity_count_error", position, "PID " + std::to_string(pid) + " sent more than twice");
            else if (hasPayload && !isRepeat && counter != ((lastCounter + 1) & 15))
                Add("1.4 Continuity_count_error", position, "PID " + std::to_string(pid));
            else if (!hasPayload && !isRepeat)
                Add("1.4 Continuity_count_error", position, "PID " + std::to_string(pid) + " without payload");
            if (!isRepeat)
                repeats = 0;
        }
        // The number of repeats survives only a payload packet with the same counter; otherwise it
        // starts from 0.
        m_Counters[pid] = {
            counter, last != m_Counters.end() && counter == last->second.first && hasPayload ? last->second.second : 0};
    }

    void CheckPcr(unsigned pid, uint64_t pcr, bool discontinuity, size_t position)
    {
        // The first PCR of a PID breaks with nothing before it, so its flag is not listed.
        if (discontinuity && m_Lines.contains(pid))
            m_Discontinuities[pid].push_back(position);
        if (auto const line = m_Lines.find(pid); line != m_Lines.end()) {
            size_t const gap = position - line->second.position;
            if (Seconds(gap) > 0.040)
                Add("2.3 PCR_repetition_error", position,
                    "PID " + std::to_string(pid) + " after " + std::to_string(Seconds(gap) * 1000) + " ms");
            double const expected = double(line->second.pcr) + double(gap) * m_TicksPerPacket;
            // Only whole ticks go round the circle, and the fraction is taken off afterwards: with
            // 1000.75 expected and 1001 read, 1 - 0.75 leaves 0.25.
            double const error = double(Signed(pcr, uint64_t(expected) % PCR_RANGE, PCR_RANGE)) -
                                 (expected - double(uint64_t(expected)));
            // The limits are 100 ms and then 500 ns. The larger is tested first, so that a PCR is
            // reported under one of them only.
            if (!discontinuity && std::abs(error) > 2'700'000)
                Add("2.3 PCR_discontinuity_indicator_error", position, "PID " + std::to_string(pid));
            else if (!discontinuity && std::abs(error) > 13.5)
                Add("2.4 PCR_accuracy_error", position,
                    "PID " + std::to_string(pid) + " off by " + std::to_string(error) + " ticks");
        }
        // A PCR is measured from the one before it, even if that one was wrong: errors do not add
        // up, but a single false PCR can show again at its successor.
        m_Lines[pid] = {position, pcr};
        m_LineHistory[pid].push_back({position, pcr});
    }

    void ReadSection(unsigned pid, uint8_t const* data, size_t size, bool isStart, size_t position)
    {
        Section_t& section = m_Sections[pid];
        if (isStart) {
            size_t const pointer = data[0];
            if (pointer + 1 > size)
                return Add(pid == 0 ? "1.3 PAT_error" : "1.5 PMT_error", position, "pointer_field past the packet");
            // The bytes before the new section finish the old one: with a pointer of 5, data[1] to
            // data[5] go there and the new one starts at data[6]. This must precede the assignment
            // below, which discards what was gathered.
            if (section.isOpen)
                Append(section, pid, data + 1, pointer, position);
            section = {{data + 1 + pointer, data + size}, true};
            std::string const kind = pid == 0 ? "1.3 PAT_error" : "1.5 PMT_error";
            auto& last = m_TableSeen[pid];
            if (last && Seconds(position - *last) > 0.5)
                Add(kind, position, "after " + std::to_string(Seconds(position - *last) * 1000) + " ms");
            last = position;
            Complete(section, pid, position);
        } else if (section.isOpen) {
            Append(section, pid, data, size, position);
        }
    }

    void Append(Section_t& section, unsigned pid, uint8_t const* data, size_t size, size_t position)
    {
        section.bytes.insert(section.bytes.end(), data, data + size);
        Complete(section, pid, position);
    }

    /// Takes each whole section of what has been gathered; stuffing ends the packet's sections.
    void Complete(Section_t& section, unsigned pid, size_t position)
    {
        std::vector<uint8_t>& bytes = section.bytes;
        while (section.isOpen) {
            if (!bytes.empty() && bytes[0] == 0xFF) {
                section = {};
                return;
            }
            if (bytes.size() < 3)
                return;
            // The 12-bit length counts what follows it: 13, for a PAT with one program, makes 16
            // bytes in all.
            size_t const total = 3 + (size_t(bytes[1] & 0x0F) << 8 | bytes[2]);
            if (bytes.size() < total)
                return;
            std::vector<uint8_t> const whole(bytes.begin(), bytes.begin() + std::ptrdiff_t(total));
            bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(total));
            section.isOpen = !bytes.empty();
            Take(whole, pid, position);
        }
    }

    void Take(std::vector<uint8_t> const& whole, unsigned pid, size_t position)
    {
        // Taken over a section together with the CRC at its end, the result is 0. A section that
        // fails is not read, so no PIDs are learnt from it.
        if (Crc32(whole) != 0)
            return Add("2.2 CRC_error", position, "PID " + std::to_string(pid));
        if (pid == 0 && whole[0] != 0x00)
            return Add("1.3 PAT_error", position, "table_id " + std::to_string(whole[0]));
        if (pid == 0)
            return ReadPat(whole);
        if (whole[0] != 0x02)
            return Add("1.5 PMT_error", position, "table_id " + std::to_string(whole[0]));
        ReadPmt(whole);
    }

    void ReadPat(std::vector<uint8_t> const& s)
    {
        // Entries of 4 bytes lie between the 8-byte head and the CRC. Program 0 names the network
        // PID, not a PMT.
        for (size_t i = 8; i + 4 <= s.size() - 4; i += 4)
            if ((s[i] << 8 | s[i + 1]) != 0)
                m_PmtPids.insert(unsigned(s[i + 2] & 0x1F) << 8 | s[i + 3]);
    }

    void ReadPmt(std::vector<uint8_t> const& s)
    {
        unsigned const pcrPid = unsigned(s[8] & 0x1F) << 8 | s[9];
        size_t i = 12 + (size_t(s[10] & 0x0F) << 8 | s[11]);
        // An entry is 5 bytes and its descriptors, so 11 with 6 bytes of them. A later PMT can
        // replace a stream's PCR PID, but streams it no longer lists stay known.
        for (; i + 5 <= s.size() - 4; i += 5 + (size_t(s[i + 3] & 0x0F) << 8 | s[i + 4]))
            m_PcrPidOf[unsigned(s[i + 1] & 0x1F) << 8 | s[i + 2]] = pcrPid;
    }

    void ReadPes(unsigned pid, uint8_t const* data, size_t size, bool isStart, size_t position)
    {
        auto const open = m_Pes.find(pid);
        if (isStart) {
            // Only the next start shows that the old packet is complete, and it must be judged
            // before its entry is overwritten below.
            if (open != m_Pes.end())
                Judge(pid, open->second);
            Pes_t pes{position, position};
            if (size >= 14 && data[0] == 0 && data[1] == 0 && data[2] == 1 && (data[7] & 0x80)) {
                // With both stamps present the DTS follows the PTS, at byte 14. If this payload is
                // too short to hold it, the PTS serves.
                uint8_t const* const t = data + ((data[7] & 0xC0) == 0xC0 && size >= 19 ? 14 : 9);
                // 3, 15 and 15 bits, with a marker bit after each group: 21 00 05 BF 21 gives
                // 65536 + 24448 + 16 = 90000, one second.
                pes.decodeTime = uint64_t(t[0] >> 1 & 7) << 30 | uint64_t(t[1]) << 22 | uint64_t(t[2] >> 1) << 15 |
                                 uint64_t(t[3]) << 7 | uint64_t(t[4] >> 1);
                pes.hasTime = true;
                auto& last = m_PtsSeen[pid];
                if (last && Seconds(position - *last) > 0.7)
                    Add("2.5 PTS_error", position, "PID " + std::to_string(pid));
                last = position;
            }
            m_Pes[pid] = pes;
        } else if (open != m_Pes.end()) {
            open->second.last = position;
        }
    }

    /// In the decoder by its decoding time, and not too long before it.
    void Judge(unsigned pid, Pes_t const& pes)
    {
        if (!pes.hasTime)
            return;
        // The line that each of its packets met: the program's latest PCR then.
        auto const timeAt = [&](size_t position) -> std::optional<double> {
            auto const& history = m_LineHistory[m_PcrPidOf[pid]];
            // Finds the first PCR after the position, then steps one back. With PCRs at 10 and 50,
            // packet 30 is timed 20 packets on from the first, and packet 50 by its own.
            auto it = std::upper_bound(history.begin(), history.end(), position,
                                       [](size_t at, Line_t const& l) { return at < l.position; });
            if (it == history.begin())
                return std::nullopt;
            --it;
            return double(it->pcr) + double(position - it->position) * m_TicksPerPacket;
        };
        auto const arrived = timeAt(pes.last), began = timeAt(pes.first);
        if (!arrived || !began)
            return;
        uint64_t const decode = pes.decodeTime * 300;
        // A position marks the start of a packet, so the last one is wholly in after one packet's
        // time more.
        int64_t const margin = Signed(decode, uint64_t(*arrived + m_TicksPerPacket) % PCR_RANGE, PCR_RANGE);
        if (margin < 0)
            Add("T late", pes.last, "PID " + std::to_string(pid) + " by " + std::to_string(-margin / 27'000) + " ms");
        int64_t const lead = Signed(decode, uint64_t(*began) % PCR_RANGE, PCR_RANGE);
        if (lead > int64_t(m_MaxLead))
            Add("T early", pes.first, "PID " + std::to_string(pid) + " by " + std::to_string(lead / 27'000) + " ms");
    }

    static uint32_t Crc32(std::vector<uint8_t> const& bytes)
    {
        // High bit first and with no final inversion, which is what lets an intact section come to
        // 0.
        uint32_t crc = 0xFFFFFFFF;
        for (uint8_t const byte : bytes) {
            crc ^= uint32_t(byte) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
        }
        return crc;
    }

    double const m_TicksPerPacket;
    uint64_t const m_MaxLead;
    std::map<std::string, Fault_t> m_Faults;
    std::map<unsigned, std::pair<unsigned, unsigned>> m_Counters; ///< last counter, and how often it came again
    std::map<unsigned, size_t> m_LastSeen;
    std::map<unsigned, Line_t> m_Lines;
    // Appended in order of position, as the search in Judge needs, and kept for the whole stream,
    // since a PES packet is timed after later PCRs may have come.
    std::map<unsigned, std::vector<Line_t>> m_LineHistory;
    std::map<unsigned, std::vector<size_t>> m_Discontinuities;
    std::map<unsigned, Section_t> m_Sections;
    // Empty until the first start on a PID, which has no interval to judge.
    std::map<unsigned, std::optional<size_t>> m_TableSeen;
    std::set<unsigned> m_PmtPids;
    std::map<unsigned, unsigned> m_PcrPidOf; ///< by elementary PID
    std::map<unsigned, Pes_t> m_Pes;
    std::map<unsigned, std::optional<size_t>> m_PtsSeen;
};

} // namespace Vyr::Test
