#pragma once

#include <vyr/es/core/SeiMessage.h>

#include <utility>

namespace Vyr {

/// Steps through the messages of one SEI NAL unit.
class SeiWalk {
public:
    /// From the bytes behind the NAL unit header.
    explicit SeiWalk(ByteSlice rbsp) : m_Rbsp(std::move(rbsp)), m_Reader(m_Rbsp) {}

    /// Moves to the next message. False at the end, and at a head that does not parse.
    bool Next();
    bool HasFailed() const { return m_Failed; }

    SeiMessage_t::PayloadType_e GetType() const { return m_Message.payloadType; }
    /// A reader at the first byte of the payload.
    RbspReader GetReader() const { return m_Reader; }
    /// The cc_data() of the message; false when it carries none.
    bool GetCcData(ByteSlice& ccData) const;

private:
    ByteSlice GetPayload() const;

    ByteSlice m_Rbsp;
    RbspReader m_Reader;
    SeiMessage_t m_Message;
    bool m_Failed = false;
};

} // namespace Vyr
