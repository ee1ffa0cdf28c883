#include <vyr/ca/bissca/BissCaEcm.h>
#include <vyr/ca/bissca/BissCaEmm.h>
#include <vyr/ca/bissca/EmmSessionData.h>

#include "ca/bissca/Failure.h"

#include <vyr/ca/crypto/BlockCrypto.h>
#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {
namespace {

constexpr size_t MIN_PRIVATE_DATA_SIZE = 8;
constexpr size_t ENCRYPTED_WORDS_SIZE = 1 + 3 * AesCrypto::BLOCK_SIZE;
constexpr size_t MIN_SESSION_DATA_SIZE = 6;
constexpr size_t DESCRIPTOR_HEADER_SIZE = 2;
constexpr uint8_t SESSION_KEY_DESCRIPTOR_TAG = 0x81;

/// The next bytes as a view of `data`, which is what the reader reads.
ByteSlice Take(ByteSlice const& data, FieldReader& reader, size_t count)
{
    size_t const start = reader.BytePosition();
    return data.Sub(start, reader.Bytes(count).size());
}

bool CheckSection(Failure const& fail, Section const& section, uint8_t firstTableId, uint8_t lastTableId)
{
    if (section.GetTableId() < firstTableId || section.GetTableId() > lastTableId)
        return fail("table id(%d) is wrong.", section.GetTableId());
    if (!section.IsLongForm())
        return fail("section syntax indicator is not equal 1.");
    if (!section.IsConsistent())
        return fail("section length or CRC is wrong.");
    auto const size = static_cast<unsigned>(section.GetDataLength());
    if (size == 0)
        return fail("section private data is empty. length(%u)", size);
    if (size < MIN_PRIVATE_DATA_SIZE)
        return fail("Data size(%u) is too small.", size);
    return true;
}

/// Each kind of message has one cipher defined, as type 0.
bool ReadCipherType(Failure const& fail, FieldReader& reader)
{
    int const type = reader.Bits<int>(3);
    return type == 0 || fail("Cipher Type(%d) is not equal 0.", type);
}

bool CheckLength(Failure const& fail, int length, FieldReader const& reader)
{
    auto const left = static_cast<unsigned>(reader.BytesLeft());
    return static_cast<unsigned>(length) <= left ||
           fail("Descriptor length(%d) is greater than the remaining data size(%u).", length, left);
}

void SkipDescriptorLoop(FieldReader& reader)
{
    reader.SkipBytes(reader.Bits(12));
}

} // namespace

void BissCaEcm::Init()
{
    m_EntitlementSessionId = 0;
    m_SessionKeyParity = 0;
}

bool BissCaEcm::Parse(Section const& section)
{
    Failure const fail{__func__};
    if (!CheckSection(fail, section, TABLE_ID, TABLE_ID))
        return false;
    Init();

    ByteSlice const data = section.GetPayload().Clone();
    FieldReader reader(data);
    reader.Skip(16); // original_network_id
    if (!ReadCipherType(fail, reader))
        return false;
    reader.Skip(1); // reserved
    SkipDescriptorLoop(reader);
    if (reader.BytesLeft() < ENCRYPTED_WORDS_SIZE)
        return fail("Encrypted data size(%u) is too small.", static_cast<unsigned>(reader.BytesLeft()));

    m_SessionKeyParity = reader.Flag();
    reader.Skip(7); // reserved
    m_EncSessionWordIv = Take(data, reader, AesCrypto::BLOCK_SIZE);
    m_EncSessionWordEven = Take(data, reader, AesCrypto::BLOCK_SIZE);
    m_EncSessionWordOdd = Take(data, reader, AesCrypto::BLOCK_SIZE);
    m_EntitlementSessionId = section.GetTableIdExtension();
    return true;
}

void BissCaEmm::Clear()
{
    *this = {};
}

bool BissCaEmm::Parse(std::vector<Section> const& sections)
{
    if (sections.empty())
        return Failure{__func__}("section list is empty.");
    std::vector<unsigned char> gathered;
    for (Section const& section : sections) {
        ByteSlice data;
        if (!ParseHead(section, data))
            return false;
        gathered.insert(gathered.end(), data.begin(), data.end());
    }
    return ParseData(ByteSlice::CopyOf(gathered));
}

bool BissCaEmm::ParseHead(Section const& section, ByteSlice& data)
{
    Failure const fail{__func__};
    if (!CheckSection(fail, section, FIRST_TABLE_ID, LAST_TABLE_ID))
        return false;

    FieldReader reader(section.GetPayload());
    reader.Skip(16); // original_network_id
    reader.Skip(8);  // last_table_id
    if (!ReadCipherType(fail, reader))
        return false;
    m_HasExtensions = reader.Flag();
    reader.Skip(8); // reserved
    SkipDescriptorLoop(reader);
    m_EntitlementSessionId = section.GetTableIdExtension();
    if (!reader.AtEnd())
        data = ByteSlice::CopyOf(reader.Rest());
    return true;
}

bool BissCaEmm::ParseData(ByteSlice const& data)
{
    FieldReader reader(data);
    while (reader.BytesLeft() >= EKID_SIZE + SESSION_DATA_SIZE) {
        EncryptedSession_t& session = m_EncryptedSessions.emplace_back();
        session.ekid = Take(data, reader, EKID_SIZE);
        session.data = Take(data, reader, SESSION_DATA_SIZE);
        if (m_HasExtensions) {
            reader.Skip(4); // reserved
            SkipDescriptorLoop(reader);
        }
    }
    return true;
}

bool EmmSessionData::Parse(ByteSlice const& data)
{
    Failure const fail{__func__};
    if (data.size() < MIN_SESSION_DATA_SIZE)
        return fail("Data size(%u) is too small.", static_cast<unsigned>(data.size()));
    m_SessionKeys.clear();

    FieldReader header(data);
    header.Skip(4); // reserved
    int const loopLength = header.Bits<int>(12);
    if (!CheckLength(fail, loopLength, header))
        return false;

    ByteSlice const loop = Take(data, header, loopLength);
    FieldReader reader(loop);
    while (reader.BytesLeft() > DESCRIPTOR_HEADER_SIZE) {
        if (reader.U8() == SESSION_KEY_DESCRIPTOR_TAG)
            ParseSKDescriptor(loop, reader);
        else
            SkipDescriptor(reader); // entitlement flags or private data
    }
    return true;
}

void EmmSessionData::SkipDescriptor(FieldReader& reader)
{
    uint8_t const length = reader.U8();
    if (CheckLength(Failure{__func__}, length, reader))
        reader.SkipBytes(length);
}

void EmmSessionData::ParseSKDescriptor(ByteSlice const& loop, FieldReader& reader)
{
    uint8_t const length = reader.U8();
    if (length == 0 || !CheckLength(Failure{__func__}, length, reader))
        return;
    SessionKeyData_t& sessionKey = m_SessionKeys.emplace_back();
    sessionKey.keyType = reader.Bits<uint8_t>(7);
    sessionKey.parity = reader.Flag();
    sessionKey.key = Take(loop, reader, length - 1);
}

} // namespace Vyr
