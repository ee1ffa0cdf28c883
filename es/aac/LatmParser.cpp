/*
 * Reads one LATM audio mux element into the caller's element: an optional new configuration, then,
 * where IsPayloadWalked() holds, the payload, in which SBR and parametric stereo are looked for.
 * ParseAudioMuxElement() drives the steps in bitstream order, and each leaves the reader where the
 * next begins, so fields whose values are not kept still have to be measured and skipped. When an
 * element reuses the former configuration, the fields set by an earlier call stay in force, so the
 * same object must be passed again.
 */
#include "es/aac/LatmParser.h"

#include <algorithm>
#include <initializer_list>

namespace Vyr::Aac {
namespace {

// Value 0 is free to mark an invalid type, as ParseAudioObjectType() does.
enum ObjectType_e : uint32_t {
    AAC_MAIN = 1,
    AAC_LC = 2,
    AAC_SSR = 3,
    AAC_LTP = 4,
    SBR = 5,
    AAC_SCALABLE = 6,
    TWIN_VQ = 7,
    ER_AAC_LC = 17,
    ER_AAC_LTP = 19,
    ER_AAC_SCALABLE = 20,
    ER_TWIN_VQ = 21,
    ER_BSAC = 22,
    ER_AAC_LD = 23,
    ESCAPE = 31,
    LAST_KNOWN = 35,
};

constexpr uint8_t VARIABLE_FRAME_LENGTH = 0;
constexpr uint8_t FIXED_FRAME_LENGTH = 1;

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> values)
{
    return std::ranges::find(values, value) != values.end();
}

bool IsErrorResilient(uint32_t objectType)
{
    // The range takes in types 19 to 23; 18 lies between the two tests and is left out.
    return objectType == ER_AAC_LC || (objectType >= ER_AAC_LTP && objectType <= ER_AAC_LD);
}

bool IsGeneralAudio(uint32_t objectType)
{
    return IsOneOf(objectType, {AAC_MAIN, AAC_LC, AAC_SSR, AAC_LTP, AAC_SCALABLE, TWIN_VQ}) ||
           IsErrorResilient(objectType);
}

} // namespace

bool LatmParser::ParseAudioMuxElement(SbrHeader_t& sbrHeader)
{
    if (!HasBytes(2, "AudioMuxElement"))
        return false;
    m_Element.useSameStreamMux = m_Reader.GetBit();
    if (!m_Element.useSameStreamMux && !ParseStreamMuxConfig())
        return Refuse("Failed to parse StreamMuxConfig().");
    // Nothing more is read from other streams, so leaving their payload untouched counts as
    // success.
    if (!IsPayloadWalked(m_Element))
        return true;
    if (!ParsePayloadLengthInfo())
        return Refuse("Failed to parse PayloadLengthInfo().");
    return ParsePayloadMux(sbrHeader) || Refuse("Failed to parse PayloadMux().");
}

bool LatmParser::ParseStreamMuxConfig()
{
    if (!HasBytes(2, "LatmStreamMuxConfig") || !Need(1))
        return false;
    bool const audioMuxVersion = m_Reader.GetBit();
    if (audioMuxVersion && !Need(1))
        return false;
    m_Element.audioMuxVersionA = audioMuxVersion && m_Reader.GetBit();
    if (m_Element.audioMuxVersionA != 0)
        return true; // what follows is reserved
    if (audioMuxVersion)
        LatmGetValue(); // taraBufferFullness

    if (!Need(11))
        return false;
    m_Element.allStreamsSameTimeFraming = m_Reader.GetBit();
    m_Element.numSubFrames = static_cast<uint8_t>(m_Reader.GetBits(6));
    if (m_Reader.GetBits(4) != 0) // numProgram
        return Refuse("Multiple programs unsupported.");
    if (!Need(3))
        return false;
    if (m_Reader.GetBits(3) != 0) // numLayer
        return Refuse("Multiple layers unsupported.");

    // Only version 1 states the length of the config. With 40 bits stated and 35 used, 5 fill bits
    // are skipped; more used than stated is refused, since the subtraction would wrap.
    size_t const ascLen = audioMuxVersion ? LatmGetValue() : 0;
    size_t const ascStart = m_Reader.GetBitsParsed();
    if (!ParseAudioSpecificConfig())
        return Refuse("Failed to parse audioSpecificConfig");
    size_t const ascUsed = m_Reader.GetBitsParsed() - ascStart;
    if (audioMuxVersion && (ascUsed > ascLen || !Skip(ascLen - ascUsed))) // fillBits
        return false;

    // Defaults for a payload that is not walked, where ParseFraming() does not run; they also
    // clear what a previous configuration left.
    m_Element.frameLengthType = VARIABLE_FRAME_LENGTH;
    m_Element.frameLength = 0;
    return !IsPayloadWalked(m_Element) || ParseFraming(audioMuxVersion);
}

