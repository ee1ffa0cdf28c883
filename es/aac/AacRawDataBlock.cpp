#include <vyr/es/aac/AacRawDataBlock.h>

#include "es/aac/ChannelWalker.h"
#include "es/aac/SbrWalker.h"

namespace Vyr {

using Aac::Element_e;

// ISO/IEC 14496-3, 4.4.1.1
bool ProgramConfigElement_t::Parse(BitstreamReader& reader)
{
    Aac::SyntaxWalker syntax(reader);
    if (!syntax.Need(32))
        return false;
    reader.SkipBits(4 + 2); // element_instance_tag, object_type
    samplingFrequencyIndex = reader.GetBits(4);
    frontChannelElements = reader.GetBits(4);
    sideChannelElements = reader.GetBits(4);
    backChannelElements = reader.GetBits(4);
    lfeChannelElements = reader.GetBits(2);
    size_t const assocDataElements = reader.GetBits(3);
    size_t const validCcElements = reader.GetBits(4);

    // The mono, stereo and matrix mixdowns, then the tags of all elements.
    if (!syntax.SkipOptional(4) || !syntax.SkipOptional(4) || !syntax.SkipOptional(3))
        return false;
    if (!syntax.Skip(5 * (frontChannelElements + sideChannelElements + backChannelElements + validCcElements) +
                     4 * (lfeChannelElements + assocDataElements)))
        return false;

    reader.ByteAlign();
    return syntax.Need(8) && syntax.Skip(size_t{reader.GetBits(8)} * 8); // comment_field_data
}

/// The state of one call of Parse (ISO/IEC 14496-3, 4.4.2.1).
class AacRawDataBlock::Walker : Aac::SyntaxWalker {
public:
    Walker(AacRawDataBlock& block, BitstreamReader& reader, Aac::RateTables_t const& tables, SbrHeader_t& sbrHeader)
        : SyntaxWalker(reader), m_Block(block), m_Channels(reader, tables), m_Sbr(reader, tables, sbrHeader)
    {}

    bool WalkElements()
    {
        while (m_Reader.GetBitsRemaining() >= 3) {
            auto const element = static_cast<Element_e>(m_Reader.GetBits(3));
            if (element == Element_e::End || AtEnd())
                break;
            if (!WalkElement(element))
                return false;
            m_Previous = element;
        }
        m_Reader.ByteAlign();
        return true;
    }

private:
    bool WalkElement(Element_e element)
    {
        switch (element) {
        case Element_e::SingleChannel:
            ++m_Block.m_SingleChannelElements;
            return m_Channels.SkipSingleChannelElement() || Refuse("Failed to parse single_channel_element");
        case Element_e::ChannelPair:
            ++m_Block.m_ChannelPairElements;
            return m_Channels.SkipChannelPairElement() || Refuse("Failed to parse channel_pair_element");
        case Element_e::CouplingChannel:
            return m_Channels.SkipCouplingChannelElement() || Refuse("Failed to parse coupling_channel_element");
        case Element_e::LfeChannel:
            return m_Channels.SkipLfeChannelElement() || Refuse("Failed to parse lfe_channel_element");
        case Element_e::DataStream: return SkipDataStreamElement() || Refuse("Failed to parse data_stream_element");
        case Element_e::ProgramConfig: return m_Block.m_ProgramConfigElement.Parse(m_Reader);
        case Element_e::Fill: return ParseFillElement() || Refuse("Failed to parse fill_element");
        case Element_e::End: break;
        }
        return true;
    }

    bool SkipDataStreamElement()
    {
        if (!Need(13))
            return false;
        m_Reader.SkipBits(4); // element_instance_tag
        bool const dataByteAlignFlag = m_Reader.GetBit();
        size_t count = m_Reader.GetBits(8);
        if (count == 255) {
            if (!Need(8))
                return false;
            count += m_Reader.GetBits(8);
        }
        if (dataByteAlignFlag)
            m_Reader.ByteAlign();
        return Skip(count * 8);
    }

    bool ParseFillElement()
    {
        if (!Need(4))
            return false;
        size_t count = m_Reader.GetBits(4);
        if (count == 15) {
            if (!Need(8))
                return false;
            count = m_Reader.GetBits(8) + 14;
        }
        return count == 0 || ParseExtensionPayload(count);
    }

    bool ParseExtensionPayload(size_t count)
    {
        constexpr unsigned EXT_SBR_DATA = 13;
        constexpr unsigned EXT_SBR_DATA_CRC = 14;

        size_t const end = m_Reader.GetBitsParsed() + count * 8;
        if (!Need(4))
            return false;
        unsigned const extensionType = m_Reader.GetBits(4);
        if (extensionType == EXT_SBR_DATA || extensionType == EXT_SBR_DATA_CRC) {
            m_Block.m_HasSbr = true;
            if (!m_Sbr.ParseSbrExtensionData(m_Previous, extensionType == EXT_SBR_DATA_CRC))
                return false;
            m_Block.m_HasPs = m_Sbr.HasPs();
        }
        return m_Reader.GetBitsParsed() <= end && Skip(end - m_Reader.GetBitsParsed());
    }

    AacRawDataBlock& m_Block;
    Aac::ChannelWalker m_Channels;
    Aac::SbrWalker m_Sbr;
    Element_e m_Previous = Element_e::Fill;
};

bool AacRawDataBlock::Parse(BitstreamReader& reader, AacSamplingFrequencyIndex_e index, SbrHeader_t& sbrHeader)
{
    if (!Aac::SyntaxWalker(reader).Need(3) || index > AacSamplingFrequencyIndex_e::Escape)
        return false;
    return Walker(*this, reader, Aac::GetRateTables(index), sbrHeader).WalkElements();
}

} // namespace Vyr
