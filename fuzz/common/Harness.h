#pragma once

#include "support/Bytes.h"
#include "support/FakeClock.h"

#include <vyr/foundation/bits/Bytes.h>

#include <cstdint>

namespace Vyr::Fuzz {

using namespace Test;

using Seeds = std::vector<Bytes>;

/// Each harness defines these two. Nothing of one input may show in the next.
void Run(ByteView input, FakeClock& clock);
Seeds MakeSeeds();

/// Calls Run on a fresh fake clock, with the log silenced.
void RunIsolated(ByteView input);

/// An input is a series of records with a separator between them, so that inserting a byte spoils only one.
struct Record {
    uint8_t control; ///< The first byte, which tells the harness what to do with the rest.
    ByteSlice data;  ///< In a buffer of exactly its size.
};
std::vector<Record> SplitRecords(ByteView input);

void AddRecord(Bytes& seed, unsigned control, ByteView data = {});

/// The action that a control byte stands for, in an enumeration that ends with ACTION_COUNT.
template <typename Action>
Action ActionOf(Record const& record)
{
    return static_cast<Action>(record.control % Action::ACTION_COUNT);
}

/// Reads every byte, so that the sanitizer judges what the library hands out.
void Touch(ByteView bytes);

/// As much of the range as there is.
ByteView Cut(ByteView bytes, size_t offset, size_t count = SIZE_MAX);

/// A recording; empty when it is not there.
Bytes ReadCapture(std::string const& name);

/// The bytes with a section_length and, unless the section has none, a CRC_32 that fit them.
Bytes RepairSection(ByteView bytes, bool withCrc = true);

/// The payload units, such as PES packets, of one PID of a transport stream.
std::vector<Bytes> UnitsOf(ByteView stream, unsigned pid);

} // namespace Vyr::Fuzz