/// The rest of the StreamMuxConfig(), which matters only for reaching the payload.
bool LatmParser::ParseFraming(bool audioMuxVersion, char const* operation)
{
    // By default, operation names the calling function, so messages point to the caller rather
    // than here.
    if (!Need(3, operation))
        return false;
    m_Element.frameLengthType = static_cast<uint8_t>(m_Reader.GetBits(3));
    if (m_Element.frameLengthType == VARIABLE_FRAME_LENGTH) {
        if (!Skip(8, operation)) // latmBufferFullness
            return false;
        if (!m_Element.allStreamsSameTimeFraming)
            return Refuse("%s(): Unsupported allStreamsSameTimeFraming.", operation);
    } else if (m_Element.frameLengthType == FIXED_FRAME_LENGTH) {
        if (!Need(9, operation))
            return false;
        m_Element.frameLength = m_Reader.GetBits(9);
    } else {
        return Refuse("%s(): Unsupported frameLengthType: %u", operation, m_Element.frameLengthType);
    }

    if (!Need(1, operation))
        return false;
    bool const otherDataPresent = m_Reader.GetBit();
    if (otherDataPresent && audioMuxVersion)
        LatmGetValue(); // otherDataLenBits
    // Before version 1 the length comes in 8-bit pieces, each behind a bit that tells whether
    // another follows, so a round takes 9 bits. The value itself is dropped.
    for (bool otherDataLenEsc = otherDataPresent && !audioMuxVersion; otherDataLenEsc;) {
        if (!Need(9, operation))
            return false;
        otherDataLenEsc = m_Reader.GetBit();
        m_Reader.SkipBits(8); // otherDataLenTmp
    }
    return SkipOptional(8, operation); // crcCheckSum
}

bool LatmParser::ParseAudioSpecificConfig()
{
    if (!HasBytes(5, "AudioSpecificConfig") || !ParseAudioObjectType() || !Need(4))
        return false;
    m_Element.samplingFrequencyIndex = m_Reader.GetBits(4);
    // An explicit rate leaves the index at its escape value, so even 24000 Hz given this way makes
    // IsPayloadWalked() false.
    if (m_Element.samplingFrequencyIndex == EXPLICIT_FREQUENCY_INDEX) {
        if (!Need(24))
            return false;
        m_Element.samplingFrequency = m_Reader.GetBits(24);
    }
    if (!Need(4))
        return false;
    m_Element.channelConfiguration = m_Reader.GetBits(4);

    // Noted now, because the second ParseAudioObjectType() below replaces SBR with the type of the
    // core codec.
    bool const signalsSbr = m_Element.audioObjectType == SBR;
    m_Element.extensionObjectType = signalsSbr ? uint32_t{SBR} : 0;
    // 1 when the configuration announces SBR, -1 when it does not, in which case the payload may
    // still reveal it.
    m_Element.sbrSignalled = signalsSbr ? 1 : -1;
    if (signalsSbr) {
        // extensionSamplingFrequencyIndex, extensionSamplingFrequency
        if (!Need(4) || (m_Reader.GetBits(4) == EXPLICIT_FREQUENCY_INDEX && !Skip(24)) || !ParseAudioObjectType())
            return false;
    }

    if (!IsGeneralAudio(m_Element.audioObjectType))
        return Refuse("Unhandled audio object type");
    if (!ParseGaSpecificConfig())
        return Refuse("Failed to parse GaSpecificConfig.");
    // Error protection matters only for reaching the payload. If a version 1 config stops here,
    // the caller skips the rest as fill bits.
    if (!IsPayloadWalked(m_Element) || !IsErrorResilient(m_Element.audioObjectType))
        return true;

    if (!Need(2))
        return false;
    unsigned const epConfig = m_Reader.GetBits(2);
    // Values 2 and 3 bring the error protection config, and 3 one more bit after it.
    if (epConfig >= 2 && !SkipErrorProtectionSpecificConfig())
        return Refuse("Failed to skip errorProtectionSpecificConfig");
    return epConfig != 3 || Skip(1); // directMapping
}

