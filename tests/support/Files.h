#pragma once

#include "support/Bytes.h"

namespace Vyr::Test {

// Like everything in tests/support, these throw when they cannot do their job, which fails the test.

Bytes ReadFile(std::string const& path);
std::string ReadText(std::string const& path);
void WriteFile(std::string const& path, ByteView bytes);
void WriteFile(std::string const& path, std::string_view text);

/// A fresh directory that is removed, with all it holds, when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& Path() const { return m_Path; }
    std::string Path(std::string const& name) const { return m_Path + '/' + name; }
    /// Writes a file into the directory and returns its path.
    std::string Write(std::string const& name, ByteView bytes) const;

private:
    std::string m_Path;
};

} // namespace Vyr::Test
