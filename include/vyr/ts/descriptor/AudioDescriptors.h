#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

#include <array>
#include <bit>

namespace Vyr {

/// A flags byte followed by one byte for each flag that is set: the body of the DVB audio descriptors.
///
/// A field is named by its bit in the flags byte. An absent field reads 0; setting a field makes it present.
class VYR_API OptionalBytes {
public:
    /// `valueFlags` announce a byte each, `plainFlags` stand alone; all other bits are reserved.
    explicit OptionalBytes(uint8_t valueFlags, uint8_t plainFlags = 0)
        : m_ValueFlags(valueFlags), m_PlainFlags(plainFlags)
    {}

    bool IsEmpty() const { return m_Present == 0; }
    bool Has(uint8_t flag) const { return m_Present & flag; }
    void Mark(uint8_t flag, bool present) { m_Present = present ? m_Present | flag : m_Present & ~flag; }
    uint8_t Get(uint8_t flag) const { return m_Values[std::countl_zero(flag)]; }
    void Set(uint8_t flag, uint8_t value);

    /// Adds the fields in `bytes`. When those are too few, flagged fields are marked present but none is read.
    bool Read(ByteView bytes);
    size_t GetSize() const { return 1 + size_t(std::popcount(uint8_t(m_Present & m_ValueFlags))); }
    /// Writes GetSize bytes.
    void Write(uint8_t* out) const;

private:
    uint8_t m_ValueFlags;
    uint8_t m_PlainFlags;
    uint8_t m_Present = 0;
    std::array<uint8_t, 8> m_Values{};
};

/// The fields with which the AC-3 and the enhanced AC-3 descriptor both begin.
class VYR_API Ac3CommonFields {
public:
    uint8_t GetComponentType() const { return m_Fields.Get(COMPONENT_TYPE); }
    void SetComponentType(uint8_t value) { m_Fields.Set(COMPONENT_TYPE, value); }
    uint8_t GetBsid() const { return m_Fields.Get(BSID); }
    void SetBsid(uint8_t value) { m_Fields.Set(BSID, value); }
    uint8_t GetMainId() const { return m_Fields.Get(MAINID); }
    void SetMainId(uint8_t value) { m_Fields.Set(MAINID, value); }
    uint8_t GetAsvc() const { return m_Fields.Get(ASVC); }
    void SetAsvc(uint8_t value) { m_Fields.Set(ASVC, value); }

protected:
    enum CommonFlag : uint8_t { COMPONENT_TYPE = 0x80, BSID = 0x40, MAINID = 0x20, ASVC = 0x10 };

    /// Takes the further flags of the derived descriptor.
    explicit Ac3CommonFields(uint8_t valueFlags = 0, uint8_t plainFlags = 0)
        : m_Fields(COMPONENT_TYPE | BSID | MAINID | ASVC | valueFlags, plainFlags)
    {}

    OptionalBytes m_Fields;
};

/// AC-3_descriptor (ETSI EN 300 468, D.3). Parse does not check the tag, and reports a failure only to the log.
class VYR_API Ac3Descriptor : public Ac3CommonFields {
public:
    Ac3Descriptor() = default;
    explicit Ac3Descriptor(Descriptor const& descriptor) { Parse(descriptor); }

    void Parse(Descriptor const& descriptor);
    Descriptor GetDescriptor() const;
};

/// enhanced_AC-3_descriptor (ETSI EN 300 468, D.5), parsed like Ac3Descriptor.
class VYR_API Eac3Descriptor : public Ac3CommonFields {
public:
    Eac3Descriptor() : Ac3CommonFields(SUBSTREAM1 | SUBSTREAM2 | SUBSTREAM3, MIXINFOEXISTS) {}
    explicit Eac3Descriptor(Descriptor const& descriptor) : Eac3Descriptor() { Parse(descriptor); }

    void Parse(Descriptor const& descriptor);
    Descriptor GetDescriptor() const;

    uint8_t GetSubStream1() const { return m_Fields.Get(SUBSTREAM1); }
    void SetSubStream1(uint8_t value) { m_Fields.Set(SUBSTREAM1, value); }
    uint8_t GetSubStream2() const { return m_Fields.Get(SUBSTREAM2); }
    void SetSubStream2(uint8_t value) { m_Fields.Set(SUBSTREAM2, value); }
    uint8_t GetSubStream3() const { return m_Fields.Get(SUBSTREAM3); }
    void SetSubStream3(uint8_t value) { m_Fields.Set(SUBSTREAM3, value); }
    bool GetMixInfoExists() const { return m_Fields.Has(MIXINFOEXISTS); }
    void SetMixInfoExists(bool exists) { m_Fields.Mark(MIXINFOEXISTS, exists); }

private:
    enum Flag : uint8_t { MIXINFOEXISTS = 0x08, SUBSTREAM1 = 0x04, SUBSTREAM2 = 0x02, SUBSTREAM3 = 0x01 };
};

/// The AC-4 extension descriptor, parsed like Ac3Descriptor. Without fields it ends after its extension tag.
class VYR_API Ac4Descriptor {
public:
    static constexpr uint8_t TAG_EXTENSION = 0x15;

    Ac4Descriptor() = default;
    explicit Ac4Descriptor(Descriptor const& descriptor) { Parse(descriptor); }

    void Parse(Descriptor const& descriptor);
    Descriptor GetDescriptor() const;

    uint8_t GetComponentType() const { return m_Fields.Get(COMPONENT_TYPE); }
    void SetComponentType(uint8_t value) { m_Fields.Set(COMPONENT_TYPE, value); }
    uint8_t GetAc4ConfigVersion() const { return m_Fields.Get(CONFIG_VERSION); }
    void SetAc4ConfigVersion(uint8_t value) { m_Fields.Set(CONFIG_VERSION, value); }

private:
    enum Flag : uint8_t { COMPONENT_TYPE = 0x80, CONFIG_VERSION = 0x40 };

    OptionalBytes m_Fields{COMPONENT_TYPE | CONFIG_VERSION};
};

} // namespace Vyr