// Type 31 is an escape to 32 plus a 6-bit value: 31 followed by 2 is type 34. Missing bits give 0
// and so end in the same refusal as types above 35.
bool LatmParser::ParseAudioObjectType()
{
    uint32_t type = m_Reader.GetBitsRemaining() >= 5 ? m_Reader.GetBits(5) : 0;
    if (type == ESCAPE)
        type = m_Reader.GetBitsRemaining() >= 6 ? 32 + m_Reader.GetBits(6) : 0;
    m_Element.audioObjectType = type <= LAST_KNOWN ? type : 0;
    return m_Element.audioObjectType != 0 || Refuse("Invalid audioObjectType");
}

// ISO/IEC 14496-3, 4.4.1
bool LatmParser::ParseGaSpecificConfig()
{
    uint32_t const type = m_Element.audioObjectType;
    if (!Need(2))
        return false;
    m_Element.frameLengthFlag = m_Reader.GetBit();
    if (!SkipOptional(14) || !Need(1)) // dependsOnCoreCoder, coreCoderDelay
        return false;
    bool const extensionFlag = m_Reader.GetBit();
    // Configuration 0 means that the channels are described by a program config element at this
    // point in the stream.
    if (m_Element.channelConfiguration == 0 && !m_Element.programConfigElement.Parse(m_Reader))
        return Refuse("Failed to parse programConfigElement.");
    if (IsOneOf(type, {AAC_SCALABLE, ER_AAC_SCALABLE}) && !Skip(3)) // layerNr
        return false;
    if (!extensionFlag)
        return true;
    if (type == ER_BSAC && !Skip(5 + 11)) // numOfSubFrame, layer_length
        return false;
    if (IsOneOf(type, {ER_AAC_LC, ER_AAC_LTP, ER_AAC_SCALABLE, ER_AAC_LD}) && !Skip(3)) // the resilience flags
        return false;
    return Skip(1); // extensionFlag3
}

// ISO/IEC 14496-3, 1.8.2.1
bool LatmParser::SkipErrorProtectionSpecificConfig()
{
    if (!Need(16))
        return false;
    unsigned const predefinedSets = m_Reader.GetBits(8);
    size_t const interleaveSwitchBits = m_Reader.GetBits(2) == 2 ? 2 : 0; // interleave_type
    m_Reader.SkipBits(3);                                                 // bit_stuffing
    size_t const concatenateFlagBits = m_Reader.GetBits(3) != 1 ? 1 : 0;  // number_of_concatenated_frame

    for (unsigned set = 0; set < predefinedSets; ++set) {
        if (!Need(6))
            return false;
        size_t const classes = m_Reader.GetBits(6);
        for (size_t i = 0; i < classes; ++i) {
            if (!Need(3 + concatenateFlagBits + 2))
                return false;
            bool const lengthEscape = m_Reader.GetBit();
            bool const rateEscape = m_Reader.GetBit();
            bool const crclenEscape = m_Reader.GetBit();
            m_Reader.SkipBits(concatenateFlagBits);
            bool const isConvolutional = m_Reader.GetBits(2) == 0; // fec_type

            // The widths are summed and skipped at once. fec_type 0, interleave_type 2 and no
            // escapes give 1 + 2 + 1 + 16 + 5 + 5 = 30 bits. An escaped length leaves a 4-bit
            // field in its place, an escaped rate or CRC length leaves nothing.
            size_t bits = (isConvolutional ? 1 : 0) + interleaveSwitchBits + 1; // the two switches, class_optional
            bits += lengthEscape ? 4 : 16;                    // number_of_bits_for_length, class_length
            bits += rateEscape ? 0 : isConvolutional ? 5 : 7; // class_rate
            bits += crclenEscape ? 0 : 5;                     // class_crclen
            if (!Skip(bits))
                return false;
        }
        if (!SkipOptional(6 * classes)) // class_reordered_output, class_output_order
            return false;
    }
    return SkipOptional(5 + 5); // header_protection, header_rate, header_crclen
}

