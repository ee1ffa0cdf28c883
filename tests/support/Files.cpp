/*
 * Reads and writes whole files, throwing on failure, and keeps a temporary directory for the life
 * of an object.
 */
#include "support/Files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Vyr::Test {

Bytes ReadFile(std::string const& path)
{
    Bytes bytes(std::filesystem::file_size(path));
    std::ifstream file(path, std::ios::binary);
    // A file that has shrunk since its size was taken gives a short read, which also throws.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::ssize(bytes)))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

std::string ReadText(std::string const& path)
{
    return ToText(ReadFile(path));
}

void WriteFile(std::string const& path, ByteView bytes)
{
    WriteFile(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

void WriteFile(std::string const& path, std::string_view text)
{
    // The flush comes before the check, so that a failed write of buffered data is noticed too.
    if (!std::ofstream(path, std::ios::binary).write(text.data(), std::ssize(text)).flush())
        throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() : m_Path(std::filesystem::temp_directory_path() / "vyr-XXXXXX")
{
    // mkdtemp replaces the X's in place, so m_Path then holds the real name.
    if (!mkdtemp(m_Path.data()))
        throw std::runtime_error("cannot create " + m_Path);
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

std::string TempDir::Write(std::string const& name, ByteView bytes) const
{
    WriteFile(Path(name), bytes);
    return Path(name);
}

} // namespace Vyr::Test
