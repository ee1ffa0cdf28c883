#pragma once

#include <qen/File.h>
#include <vyr/foundation/bits/Bytes.h>

#include <string>

namespace Vyr {

/// Reads a file of raw SDI data, without interpreting it. Not thread-safe.
class SdiFile {
public:
    explicit SdiFile(std::string const& fileName) : m_File(fileName, Qen::FileMode_e::Read) {}

    bool IsValid() const { return m_File.IsValid(); }
    uint64_t GetOffset() const { return m_File.GetOffset(); }
    uint64_t GetSize() const { return m_File.GetSize(); }
    bool Seek(uint64_t offset) { return m_File.Seek(offset); }
    /// Returns the number of bytes read, which falls short only at the end of the file or on an error.
    size_t Read(ByteSlice const& buffer) { return m_File.Read(buffer); }

private:
    Qen::CFile m_File;
};

} // namespace Vyr