// numChunk is the count less one, hence the <= here and in ParsePayloadMux(); without chunks it is
// 0 and one pass is made. The lengths are passed over and not stored, as rawDataBlock.Parse() is
// not given any.
bool LatmParser::ParsePayloadLengthInfo()
{
    bool const isChunked = !m_Element.allStreamsSameTimeFraming;
    if (isChunked && !Need(4))
        return false;
    m_Element.numChunk = isChunked ? static_cast<uint8_t>(m_Reader.GetBits(4)) : 0;

    for (unsigned chunk = 0; chunk <= m_Element.numChunk; ++chunk) {
        if (isChunked && !Skip(4)) // streamIndx
            return false;
        if (m_Element.frameLengthType == VARIABLE_FRAME_LENGTH) {
            // A byte of 255 means that another follows: 255, 255, 10 stands for 520 bytes.
            do {
                if (!Need(8))
                    return false;
            } while (m_Reader.GetBits(8) == 255); // MuxSlotLengthBytes
            if (isChunked && !Skip(1)) // AuEndFlag
                return false;
        } else if (IsOneOf(m_Element.frameLengthType, {3, 5, 7}) && !Skip(2)) { // MuxSlotLengthCoded
            return false;
        }
    }
    return true;
}

// The two flags are written only after every chunk has been parsed, so on failure they keep the
// values the caller gave them. sbrHeader belongs to the caller, which can carry it from one
// element to the next.
bool LatmParser::ParsePayloadMux(SbrHeader_t& sbrHeader)
{
    if (m_Element.frameLengthType != VARIABLE_FRAME_LENGTH)
        return Refuse("Cannot parse PayloadMux() with frameLengthType %u", m_Element.frameLengthType);
    auto const index = static_cast<AacSamplingFrequencyIndex_e>(m_Element.samplingFrequencyIndex);
    for (unsigned chunk = 0; chunk <= m_Element.numChunk; ++chunk) {
        if (m_Element.rawDataBlock.Parse(m_Reader, index, sbrHeader))
            continue;
        if (!m_Element.allStreamsSameTimeFraming)
            Qen::MyPrintf("Failed to parse raw_data_block()");
        return false;
    }
    m_Element.sbrFound = m_Element.rawDataBlock.HasSbr();
    m_Element.psFound = m_Element.rawDataBlock.HasPs();
    return true;
}

// Two bits give the size in bytes less one: 01 is followed by a 16-bit value. A lack of bits is
// logged and yields 0, which callers cannot tell from a real 0.
uint32_t LatmParser::LatmGetValue()
{
    if (m_Reader.GetBitsRemaining() >= 2) {
        size_t const bits = (m_Reader.GetBits(2) + 1) * 8; // bytesForValue
        if (m_Reader.GetBitsRemaining() >= bits)
            return m_Reader.GetBits(bits);
    }
    Qen::MyPrintf("Fail to get latm value. %s %d", __func__, __LINE__);
    return 0;
}

bool LatmParser::HasBytes(size_t minimum, char const* structure) const
{
    size_t const remaining = m_Reader.GetBytesRemaining();
    return remaining >= minimum || Refuse("%s too small: %zu bytes", structure, remaining);
}

} // namespace Vyr::Aac
