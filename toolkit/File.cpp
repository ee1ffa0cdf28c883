/*
 * Reads and writes files, plain through CFile or through a buffer in CBufferedFile. CFile keeps
 * its own offset and passes it to pread and pwrite. CBufferedFile uses one buffer for either mode:
 * m_Position is the place reached in it, and m_Filled counts bytes read from the file, staying 0
 * while writing. Written bytes reach the file when the buffer is flushed, so the results of Flush
 * and Close matter as much as that of Write.
 */
#include <qen/File.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qen {
namespace {

/// Repeats pread or pwrite until all is transferred or no more can be, and returns how much was.
template <typename Byte, typename Transfer>
size_t TransferAll(Transfer transfer, int fd, std::span<Byte> bytes, uint64_t offset)
{
    size_t done = 0;
    // A short transfer is continued and an interrupted one repeated. A count of 0, as at the end
    // of the file, or another error ends the loop with what was done so far.
    while (done < bytes.size()) {
        ssize_t const count = transfer(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (count > 0)
            done += static_cast<size_t>(count);
        else if (count == 0 || errno != EINTR)
            break;
    }
    return done;
}

} // namespace

bool CFile::Open(std::string const& path, FileMode_e mode)
{
    int const flags = mode == FileMode_e::Write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    m_Fd = CFileDescriptor(open(path.c_str(), flags | O_CLOEXEC, 0666));
    m_Offset = 0;
    return IsValid();
}

size_t CFile::Read(std::span<unsigned char> buffer)
{
    size_t const count = TransferAll(pread, m_Fd.Get(), buffer, m_Offset);
    m_Offset += count;
    return count;
}

bool CFile::Write(std::span<unsigned char const> bytes)
{
    size_t const count = TransferAll(pwrite, m_Fd.Get(), bytes, m_Offset);
    m_Offset += count;
    return count == bytes.size();
}

bool CFile::Seek(uint64_t offset)
{
    // The system's offsets are signed, so a larger value would turn negative.
    if (!IsValid() || offset > INT64_MAX)
        return false;
    m_Offset = offset;
    return true;
}

uint64_t CFile::GetSize() const
{
    struct stat status{};
    return fstat(m_Fd.Get(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

bool CBufferedFile::Open(std::string const& path, FileMode_e mode, size_t bufferSize)
{
    // Flushes and closes a file that is still open before the new one takes its place.
    Close();
    if (!m_File.Open(path, mode))
        return false;
    m_Mode = mode;
    // At least one byte, as Read could never refill an empty buffer.
    m_Buffer = CSlice<unsigned char>(std::max<size_t>(bufferSize, 1));
    return true;
}

bool CBufferedFile::Close()
{
    // The flush has to come before the file is closed and the buffer released.
    bool const flushed = Flush();
    m_File.Close();
    m_Buffer.Reset();
    RestartAt(0);
    return flushed;
}

size_t CBufferedFile::Read(std::span<unsigned char> buffer)
{
    if (m_Mode != FileMode_e::Read)
        return 0;
    // Buffered bytes come first. With 100 left in a buffer of 4096, a read of 5000 copies those
    // and takes the other 4900 straight from the file.
    size_t done = std::min(buffer.size(), m_Filled - m_Position);
    std::copy_n(m_Buffer.data() + m_Position, done, buffer.data());
    m_Position += done;
    if (buffer.size() - done >= m_Buffer.size()) {
        // The buffer is used up, and would only add a copy. The file stands where the buffered bytes end.
        done += m_File.Read(buffer.subspan(done));
        RestartAt(m_File.GetOffset());
        return done;
    }
    while (done < buffer.size() && (m_Position < m_Filled || Refill())) {
        size_t const count = std::min(buffer.size() - done, m_Filled - m_Position);
        std::copy_n(m_Buffer.data() + m_Position, count, buffer.data() + done);
        m_Position += count;
        done += count;
    }
    return done;
}

bool CBufferedFile::Write(std::span<unsigned char const> bytes)
{
    if (m_Mode != FileMode_e::Write || !IsValid())
        return false;
    // Makes room first, which also keeps the order: older bytes must be in the file before a large
    // block goes past the buffer.
    if (bytes.size() > m_Buffer.size() - m_Position && !Flush())
        return false;
    if (bytes.size() > m_Buffer.size()) {
        bool const written = m_File.Write(bytes);
        RestartAt(m_File.GetOffset());
        return written;
    }
    std::copy(bytes.begin(), bytes.end(), m_Buffer.data() + m_Position);
    m_Position += bytes.size();
    return true;
}

bool CBufferedFile::Flush()
{
    if (m_Mode != FileMode_e::Write || m_Position == 0)
        return true;
    bool const written = m_File.Write({m_Buffer.data(), m_Position});
    // Goes by how far the file really got. After a failed write the rest of the buffer is dropped,
    // not tried again.
    RestartAt(m_File.GetOffset());
    return written;
}

bool CBufferedFile::Seek(uint64_t offset)
{
    // While reading, a target inside the buffer needs no file access. With 200 bytes from offset
    // 1000, 1000 to 1200 qualify; 1200 is the end, where the next read refills.
    if (m_Filled > 0 && offset >= m_BufferOffset && offset - m_BufferOffset <= m_Filled) {
        m_Position = offset - m_BufferOffset;
        return true;
    }
    // Waiting bytes belong to the old offset and must be written before the file moves.
    if (!Flush() || !m_File.Seek(offset))
        return false;
    RestartAt(offset);
    return true;
}

uint64_t CBufferedFile::GetSize() const
{
    bool const hasUnwritten = m_Mode == FileMode_e::Write && m_Position > 0;
    // Unwritten bytes may reach past the end of the file, or lie within it after a seek back,
    // hence the larger of the two.
    return std::max(m_File.GetSize(), hasUnwritten ? GetOffset() : 0);
}

bool CBufferedFile::Refill()
{
    // The offset is taken before the counters are reset, so the new buffer begins where reading
    // stopped.
    RestartAt(GetOffset());
    m_Filled = m_File.Read(m_Buffer);
    return m_Filled > 0;
}

void CBufferedFile::RestartAt(uint64_t offset)
{
    m_BufferOffset = offset;
    m_Position = 0;
    m_Filled = 0;
}

} // namespace Qen
