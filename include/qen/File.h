#pragma once

#include <qen/FileDescriptor.h>
#include <qen/Slice.h>

#include <string>

namespace Qen {

enum class FileMode_e {
    Read = 0,
    /// Creates the file, or empties it.
    Write = 3,
};

/// A regular file without a buffer. Not thread-safe.
class QEN_API CFile {
public:
    CFile() = default;
    CFile(std::string const& path, FileMode_e mode) { Open(path, mode); }

    bool Open(std::string const& path, FileMode_e mode);
    void Close() { m_Fd.Close(); }
    bool IsValid() const { return m_Fd.IsValid(); }

    /// Returns the number of bytes read, which falls short only at the end of the file or on an error.
    size_t Read(std::span<unsigned char> buffer);
    /// True when every byte was written.
    bool Write(std::span<unsigned char const> bytes);

    /// To a byte counted from the start.
    bool Seek(uint64_t offset);
    uint64_t GetOffset() const { return m_Offset; }
    /// As it is now, though another writer may be extending it.
    uint64_t GetSize() const;

private:
    CFileDescriptor m_Fd;
    uint64_t m_Offset = 0;
};

/// A CFile with a buffer, so that small reads, writes and seeks cost no system call. Not thread-safe.
///
/// The end of the file is not sticky: a read after it finds what has been appended since.
class QEN_API CBufferedFile : CUncopyable {
public:
    static constexpr size_t DEFAULT_BUFFER_SIZE = size_t{64} * 1024;

    CBufferedFile() = default;
    CBufferedFile(std::string const& path, FileMode_e mode, size_t bufferSize = DEFAULT_BUFFER_SIZE)
    {
        Open(path, mode, bufferSize);
    }
    ~CBufferedFile() { Close(); }

    bool Open(std::string const& path, FileMode_e mode, size_t bufferSize = DEFAULT_BUFFER_SIZE);
    /// False when buffered bytes could not be written.
    bool Close();
    bool IsValid() const { return m_File.IsValid(); }

    /// A read at least as large as the buffer goes past it to the file, once the buffered bytes are taken.
    size_t Read(std::span<unsigned char> buffer);
    /// A failure may concern bytes of earlier calls, which are then lost.
    bool Write(std::span<unsigned char const> bytes);
    bool Flush();

    bool Seek(uint64_t offset);
    uint64_t GetOffset() const { return m_BufferOffset + m_Position; }
    /// As it is now, with the bytes that are still buffered.
    uint64_t GetSize() const;

private:
    bool Refill();
    void RestartAt(uint64_t offset);

    CFile m_File;
    FileMode_e m_Mode = FileMode_e::Read;
    CSlice<unsigned char> m_Buffer;
    uint64_t m_BufferOffset = 0; ///< of the buffer's first byte in the file
    size_t m_Position = 0;
    size_t m_Filled = 0; ///< when reading
};

} // namespace Qen
